/*
 * Applies the added stop rules block by block. The constructor copies the options and, when a
 * clock is given, reads the start time. afterBlock adds each block to the sums, then tests
 * precision and time, keeping the first reason found.
 */
#include "driver/stop_rules.h"

namespace tsim {

PointStopRules::PointStopRules(const ResultsOptions& options, Clock* clock,
                               std::int64_t bitsPerBlock, const BlockErrorSums& sums)
    : precision_(options.precision),
      maxSeconds_(options.maxSeconds),
      level_(options.level),
      clock_(clock),
      bitsPerBlock_(bitsPerBlock),
      sums_(sums) {
  if (clock_ != nullptr) start_ = clock_->now();
}

double PointStopRules::secondsSince(WallTime time) const {
  // Divided, not multiplied by 0.001, so that whole milliseconds read as the decimals they are.
  const Elapsed elapsed = elapsedBetween(start_, time);
  return static_cast<double>(elapsed.seconds) + elapsed.milliseconds / 1000.0;
}

double PointStopRules::elapsedSeconds() const {
  return clock_ == nullptr ? 0.0 : secondsSince(clock_->now());
}

bool PointStopRules::afterBlock(std::int64_t decoderErrors) {
  sums_.addBlock(decoderErrors);
  // Once a reason is set, later blocks still go into the sums but nothing is tested again.
  if (reason_) return true;
  if (precision_ && decoderErrors > 0) {
    const Interval interval = bitErrorRateInterval(sums_, bitsPerBlock_, level_);
    // Errors over bits seen, e.g. 3 errors in 10 blocks of 1000 bits give 3e-4.
    const double rate = static_cast<double>(sums_.errors) /
                        (static_cast<double>(sums_.blocks) * static_cast<double>(bitsPerBlock_));
    if (relativeHalfWidth(interval, rate) <= *precision_) reason_ = StopReason::precision;
  }
  // Tested only when precision has not already stopped the point, so precision is the reason when
  // both hold on the same block.
  if (!reason_ && maxSeconds_ && clock_ != nullptr && secondsSince(clock_->now()) >= *maxSeconds_) {
    reason_ = StopReason::time;
  }
  return reason_.has_value();
}

}  // namespace tsim
