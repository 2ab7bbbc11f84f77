#pragma once

#include <cstdint>
#include <string>

#include "driver/point_counts.h"
#include "platform/clock.h"
#include "platform/status_line.h"

namespace tsim {

// Follows a point while its blocks are simulated. The block loops call blocksDone() every few
// blocks (at least once per batch), so a watcher must be cheap: it may look at the clock, little
// more.
class PointWatcher {
 public:
  virtual ~PointWatcher() = default;
  virtual void pointStarted(float ebN0, std::int64_t volume, std::int64_t minBlockErr) = 0;
  virtual void blocksDone(const PointCounts& counts) = 0;
  virtual void pointFinished() = 0;
};

// The blocks between two calls of blocksDone() in the block-by-block loop: a clock reading
// costs a few tens of nanoseconds, the fewest blocks of the smallest code some microseconds.
inline constexpr std::int64_t kBlocksPerWatch = 64;

// The live status of the running point on a terminal, redrawn in place at most every
// `kRedrawMilliseconds`: Eb/N0, the bits done of the volume, the erroneous blocks of
// minBlockErr, the decoder bit error rate so far, the elapsed time and an estimate of the time
// left (the point ends at whichever limit it reaches first). Cleared when the point ends.
class PointStatusLine : public PointWatcher {
 public:
  static constexpr int kRedrawMilliseconds = 250;

  PointStatusLine(StatusLine& line, Clock& clock) : line_(line), clock_(clock) {}
  void pointStarted(float ebN0, std::int64_t volume, std::int64_t minBlockErr) override;
  void blocksDone(const PointCounts& counts) override;
  void pointFinished() override;

 private:
  StatusLine& line_;
  Clock& clock_;
  float ebN0_ = 0.0f;
  std::int64_t volume_ = 0;
  std::int64_t minBlockErr_ = 0;
  std::int64_t startMilliseconds_ = 0;
  std::int64_t lastDrawMilliseconds_ = 0;
};

// The text of the status line after `elapsedMilliseconds` of the point.
std::string pointStatusText(float ebN0, std::int64_t volume, std::int64_t minBlockErr,
                            const PointCounts& counts, std::int64_t elapsedMilliseconds);

// "m:ss" below an hour, "h:mm:ss" from there.
std::string durationText(std::int64_t seconds);

}  // namespace tsim
