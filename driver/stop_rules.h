#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "driver/confidence_interval.h"
#include "driver/run_record.h"
#include "platform/clock.h"

namespace tsim {

// What a run records and the stop rules it adds to the two of every run (the bit volume and
// minBlockErr erroneous blocks), all off by default; with them off every output line of a run is
// the same as without them.
struct ResultsOptions {
  std::string path;                  // results file, ".json" or ".csv"; empty: none
  double level = 0.95;               // confidence level of the intervals, in (0, 1)
  std::optional<double> precision;   // end a point once the relative half-width of the decoder
                                     // BER interval is at most this (> 0)
  std::optional<double> maxSeconds;  // end a point once it has run this long (> 0)
  bool stopAfterCleanPoint = false;  // end a sweep after its first point without decoder error

  bool endsPoints() const { return precision.has_value() || maxSeconds.has_value(); }
};

// Follows one point's blocks in block order for the added stop rules and the per-block sums of
// the results file. The point's own loop calls afterBlock for every block it counts, and ends the
// point after the block for which it returns true.
//  - precision: checked after every erroneous block (blocks without error only widen the
//    interval relative to the rate), so where a point stops depends on the blocks alone and is
//    the same on every run with the same seed;
//  - time: the clock is read after every block; where a point stops then depends on the speed of
//    the machine.
// Without a clock the time rule is off and the elapsed time reads 0. A point continued from
// earlier blocks (a loop resumed on another engine) passes the sums of those blocks as `sums`.
class PointStopRules {
 public:
  PointStopRules(const ResultsOptions& options, Clock* clock, std::int64_t bitsPerBlock,
                 const BlockErrorSums& sums = {});

  bool afterBlock(std::int64_t decoderErrors);

  const BlockErrorSums& sums() const { return sums_; }
  // The rule that ended the point, if one of these did.
  std::optional<StopReason> reason() const { return reason_; }
  // Seconds since the point started (this object was made).
  double elapsedSeconds() const;

 private:
  double secondsSince(WallTime time) const;

  std::optional<double> precision_;
  std::optional<double> maxSeconds_;
  double level_;
  Clock* clock_;
  std::int64_t bitsPerBlock_;
  WallTime start_;
  BlockErrorSums sums_;
  std::optional<StopReason> reason_;
};

}  // namespace tsim
