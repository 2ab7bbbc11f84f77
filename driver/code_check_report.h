#pragma once

#include "codec/code_description.h"
#include "platform/text_out.h"

namespace tsim {

// The text of thresholdsim-lab --check-code for a code file as read: nk, nr, rate, block length,
// check equations per information bit, distance, self-orthogonality (or the first colliding pair
// of check equations), the errors a hard-decision threshold decoder corrects for certain, and
// the Shannon limits of the rate for hard and soft decisions. Problems of the file go to
// `errors`. Returns the exit status: 0 for a self-orthogonal code with at least one check branch
// that the decoder can use, 1 otherwise.
int writeCodeCheck(const CodeFileResult& file, const std::string& name, TextOut& out,
                   TextOut& errors);

}  // namespace tsim
