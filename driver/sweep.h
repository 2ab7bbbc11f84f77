#pragma once

#include "channel/channel.h"
#include "codec/multi_threshold_codec.h"
#include "driver/run_context.h"
#include "platform/text_out.h"

namespace tsim {

// Run mode 0: one point for every Eb/N0 (dB) from `low` while the accumulated value stays at or
// below `high`. The step is accumulated in single precision (each point is the previous one plus
// the step, rounded to float) and the end test looks at the sum before rounding. After each point
// its section goes to `report` and one summary line to the console.
void runSweep(RunContext& context, TextOut& report, float low, float high, float step,
              MultiThresholdCodec& codec, Channel& channel);

}  // namespace tsim
