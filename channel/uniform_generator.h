#pragma once

#include <cstdint>

namespace tsim {

// The channel's own shift-and-mask pseudo-random generator. Every channel owns one and reseeds it
// at every configure, so each signal-to-noise point sees the same noise sequence.
//
// One step runs six rounds of
//   state1' = state2 & kMask1
//   state2' = ((state2 >> 21) ^ ((state1 ^ state2) << 10)) & kMask2
// and returns state2 / kMask2 in extended precision, a value in the closed interval [0, 1].
// The masks are fixed, so the whole generator is the pair (state1, state2), which can be saved
// and restored to continue a sequence elsewhere.
class UniformGenerator {
 public:
  static constexpr std::uint32_t kMask1 = 0x1FFFFFu;
  static constexpr std::uint32_t kMask2 = 0x7FFFFFFFu;

  UniformGenerator() = default;  // state (0, 0): draws 0 for ever until seed()
  // A generator continuing from a saved state.
  UniformGenerator(std::uint32_t state1, std::uint32_t state2) : state1_(state1), state2_(state2) {}

  // Any 32-bit seed is valid; a negative one is used as its bit pattern.
  void seed(std::int32_t seed) {
    state1_ = static_cast<std::uint32_t>(seed);
    state2_ = 7799u;
  }

  long double next() {
    for (int round = 0; round < 6; ++round) {
      const std::uint32_t newState1 = state2_ & kMask1;
      const std::uint32_t newState2 = ((state2_ >> 21) ^ ((state1_ ^ state2_) << 10)) & kMask2;
      state1_ = newState1;
      state2_ = newState2;
    }
    return static_cast<long double>(state2_) / static_cast<long double>(kMask2);
  }

  std::uint32_t state1() const { return state1_; }
  std::uint32_t state2() const { return state2_; }
  bool operator==(const UniformGenerator&) const = default;

 private:
  std::uint32_t state1_ = 0;
  std::uint32_t state2_ = 0;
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
