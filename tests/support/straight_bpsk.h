#pragma once

// The straightforward two-point channel with hard decisions, written out on its own from the
// rule (not through the channel classes): the reference of the fast noise, shared by its test
// and its benchmark.

#include <cmath>
#include <cstdint>

#include "channel/uniform_generator.h"

namespace tsim::testing {

class StraightBpsk {
 public:
  StraightBpsk(const UniformGenerator& generator, float sigma)
      : generator_(generator), sigma_(sigma) {}

  // One standard normal sample by the polar method: w1 rounded to single precision, the rest in
  // extended precision, pairs with s > 1 drawn again.
  long double polar() {
    for (;;) {
      const long double r1 = generator_.next();
      const float w1 = static_cast<float>(2.0L * r1 - 1.0L);
      const long double r2 = generator_.next();
      const long double w2 = 2.0L * r2 - 1.0L;
      const long double s = w2 * w2 + static_cast<long double>(w1) * static_cast<long double>(w1);
      if (s > 1.0L) continue;
      return static_cast<long double>(w1) * sqrtl(-2.0L * logl(s) / s);
    }
  }

  // Sends one bit (0 at (-1, 0), 1 at (1, 0)) and returns the hard decision: two samples, the
  // nearest point by the single-precision running best that starts at 100000.
  std::uint8_t send(std::uint8_t bit) {
    const float points[2] = {-1.0f, 1.0f};
    const int label = bit != 0 ? 1 : 0;
    const long double g1 = polar();
    const long double g2 = polar();
    const float rx = static_cast<float>(g1 * static_cast<long double>(sigma_) + points[label]);
    const float ry = static_cast<float>(g2 * static_cast<long double>(sigma_) + 0.0f);
    float best = 100000.0f;
    int decision = label;
    for (int m = 0; m < 2; ++m) {
      const long double dx = static_cast<long double>(points[m]) - rx;
      const long double dy = static_cast<long double>(0.0f) - ry;
      const long double d = dx * dx + dy * dy;
      if (d < static_cast<long double>(best)) {
        best = static_cast<float>(d);
        decision = m;
      }
    }
    return static_cast<std::uint8_t>(decision);
  }

  const UniformGenerator& generator() const { return generator_; }

 private:
  UniformGenerator generator_;
  float sigma_;
};

// Noise deviation of the channel at Eb/N0 (dB) for rate 1/2, one bit per symbol.
inline float sigmaAtRateOneHalf(double ebN0) {
  const long double esN0 = ebN0 + 10.0L * log10l(0.5L);
  return static_cast<float>(sqrtl(0.5L / powl(10.0L, esN0 * 0.1L)));
}

}  // namespace tsim::testing
