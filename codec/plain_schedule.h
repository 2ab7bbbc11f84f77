#pragma once

#include "codec/multi_threshold_codec.h"

namespace tsim {

// Whether the codec's current settings stay inside the ranges the replacement decoders index
// with: a valid codec, checkBranchesUsed and infoBranchesUsed of the first iterationCount()
// iterations within 0..nr and 0..nk (and the per-iteration lists that long), and every tap in
// 0..L - 1 (as in every valid codec).
bool hasSettingsInRange(const MultiThresholdCodec& codec);

// Whether the codec's current settings decode with the plain schedule that the bit-sliced and
// lane decoders reproduce: settings in range (above), one segment (positions L - 1 down to 0 in
// every iteration) and no inner code in any of the first iterationCount() iterations.
bool hasPlainSchedule(const MultiThresholdCodec& codec);

}  // namespace tsim
