/*
 * Flattens a codec's used taps into per-polynomial lists and per-check-branch member lists that
 * the replacement decoders index.
 */
#include "codec/syndrome_member.h"

#include <cstddef>
#include <span>

namespace tsim {

CodeTaps codeTaps(const MultiThresholdCodec& codec) {
  const BranchCounts counts = codec.branchCounts();
  CodeTaps code;
  code.taps.resize(static_cast<std::size_t>(counts.nk) * counts.nr);
  code.members.resize(static_cast<std::size_t>(counts.nr));
  for (int v = 0; v < counts.nr; ++v) {
    for (int i = 0; i < counts.nk; ++i) {
      const std::span<const int> taps = codec.taps(i, v);
      // Row-major with nr columns, e.g. nr = 2 puts g(1, 0) at index 2.
      code.taps[static_cast<std::size_t>(i) * counts.nr + v].assign(taps.begin(), taps.end());
      for (const int tap : taps)
        code.members[static_cast<std::size_t>(v)].push_back({i, tap});
    }
  }
  return code;
}

}  // namespace tsim
