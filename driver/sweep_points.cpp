/*
 * Walks an Eb/N0 sweep once, either keeping every point or counting them with the first and the
 * last, so that the list and its summary come from one loop. The walk adds the step in double
 * precision, tests that sum against `high`, and only then rounds it to float. It also reports a
 * stall when rounding leaves the value where it was.
 */
#include "driver/sweep_points.h"

namespace tsim {
namespace {

// Walks the sweep, calling visit(x) for each point until visit returns false. True when the
// step stalled.
template <typename Visit>
bool walkSweep(float low, float high, float step, Visit visit) {
  // A NaN bound fails this test, so the walk still visits `low` once; the NaN sum then ends it
  // without a stall.
  if (low > high) return false;
  float x = low;
  for (;;) {
    if (!visit(x)) return false;
    const double next = static_cast<double>(x) + static_cast<double>(step);
    // Example: low 3, high 6, step 0.25 gives 13 points, 3 through 6. From 6 the sum 6.25 fails
    // this test and the walk ends.
    if (!(next <= static_cast<double>(high))) return false;
    const float advanced = static_cast<float>(next);
    // Example: x = 16777216 with step 1 gives a sum of 16777217, which rounds back to 16777216 in
    // float and stalls. A zero or negative step also stalls, after the first point.
    if (!(advanced > x)) return true;
    x = advanced;
  }
}

}  // namespace

SweepPoints sweepPoints(float low, float high, float step) {
  SweepPoints points;
  points.stalled = walkSweep(low, high, step, [&](float x) {
    points.values.push_back(x);
    return true;
  });
  return points;
}

SweepSummary summariseSweep(float low, float high, float step, std::int64_t limit) {
  SweepSummary summary;
  summary.stalled = walkSweep(low, high, step, [&](float x) {
    if (summary.count == 0) summary.first = x;
    summary.last = x;
    // The point past `limit` is still recorded as `last` before false ends the walk.
    return ++summary.count <= limit;
  });
  return summary;
}

}  // namespace tsim
