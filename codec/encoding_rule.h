#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace tsim {

// The encoding rule of the code, for one polynomial g(i, v):
//   check_v[t] ^= info_i[(t + tau) mod L] for every tap tau of g(i, v), t = 0..L - 1,
// so a tap makes a check bit depend on the information bit tau positions later, wrapping past
// the block's end. The encoder applies it to sent bits, the decoders to decisions (re-encoding
// for the syndrome); Word is a byte holding one block's bit or a 64-bit word holding one bit of
// each of 64 blocks. `bit` turns an information element into the value XORed in (bytes may hold
// any non-zero value for 1). Taps must lie in 0..L - 1.
template <typename Word, typename Bit>
void addPolynomial(const Word* info, std::span<const int> taps, int length, Word* check, Bit bit) {
  for (const int tap : taps) {
    const int straight = length - tap;
    for (int p = 0; p < straight; ++p)
      check[p] ^= bit(info[p + tap]);
    for (int p = straight; p < length; ++p)
      check[p] ^= bit(info[p - straight]);
  }
}

template <typename Word>
void addPolynomial(const Word* info, std::span<const int> taps, int length, Word* check) {
  addPolynomial(info, taps, length, check, [](Word w) { return w; });
}

// to[k] ^= from[k] for k < count, eight bytes at a time (the arrays do not overlap): the rule on
// whole runs of positions for byte-per-bit decoders.
inline void xorBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
  std::size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, to + k, 8);
    std::memcpy(&b, from + k, 8);
    a ^= b;
    std::memcpy(to + k, &a, 8);
  }
  for (; k < count; ++k)
    to[k] ^= from[k];
}

// addPolynomial for information bytes that hold exactly 0 or 1: each tap XORs two whole runs of
// positions, check[0..L - tap) with info[tap..L) and check[L - tap..L) with info[0..tap).
inline void addPolynomialRuns(const std::uint8_t* info, std::span<const int> taps, int length,
                              std::uint8_t* check) {
  for (const int tap : taps) {
    const int straight = length - tap;
    xorBytes(check, info + tap, static_cast<std::size_t>(straight));
    xorBytes(check + straight, info, static_cast<std::size_t>(tap));
  }
}

// 0 / 1 of a byte that holds a bit as zero / non-zero.
inline std::uint8_t byteBit(std::uint8_t value) {
  return value != 0 ? 1 : 0;
}

}  // namespace tsim
