#pragma once

#include <cstdint>

#include "channel/channel.h"
#include "codec/multi_threshold_codec.h"
#include "driver/batched_blocks.h"
#include "driver/run_context.h"
#include "platform/text_out.h"

namespace tsim {

// Simulates one Eb/N0 point (dB): resets the codec's statistics, sets the channel to
// Es/N0 = Eb/N0 + 10 log10(bits per symbol x effective rate) and reseeds both generators
// (the driver's with 0, the channel's with the channel seed), so every point draws the same
// information bits and the same normalised noise. Blocks are drawn, encoded, sent and decoded
// until `volume` information bits or `minBlockErr` erroneous blocks are reached. Fills
// context.point, adds the bits to totalInformationBits and returns the decoder output bit error
// rate, never below 1 / transmitted bits. `report` receives only the progress lines.
double simulatePoint(RunContext& context, TextOut& report, float ebN0, MultiThresholdCodec& codec,
                     Channel& channel);

// The times of noise generation with transmission and of decoding, each on `blocks` blocks at
// one Eb/N0, by the path simulatePoint would take. For benchmarks.
PartTimes timeSimulationParts(RunContext& context, float ebN0, MultiThresholdCodec& codec,
                              Channel& channel, std::int64_t blocks);

// Es/N0 in dB for an Eb/N0 in dB: computed in extended precision from the single-precision rate
// and Eb/N0, rounded to single precision.
float esN0ForEbN0(float ebN0, int bitsPerSymbol, float rate);

}  // namespace tsim
