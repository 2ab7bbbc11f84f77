#pragma once

#include "codec/multi_threshold_codec.h"

namespace tsim {

// Whether the codec's current settings decode with the plain schedule that the replacement
// decoders reproduce: a valid codec, one segment (positions L - 1 down to 0 in every iteration),
// no inner code in any of the first iterationCount() iterations, checkBranchesUsed and
// infoBranchesUsed of those iterations within 0..nr and 0..nk (and the per-iteration lists that
// long), and every tap in 0..L - 1 (as in every valid codec).
bool hasPlainSchedule(const MultiThresholdCodec& codec);

}  // namespace tsim
