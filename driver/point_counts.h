#pragma once

#include <algorithm>
#include <cstdint>

#include "codec/decoder_statistics.h"
#include "driver/confidence_interval.h"
#include "driver/stop_reason.h"
#include "platform/console.h"
#include "platform/text_out.h"

namespace tsim {

inline double errorRate(std::int64_t errors, std::int64_t bits) {
  return static_cast<double>(errors) / static_cast<double>(bits);
}

// The counts of one point, as the block loop adds them up and the sweep, the tuning runs and
// the report read them.
struct PointCounts {
  std::int64_t transmittedBlocks = 0;    // blocks simulated
  std::int64_t transmittedBits = 0;      // information bits simulated (nk * L per block)
  std::int64_t channelBits = 0;          // information and check bits sent
  std::int64_t channelErrors = 0;        // hard decisions differing from the sent bits
  std::int64_t decoderErrors = 0;        // decoded information bits differing from the sent ones
  std::int64_t errorBlocks = 0;          // blocks with decoder errors
  DecoderStatistics statistics;          // the decoder's per-iteration counts
  BlockErrorSums blockErrors;            // per-block decoder error sums, for the intervals
  StopReason stop = StopReason::volume;  // the rule that ended the point
  double elapsedSeconds = 0.0;           // by the run's clock; 0 without one

  bool operator==(const PointCounts&) const = default;

  // 0 before any bit is sent.
  double channelBer() const {
    return channelBits == 0 ? 0.0 : errorRate(channelErrors, channelBits);
  }
  // Never below 1 / transmitted bits: a point without decoder errors reports that bound.
  double decoderBer() const {
    return errorRate(std::max<std::int64_t>(decoderErrors, 1), transmittedBits);
  }
};

// The console line of a block the decoder left with errors; the counts include that block.
void writeErrorBlockLine(Console& console, const PointCounts& counts);

// The progress lines after the block of zero-based index `blockIndex`: one on the console, one in
// the report followed by the decoder statistics so far over `iterations` iterations; the report
// is flushed.
void writeProgressLines(Console& console, TextOut& report, std::int64_t blockIndex,
                        const PointCounts& counts, int iterations);

}  // namespace tsim
