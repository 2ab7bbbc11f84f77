/*
 * Tests whether a codec's current settings allow the replacement decoders to take over.
 * hasSettingsInRange checks validity, tap range, list lengths and branch counts, and
 * hasPlainSchedule adds one segment and no inner code on top of it.
 */
#include "codec/plain_schedule.h"

#include <algorithm>
#include <span>
#include <vector>

namespace tsim {

bool hasSettingsInRange(const MultiThresholdCodec& codec) {
  if (!codec.isValid()) return false;
  const BranchCounts counts = codec.branchCounts();
  const int length = codec.blockLength();
  for (int i = 0; i < counts.nk; ++i) {
    for (int v = 0; v < counts.nr; ++v) {
      const std::span<const int> taps = codec.taps(i, v);
      // A tap outside 0..L - 1 would index outside the block.
      if (std::any_of(taps.begin(), taps.end(), [&](int tap) { return tap < 0 || tap >= length; }))
        return false;
    }
  }
  const int iterations = codec.iterationCount();
  const std::vector<int>& checkUsed = codec.checkBranchesUsed();
  const std::vector<int>& infoUsed = codec.infoBranchesUsed();
  // The lengths are checked before any entry is read, so the loop below never indexes past a list.
  if (static_cast<int>(codec.cascadeTypes().size()) < iterations ||
      static_cast<int>(checkUsed.size()) < iterations ||
      static_cast<int>(infoUsed.size()) < iterations ||
      static_cast<int>(codec.syndromeWeightMethods().size()) < iterations) {
    return false;
  }
  for (int it = 0; it < iterations; ++it) {
    if (checkUsed[it] < 0 || checkUsed[it] > counts.nr) return false;
    if (infoUsed[it] < 0 || infoUsed[it] > counts.nk) return false;
  }
  return true;
}

bool hasPlainSchedule(const MultiThresholdCodec& codec) {
  if (!hasSettingsInRange(codec) || codec.segmentCount() != 1) return false;
  const std::vector<int>& cascade = codec.cascadeTypes();
  const int iterations = codec.iterationCount();
  // begin() + iterations stays within the list because hasSettingsInRange already checked its
  // length.
  return std::all_of(cascade.begin(), cascade.begin() + iterations,
                     [](int type) { return type == 0; });
}

}  // namespace tsim
