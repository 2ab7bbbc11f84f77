#pragma once

#include <cstdint>

#include "channel/channel.h"
#include "codec/multi_threshold_codec.h"
#include "driver/block_engine.h"
#include "driver/channel_output_cache.h"
#include "driver/run_context.h"
#include "driver/stop_rules.h"
#include "platform/text_out.h"

namespace tsim {

// Simulates one Eb/N0 point (dB): sets the channel to Es/N0 = Eb/N0 + 10 log10(bits per symbol
// x effective rate) and reseeds it with the channel seed, and draws the information bits from
// RunRandom seeded with 0, so every point draws the same information bits and the same
// normalised noise. Blocks are drawn, encoded, sent and decoded until `volume` information bits
// or `minBlockErr` erroneous blocks are reached. Leaves the point's counts in context.point,
// adds the bits to totalInformationBits and returns the decoder output bit error rate, never
// below 1 / transmitted bits. `report` receives only the progress lines.
double simulatePoint(RunContext& context, TextOut& report, float ebN0, MultiThresholdCodec& codec,
                     Channel& channel);
// The same, decoding the blocks `cache` holds of this point instead of simulating them again and
// storing the others while it has room (see CachedEngine); the counts, lines and statistics are
// those of simulatePoint. The cache is prepared for the point here: one that held another
// point's output is emptied. A point split over threads or processes does not use the cache.
double simulatePoint(RunContext& context, TextOut& report, float ebN0, MultiThresholdCodec& codec,
                     Channel& channel, ChannelOutputCache& cache);

// Sets the channel to the Es/N0 of `ebN0` for the codec's rate and reseeds it.
void configurePoint(float ebN0, const MultiThresholdCodec& codec, Channel& channel);

// The block loop of a point, the one place of the stop rule: asks `engine` for blocks (never
// past the bit volume or the next progress line) and counts them in block order into `counts`
// until the point has `volume` information bits or `minBlockErr` erroneous blocks; a block after
// the one that reaches minBlockErr counts nowhere. The added stop rules of context.results end
// the point the same way, after the block they name (see PointStopRules); counts.blockErrors,
// counts.stop and counts.elapsedSeconds tell the results file about the point. Writes the
// error-block and progress lines.
// `counts.statistics` must be sized for the codec's iterations; `iterations` is the number the
// progress lines show.
void runBlocks(RunContext& context, TextOut& report, BlockEngine& engine, const BranchCounts& shape,
               int blockLength, int iterations, PointCounts& counts);

// Es/N0 in dB for an Eb/N0 in dB: computed in extended precision from the single-precision rate
// and Eb/N0, rounded to single precision.
float esN0ForEbN0(float ebN0, int bitsPerSymbol, float rate);

}  // namespace tsim
