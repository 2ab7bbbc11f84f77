#pragma once

#include <cstdint>

#include "channel/channel.h"
#include "codec/multi_threshold_codec.h"
#include "driver/run_context.h"

namespace tsim::bench {

// Seconds spent by the two heavy parts of a point on a number of blocks, measured apart from
// each other: noise generation with transmission, and decoding.
struct PartTimes {
  double transmission = 0;
  double decoding = 0;
};

// The times of the two parts on `blocks` blocks at one Eb/N0, on the engine simulatePoint would
// take (one block, or one batch, drawn once and then sent and decoded over and over).
PartTimes timeSimulationParts(const RunContext& context, float ebN0, MultiThresholdCodec& codec,
                              Channel& channel, std::int64_t blocks);

}  // namespace tsim::bench
