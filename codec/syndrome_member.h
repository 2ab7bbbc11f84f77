#pragma once

#include <vector>

#include "codec/multi_threshold_codec.h"

namespace tsim {

// A bit that holds a syndrome element in its sum: the information branch and the tap of the
// polynomial that puts it into the element's check equation.
struct SyndromeMember {
  int branch;
  int tap;
};

// A valid codec's taps as the replacement decoders walk them: taps[i * nr + v] the taps of
// g(i, v) in file order, members[v] the (branch, tap) pairs of check branch v, branches ascending
// and taps in file order.
struct CodeTaps {
  std::vector<std::vector<int>> taps;
  std::vector<std::vector<SyndromeMember>> members;
};

CodeTaps codeTaps(const MultiThresholdCodec& codec);

}  // namespace tsim
