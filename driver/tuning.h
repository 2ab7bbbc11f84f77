#pragma once

#include <functional>

#include "channel/channel.h"
#include "codec/multi_threshold_codec.h"
#include "driver/run_context.h"
#include "platform/text_out.h"

namespace tsim {

// Decoder tuning runs at one Eb/N0 (dB): they search the (weight, threshold) pair of decoder
// iterations begIter..endIter-1 (endIter 0: all iterations), judging every candidate by a whole
// point simulation on identical information bits and noise. The pairs found stay in the codec.
// Each call keeps its point's channel output for the later candidates, within
// context.channelOutputCacheBytes, so that they only decode (see ChannelOutputCache); the results
// are those of simulating every candidate anew.

// Run mode 1: grows the decoder one iteration at a time and searches each new last iteration's
// pair on a +-2 grid (searchWeightThreshold).
void tuneIterations(RunContext& context, TextOut& report, float ebN0, MultiThresholdCodec& codec,
                    Channel& channel, int begIter, int endIter);

// Run mode 2: revisits every iteration's pair in a +-1 neighbourhood judged by the errors left
// after the last iteration, pass after pass while the decoder error rate keeps changing.
void tuneNeighbourhood(RunContext& context, TextOut& report, float ebN0, MultiThresholdCodec& codec,
                       Channel& channel, int begIter, int endIter);

// Searches the pair of iteration `it` (made the last one decoded) in repeated +-2 passes; returns
// the decoder bit error rate of one more simulation with the pair found.
double searchWeightThreshold(RunContext& context, TextOut& report, int it, float ebN0,
                             MultiThresholdCodec& codec, Channel& channel);

// What the searches work on: the run, the report, the codec whose settings they change, and one
// point simulation with the codec's current settings. `simulate` returns the decoder bit error
// rate and leaves the point's counts and statistics in context.point, as simulatePoint does;
// tests replace it to steer and observe the searches.
struct TuningTarget {
  RunContext& context;
  TextOut& report;
  MultiThresholdCodec& codec;
  float ebN0;
  std::function<double()> simulate;
};

void tuneIterations(TuningTarget& target, int begIter, int endIter);
void tuneNeighbourhood(TuningTarget& target, int begIter, int endIter);
double searchWeightThreshold(TuningTarget& target, int it);

// The quality of iteration `it` in a point's statistics (smaller is better): the errors left
// after it, or, when the iteration's tuning flag is set, errors / good flips x flips truncated;
// with the flag set and no good inversion, 0 when no error is left and the largest value when
// errors remain.
std::int64_t tuningMetric(const MultiThresholdCodec& codec, const DecoderStatistics& statistics,
                          int it);

}  // namespace tsim
