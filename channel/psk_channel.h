#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "channel/channel.h"
#include "platform/text_out.h"

namespace tsim {

// Soft value of the PSK demodulator for g = (D0 - D1) / (2 sigma^2), the max-log likelihood ratio
// (positive when bit 1 is likelier): g > 0 gives 2 trunc(g) + 1, at most 15; g <= 0 gives
// 2 trunc(g) - 1, at least -15. So (0, 1) gives 1, [1, 2) gives 3, (-1, 0] gives -1, and any
// magnitude of 7 or more saturates by the sign of g (infinities included). An undefined g (NaN,
// only from 0 / 0 with equal minima) gives -1, the value of g = 0.
std::int32_t pskSoftValue(long double g);

// What the PSK soft demodulator depends on: the constellation (entry m carries label m), the bits
// per symbol and the channel's single-precision sigma.
struct PskSoftRule {
  std::span<const ConstellationPoint> points;
  int bitsPerSymbol = 1;
  float sigma = 0.0f;
};

// The squared distance of (rx, ry) to a point as the PSK demodulator rounds it: formed in extended
// precision, then rounded to single precision.
inline float pskSquaredDistance(const ConstellationPoint& p, float rx, float ry) {
  const long double dx = static_cast<long double>(p.x) - rx;
  const long double dy = static_cast<long double>(p.y) - ry;
  return static_cast<float>(dx * dx + dy * dy);
}

// Per bit b (from the least significant, bitsPerSymbol of them) the minima of the single-precision
// squared distances d[m] over the points m whose bit b is 0 and 1, both starting at 10000, a
// distance replacing the minimum when strictly below it.
void pskMinima(const PskSoftRule& rule, const float* distances, float* zeros, float* ones);
// g = (D0 - D1) * 0.5 / sigma / sigma in extended precision, from the two minima.
long double pskLikelihoodRatio(float zero, float one, float sigma);

// The PSK soft values from the single-precision squared distances d[m] to every point m of the
// rule's table: per bit the minima D0, D1 over the points carrying 0 and 1 (both starting at
// 10000, a point replacing the minimum when strictly below it), g = (D0 - D1) * 0.5 / sigma /
// sigma in extended precision, pskSoftValue(g); out gets at most bitsPerSymbol values, for the
// label bits from the most significant one.
void pskSoftValuesFromDistances(const PskSoftRule& rule, const float* distances,
                                std::span<std::int32_t> out);

// Soft values of one received point: pskSquaredDistance to every point, then
// pskSoftValuesFromDistances. The one definition of the rule, for the channel and for the fast
// paths that fall back on it.
void pskSoftValues(const PskSoftRule& rule, float rx, float ry, std::span<std::int32_t> out);

// The channel of every modulation type other than 1 ("MPSK" in the report): M = 2^bps points
// (bits per symbol 1 to 8) evenly on the unit circle, the point at angle 2 pi k / M carrying the
// Gray label k XOR (k >> 1), so neighbours differ in one bit. For M = 2 label 1 sits at x = -1 (the
// opposite of the QAM channel), with the tiny non-zero sine of the computed angle as y. Sigma is
// set for unit symbol energy, so Es/N0 is per symbol.
//
// Soft values use the max-log approximation: per bit, the smallest squared distances D0 and D1 to
// the points carrying 0 and 1, both starting at 10000 (single precision), so a point 10000 or
// farther from all of one kind leaves that minimum at 10000. A fresh channel selects hard
// decisions.
class PskChannel : public Channel {
 public:
  PskChannel();

  // Es/N0 in dB, g = 10^(esN0 * 0.1) rounded to single precision, e = g / bps, Q the Gaussian tail:
  //   M = 2: Q(sqrt(2e)); M = 4: with t = erfc(sqrt(e)), t (1 - t/4) = 2Q(sqrt g) - Q(sqrt g)^2;
  //   other M: erfc(sqrt(g) sin(pi / M)), the nearest-neighbour approximation.
  // Limited to [0, 1].
  long double symbolErrorProbability(float esN0) override;
  void transmit(std::span<const std::uint8_t> bits, std::span<std::int32_t> soft) override;
  // Base lines, the modulation line and the analytic bit error probability line.
  void print(TextOut& stream) override;
  // Reseeds, rebuilds the constellation, and sets sigma for the mean symbol energy.
  bool configure(int unused) override;
  void setSoftDecisions(int flag) override { softDecisions_ = flag; }
  // The constellation table has room for 256 points.
  static constexpr int kMaxBitsPerSymbol = 8;
  bool supportsBitsPerSymbol(int bps) const override {
    return bps >= 1 && bps <= kMaxBitsPerSymbol;
  }

  int softDecisions() const override { return softDecisions_; }
  // With hard decisions: the exact fast noise of SymbolHardNoise (sector slicing).
  std::unique_ptr<HardNoise> makeHardNoise() const override;

  // Soft values of one received point for the label bits from the most significant one; fills
  // out (at most bitsPerSymbol() values): g = (D0 - D1) * 0.5 / sigma / sigma in extended
  // precision, the squared distances rounded to single precision, then pskSoftValue(g).
  void softValues(float rx, float ry, std::span<std::int32_t> out) const;
  // The soft rule with this channel's constellation and sigma.
  PskSoftRule softRule() const {
    return {std::span(points_).first(static_cast<std::size_t>(constellationSize_)), bps_, sigma_};
  }
  // With soft values: SymbolSoftNoise, the exact soft values from the fast samples.
  std::unique_ptr<SoftNoise> makeSymbolSoftNoise() const override;

 private:
  int softDecisions_ = 0;
};

}  // namespace tsim
