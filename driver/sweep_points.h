#pragma once

#include <cstdint>
#include <vector>

namespace tsim {

// The Eb/N0 values of a sweep: each the previous one plus the step, rounded to single precision,
// while the unrounded sum stays at or below `high`. `stalled` tells that the step could no longer
// move the value (it would otherwise repeat one point for ever).
struct SweepPoints {
  std::vector<float> values;
  bool stalled = false;
};

SweepPoints sweepPoints(float low, float high, float step);

// The same walk without keeping the values: how many points, the first and the last (valid when
// count > 0), and whether it stalled. Stops counting at `limit` points (count is then limit + 1).
struct SweepSummary {
  std::int64_t count = 0;
  float first = 0.0f;
  float last = 0.0f;
  bool stalled = false;
};

SweepSummary summariseSweep(float low, float high, float step, std::int64_t limit);

}  // namespace tsim
