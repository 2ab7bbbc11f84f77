#include <cstdint>
#include <vector>

#include "codec/codec_state.h"

namespace tsim {
// check_v[t] = XOR over i < nk and the taps tau of g(i, v) of info_i[(t + tau) mod L]: a tap makes
// a check bit depend on the information bit tau positions later, wrapping past the block's end.
void MultiThresholdCodec::State::encode(BitBranches info, MutableBitBranches check) const {
  if (!valid || !holdsBranches(info, nk, blockLength) || !holdsBranches(check, nr, blockLength)) {
    return;
  }
  const int length = blockLength;
  for (int v = 0; v < nr; ++v) {
    std::uint8_t* out = check[v].data();
    for (int t = 0; t < length; ++t)
      out[t] = 0;
  }
  for (int t = 0; t < length; ++t) {
    for (int i = 0; i < nk; ++i) {
      const std::uint8_t* in = info[i].data();
      for (int v = 0; v < nr; ++v) {
        int parity = 0;
        for (const int tap : taps[i][v]) {
          // Taps are below L, so one subtraction reduces t + tap.
          int p = t + tap;
          if (p >= length) p -= length;
          parity ^= in[p] != 0 ? 1 : 0;
        }
        check[v][t] ^= static_cast<std::uint8_t>(parity);
      }
    }
  }
}

}  // namespace tsim
