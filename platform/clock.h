#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tsim {

// Wall-clock time as whole seconds since the epoch plus a millisecond part (0..999).
struct WallTime {
  std::int64_t seconds = 0;
  int milliseconds = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Calendar time in whole seconds, for seeding.
  virtual std::int64_t calendarSeconds() = 0;
  virtual WallTime now() = 0;
  // Local time of `seconds` as "Www Mmm dd hh:mm:ss" (19 characters, no year).
  virtual std::string localTimeText(std::int64_t seconds) = 0;
};

class SystemClock : public Clock {
 public:
  std::int64_t calendarSeconds() override;
  WallTime now() override;
  std::string localTimeText(std::int64_t seconds) override;
};

// A clock that reads what it is told, for tests and reproducible runs: now() returns the given
// times in turn (the last one repeats) and local time is taken as UTC.
class ManualClock : public Clock {
 public:
  ManualClock(std::int64_t calendarSeconds, std::vector<WallTime> times)
      : calendarSeconds_(calendarSeconds), times_(std::move(times)) {}
  std::int64_t calendarSeconds() override { return calendarSeconds_; }
  WallTime now() override;
  std::string localTimeText(std::int64_t seconds) override;

 private:
  std::int64_t calendarSeconds_;
  std::vector<WallTime> times_;
  std::size_t next_ = 0;
};

// Formats broken-down time fields as "Www Mmm dd hh:mm:ss"; weekDay 0 is Sunday, month 0 January.
std::string classicTimeText(int weekDay, int month, int monthDay, int hour, int minute, int second);

// "Www Mmm dd hh:mm:ss.mmm": the start-time stamp of a run.
std::string timeStampText(Clock& clock, WallTime time);

// Elapsed time from t0 to t1 with the millisecond borrow; prints as "%lld.%03d".
struct Elapsed {
  std::int64_t seconds = 0;
  int milliseconds = 0;
  double asSeconds() const { return static_cast<double>(seconds) + milliseconds * 0.001; }
};
Elapsed elapsedBetween(WallTime t0, WallTime t1);

}  // namespace tsim
