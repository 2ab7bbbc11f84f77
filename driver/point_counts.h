#pragma once

#include <cstdint>

#include "codec/multi_threshold_codec.h"
#include "platform/console.h"
#include "platform/text_out.h"

namespace tsim {

// The counters of one point while its blocks are simulated.
struct PointCounts {
  std::int64_t decoderErrors = 0;
  std::int64_t channelErrors = 0;
  std::int64_t errorBlocks = 0;
  std::int64_t channelBits = 0;
  std::int64_t transmittedBits = 0;
  std::int64_t transmittedBlocks = 0;
};

inline double errorRate(std::int64_t errors, std::int64_t bits) {
  return static_cast<double>(errors) / static_cast<double>(bits);
}

// The console line of a block the decoder left with errors; the counts include that block.
void writeErrorBlockLine(Console& console, const PointCounts& counts);

// The progress lines after the block of zero-based index `blockIndex`: one on the console, one in
// the report followed by the codec's statistics so far; the report is flushed.
void writeProgressLines(Console& console, TextOut& report, MultiThresholdCodec& codec,
                        std::int64_t blockIndex, const PointCounts& counts);

}  // namespace tsim
