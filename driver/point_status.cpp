/*
 * Formats the live status of a running point and redraws it on a status line, no more often than a
 * fixed interval. pointStarted records the point's Eb/N0, its two limits and its start time.
 * blocksDone then redraws the line through pointStatusText, and pointFinished clears it.
 * pointStarted must come first, because both the elapsed time and the redraw throttle count from
 * the time it records.
 */
#include "driver/point_status.h"

#include <algorithm>

#include "platform/text_out.h"

namespace tsim {
namespace {

// Folds a wall time into one millisecond count, so the difference between two readings is a plain
// subtraction.
std::int64_t milliseconds(WallTime time) {
  return time.seconds * 1000 + time.milliseconds;
}

}  // namespace

std::string durationText(std::int64_t seconds) {
  // Negative input is clamped to zero. For example, 3725 s gives hours 1, minutes 2 and rest 5,
  // printed as 1:02:05, while 125 s gives 2:05.
  seconds = std::max<std::int64_t>(seconds, 0);
  const long long hours = seconds / 3600;
  const int minutes = static_cast<int>(seconds / 60 % 60);
  const int rest = static_cast<int>(seconds % 60);
  if (hours > 0) return formatText("%lld:%02d:%02d", hours, minutes, rest);
  return formatText("%d:%02d", minutes, rest);
}

std::string pointStatusText(float ebN0, std::int64_t volume, std::int64_t minBlockErr,
                            const PointCounts& counts, std::int64_t elapsedMilliseconds) {
  std::string text = formatText(
      "EbN0 %.2f dB | %lld of %lld bits | %lld of %lld error blocks | BER %.2e | %s elapsed",
      static_cast<double>(ebN0), static_cast<long long>(counts.transmittedBits),
      static_cast<long long>(volume), static_cast<long long>(counts.errorBlocks),
      static_cast<long long>(minBlockErr),
      counts.transmittedBits > 0 ? errorRate(counts.decoderErrors, counts.transmittedBits) : 0.0,
      durationText(elapsedMilliseconds / 1000).c_str());
  // The point ends at the first limit it reaches: the larger of the two fractions done.
  const double bitsDone = volume > 0 ? static_cast<double>(counts.transmittedBits) / volume : 0.0;
  const double blocksDone =
      minBlockErr > 0 ? static_cast<double>(counts.errorBlocks) / minBlockErr : 0.0;
  const double done = std::min(std::max(bitsDone, blocksDone), 1.0);
  // No estimate is shown before anything is done or before any time has passed. done is capped at
  // 1, so the time left is never negative.
  if (done > 0.0 && elapsedMilliseconds > 0) {
    // Worked example: 30 of 100 error blocks (0.3) against 10% of the volume gives done 0.3. After
    // 60 s, left is 60 × 0.7 / 0.3 = 140 s, shown as "2:20 left".
    const double left = static_cast<double>(elapsedMilliseconds) / 1000.0 * (1.0 - done) / done;
    text += ", " + durationText(static_cast<std::int64_t>(left + 0.5)) + " left";
  }
  return text;
}

void PointStatusLine::pointStarted(float ebN0, std::int64_t volume, std::int64_t minBlockErr) {
  ebN0_ = ebN0;
  volume_ = volume;
  minBlockErr_ = minBlockErr;
  startMilliseconds_ = milliseconds(clock_.now());
  lastDrawMilliseconds_ = startMilliseconds_;
}

void PointStatusLine::blocksDone(const PointCounts& counts) {
  const std::int64_t now = milliseconds(clock_.now());
  // Calls that come sooner than kRedrawMilliseconds after the last draw are dropped. Since
  // pointStarted primes the last draw time, the first draw comes at least that long after the
  // start.
  if (now - lastDrawMilliseconds_ < kRedrawMilliseconds) return;
  lastDrawMilliseconds_ = now;
  line_.show(pointStatusText(ebN0_, volume_, minBlockErr_, counts, now - startMilliseconds_));
}

void PointStatusLine::pointFinished() {
  line_.clear();
}

}  // namespace tsim
