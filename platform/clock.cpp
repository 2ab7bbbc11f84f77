/*
 * Provides the real clock and the scripted clock, plus the text forms built on them. Both clocks
 * format through classicTimeText, the system clock from local time and the manual clock from UTC.
 * This lets timeStampText cut the same 19-character shape from either and append the milliseconds.
 */
#include "platform/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace tsim {

std::int64_t SystemClock::calendarSeconds() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

WallTime SystemClock::now() {
  using namespace std::chrono;
  const auto since = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // Splits the millisecond count; for example, 1700000000123 gives 1700000000 seconds and 123
  // milliseconds.
  return WallTime{since / 1000, static_cast<int>(since % 1000)};
}

std::string SystemClock::localTimeText(std::int64_t seconds) {
  const std::time_t value = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&value, &local);
  return classicTimeText(local.tm_wday, local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min,
                         local.tm_sec);
}

WallTime ManualClock::now() {
  if (times_.empty()) return WallTime{};
  const WallTime time = times_[next_];
  // next_ never passes the last index, so times_[next_] stays in range however many times now() is
  // called.
  if (next_ + 1 < times_.size()) ++next_;
  return time;
}

std::string ManualClock::localTimeText(std::int64_t seconds) {
  const std::time_t value = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&value, &utc);
  return classicTimeText(utc.tm_wday, utc.tm_mon, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::string classicTimeText(int weekDay, int month, int monthDay, int hour, int minute,
                            int second) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  // The double modulo keeps indexes inside the tables even for negative fields; for example,
  // weekDay -1 gives (-1 % 7 + 7) % 7 = 6, which is "Sat".
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d", kDays[(weekDay % 7 + 7) % 7],
                kMonths[(month % 12 + 12) % 12], monthDay, hour, minute, second);
  return text;
}

std::string timeStampText(Clock& clock, WallTime time) {
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03d", time.milliseconds);
  return clock.localTimeText(time.seconds).substr(0, 19) + millis;
}

Elapsed elapsedBetween(WallTime t0, WallTime t1) {
  Elapsed e{t1.seconds - t0.seconds, t1.milliseconds - t0.milliseconds};
  // Borrows one second when t1 has fewer milliseconds; for example, 5.900 to 7.100 gives 2 s and
  // -800 ms, then 1 s and 200 ms.
  if (e.milliseconds < 0) {
    e.seconds -= 1;
    e.milliseconds += 1000;
  }
  return e;
}

}  // namespace tsim
