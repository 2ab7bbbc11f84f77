#pragma once

#include <cstdint>
#include <string>

#include "channel/channel.h"
#include "codec/multi_threshold_codec.h"
#include "driver/run_context.h"

namespace tsim::bench {

// Calls set(name, value) for each "--name value" pair of the command line, in order.
template <typename Setter>
void forEachOption(int argc, char** argv, Setter set) {
  for (int k = 1; k + 1 < argc; k += 2)
    set(std::string(argv[k]), std::string(argv[k + 1]));
}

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
