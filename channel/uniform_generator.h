#pragma once

#include <cstdint>

namespace tsim {

// The channel's own shift-and-mask pseudo-random generator. Every channel owns one and reseeds it
// at every configure, so each signal-to-noise point sees the same noise sequence.
//
// One step runs six rounds of
//   state1' = state2 & mask1
//   state2' = ((state2 >> 21) ^ ((state1 ^ state2) << 10)) & mask2
// and returns state2 / mask2 in extended precision, a value in the closed interval [0, 1].
// The masks live in the object (set by seed) and mask2 is also the output divisor.
class UniformGenerator {
 public:
  UniformGenerator() = default;  // meaningless until seed()

  // Any 32-bit seed is valid; a negative one is used as its bit pattern.
  void seed(std::int32_t seed) {
    mask1 = 0x1FFFFFu;
    mask2 = 0x7FFFFFFFu;
    state1 = static_cast<std::uint32_t>(seed);
    state2 = 7799u;
  }

  long double next() {
    for (int round = 0; round < 6; ++round) {
      const std::uint32_t newState1 = state2 & mask1;
      const std::uint32_t newState2 = ((state2 >> 21) ^ ((state1 ^ state2) << 10)) & mask2;
      state1 = newState1;
      state2 = newState2;
    }
    return static_cast<long double>(state2) / static_cast<long double>(mask2);
  }

  std::uint32_t mask1 = 0;
  std::uint32_t mask2 = 0;
  std::uint32_t state1 = 0;
  std::uint32_t state2 = 0;
};

// One uniform pair of the polar method, from two consecutive outputs of next():
//   w1 = 2*first - 1 rounded to single precision; w2 = 2*second - 1 kept extended;
//   s = w2*w2 + w1*w1 (extended). The pair is accepted when s <= 1 (s = 1 included).
// gaussian() and everything that has to find where its samples start use this one rule.
struct PolarPair {
  long double w1 = 0;  // holds a single-precision value
  long double s = 0;
  bool accepted() const { return !(s > 1.0L); }
};

inline PolarPair polarPair(long double first, long double second) {
  const float w1 = static_cast<float>(2.0L * first - 1.0L);
  const long double w2 = 2.0L * second - 1.0L;
  const long double w1Wide = w1;
  return {w1Wide, w2 * w2 + w1Wide * w1Wide};
}

// One standard normal sample by the polar method, in extended precision:
//   w1 = 2*next() - 1 rounded to single precision; w2 = 2*next() - 1 kept extended;
//   s = w2*w2 + w1*w1 (extended); pairs with s > 1 are drawn again (s = 1 is accepted);
//   result = w1 * sqrt(-2 ln(s) / s).
// Only one value is returned per accepted pair and nothing is cached, so a call always consumes
// an even number (at least two) of uniform values. s is never 0: w1 has an odd numerator.
long double gaussian(UniformGenerator& generator);

}  // namespace tsim
