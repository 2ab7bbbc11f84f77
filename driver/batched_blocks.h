#pragma once

#include "channel/channel.h"
#include "codec/multi_threshold_codec.h"
#include "driver/point_counts.h"
#include "driver/run_context.h"
#include "driver/stop_rules.h"
#include "platform/text_out.h"

namespace tsim {

// Seconds spent by the two heavy parts of a point on a number of blocks, measured apart from
// each other: noise generation with transmission, and decoding. For benchmarks.
struct PartTimes {
  double transmission = 0;
  double decoding = 0;
};

// The block loop of a point for the shipped configuration (two-point QAM with hard decisions and
// a decoder without inner codes), 64 blocks at a time: the noise comes from the vectorised exact
// generator and the decoding is bit-sliced. Every count, console line and report line equals
// that of the block-by-block loop: the blocks are drawn, sent and decoded in the same order, a
// batch never runs past the bit volume or a progress line, and when the error stop falls inside
// a batch the blocks after it are left out of every count.
class BatchedBlocks {
 public:
  // Whether the point can be simulated this way with the channel and the codec as they are set.
  static bool applies(const Channel& channel, const MultiThresholdCodec& codec);

  // Runs the blocks of one point; the channel is configured for the point and the driver's
  // generator seeded. Adds to `counts`.
  static void run(RunContext& context, TextOut& report, MultiThresholdCodec& codec,
                  Channel& channel, PointCounts& counts, PointWatch& watch);

  // The times of the two parts on `blocks` blocks, the channel configured for the point.
  static PartTimes timeParts(RunContext& context, MultiThresholdCodec& codec, Channel& channel,
                             std::int64_t blocks);
};

}  // namespace tsim
