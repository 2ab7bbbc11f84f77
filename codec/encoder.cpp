/*
 * Computes check branches from information branches: each check branch is cleared, then every g(i,
 * v) with i < nk is XORed in, byteBit reducing any non-zero byte to 1.
 */
#include <cstdint>
#include <vector>

#include "codec/codec_state.h"
#include "codec/encoding_rule.h"

namespace tsim {

void MultiThresholdCodec::State::encode(BitBranches info, MutableBitBranches check) const {
  // Wrongly sized branches leave the check output untouched.
  if (!valid || !holdsBranches(info, nk, blockLength) || !holdsBranches(check, nr, blockLength)) {
    return;
  }
  for (int v = 0; v < nr; ++v) {
    std::uint8_t* out = check[v].data();
    for (int t = 0; t < blockLength; ++t)
      out[t] = 0;
    for (int i = 0; i < nk; ++i)
      addPolynomial(info[i].data(), taps[i][v], blockLength, out, byteBit);
  }
}

}  // namespace tsim
