#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "channel/channel.h"
#include "platform/text_out.h"

namespace tsim {

// Soft value of the QAM demodulator for z = LLR * sigma^2 / 2 (positive when bit 1 is likelier):
// the interval -2s <= z < 2s (s = softScale) is cut into 16 cells of width s/4, numbered 0..15
// from below, and cell c gives 2c - 15; z below gives -15, z at or above the top +15. Computed as
// -15 - 2 trunc(-16 (z + 2s) / (4s)), the limits applied to the real value so that +-inf gives
// +-15; an undefined z (NaN: both likelihoods underflowed) gives -15.
std::int32_t qamSoftValue(long double z, float softScale);

// What the QAM soft demodulator depends on: the constellation (entry m carries label m, at most 64
// points), the bits per symbol and the channel's single-precision sigma, twoOverVariance and
// softScale.
struct QamSoftRule {
  std::span<const ConstellationPoint> points;
  int bitsPerSymbol = 1;
  float sigma = 0.0f;
  float twoOverVariance = 0.0f;
  float softScale = 1.0f;
};

// Soft values of one received point for the label bits from the most significant one; fills out
// (at most bitsPerSymbol values). With w_m = exp(-0.5 d_m / sigma / sigma), d_m the squared
// distance to point m, A the sum of w_m over the points whose bit is 1 and B over those whose bit
// is 0: z = ln(A / B) / twoOverVariance, then qamSoftValue(z, softScale); all in extended
// precision. The one definition of the rule, for the channel and for the fast paths that fall
// back on it.
void qamSoftValues(const QamSoftRule& rule, float rx, float ry, std::span<std::int32_t> out);

// The channel of modulation type 1 ("BPSK" in the report): 2, 4, 8, 16, 32 or 64 points with small
// integer coordinates (bits per symbol 1 to 6): antipodal points (-1, 0) for label 0 and (1, 0) for
// label 1; square Gray-mapped grids for 4, 16 and 64 (the point at row u and column w, coordinates
// (2w - n + 1, 2u - n + 1) with n = sqrt(M), carries gray(u) * n + gray(w)); a 4 x 2 rectangle for
// 8 and a cross (the 6 x 6 grid without its corners) for 32. Mean symbol energies are 1, 2, 6, 10,
// 20 and 42; sigma is set for that energy, so Es/N0 is per symbol.
//
// Soft values are the exact per-bit log-likelihood ratio over all points, quantised by
// qamSoftValue. A fresh channel selects soft values.
class QamChannel : public Channel {
 public:
  QamChannel();

  // Es/N0 in dB, g = 10^(esN0 * 0.1) and Q the Gaussian tail:
  //   M = 2: Q(sqrt(2g)), the exact antipodal figure;
  //   M = 4, 16, 64: with p = (1 - 1/sqrt(M)) Q(sqrt(3g / (M - 1))), 2p (2 - 2p) = 1 - (1 - 2p)^2;
  //   M = 8, 32: with q = Q(sqrt(3g / (M - 1))), 4q (1 - q).
  // Limited to [0, 1].
  long double symbolErrorProbability(float esN0) override;
  void transmit(std::span<const std::uint8_t> bits, std::span<std::int32_t> soft) override;
  // Base lines, then the analytic bit error probability line.
  void print(TextOut& stream) override;
  // Reseeds, rebuilds the constellation and softScale, and sets sigma for the mean symbol energy.
  bool configure(int unused) override;
  void setSoftDecisions(int flag) override { softDecisions_ = flag; }
  // With hard decisions: the vectorised exact noise of BpskHardNoise for two points, of
  // SymbolHardNoise (grid slicing) for more.
  std::unique_ptr<HardNoise> makeHardNoise() const override;
  // With two points and soft values: the vectorised exact soft values of BpskSoftNoise.
  std::unique_ptr<BpskSoftNoise> makeSoftNoise() const override;
  static constexpr int kMaxBitsPerSymbol = 6;
  bool supportsBitsPerSymbol(int bps) const override {
    return bps >= 1 && bps <= kMaxBitsPerSymbol;
  }
  // The mean symbol energy of the constellation of 2^bps points (1 to kMaxBitsPerSymbol), known
  // without building it: 1, 2, 6, 10, 20, 42.
  static constexpr double meanSymbolEnergyFor(int bps) {
    constexpr double kEnergies[kMaxBitsPerSymbol + 1] = {0.0, 1.0, 2.0, 6.0, 10.0, 20.0, 42.0};
    return bps >= 1 && bps <= kMaxBitsPerSymbol ? kEnergies[bps] : 0.0;
  }

  int softDecisions() const override { return softDecisions_; }
  // Quantiser scale: 1.0 up to 32 points, 1.5 for 64.
  float softScale() const { return softScale_; }
  // Sum of x^2 + y^2 over the constellation, in extended precision, divided by M.
  long double meanSymbolEnergy() const;

  // qamSoftValues with this channel's constellation and settings. For M = 2, z is rx up to the
  // single-precision rounding of sigma and twoOverVariance.
  void softValues(float rx, float ry, std::span<std::int32_t> out) const;
  // The soft rule with this channel's constellation and settings.
  QamSoftRule softRule() const;
  // With more than two points and soft values: SymbolSoftNoise, the exact soft values from the
  // fast samples (two points go to makeSoftNoise).
  std::unique_ptr<SoftNoise> makeSymbolSoftNoise() const override;

 private:
  int softDecisions_ = 1;
  float softScale_ = 1.0f;
};

}  // namespace tsim
