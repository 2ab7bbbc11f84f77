/*
 * Builds the M-PSK constellation on the unit circle by Gray label, sets sigma from its mean symbol
 * energy and Es/N0, and gives the analytic symbol error probability. The soft demodulator is split
 * into free functions (per-point distance, per-bit minima, likelihood ratio, quantised value), so
 * the channel and the fast noise paths share one rule. configure reseeds the generator and
 * rebuilds the points and sigma from constellationSize_ and esN0_, so changes to those take effect
 * only through it. For hard decisions makeHardNoise gives a noise source and for soft ones
 * makeSymbolSoftNoise does; each starts from the channel's generator state.
 */
#include "channel/psk_channel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "channel/error_probability.h"
#include "channel/symbol_hard_noise.h"
#include "channel/symbol_soft_noise.h"
#include "platform/windows1251.h"

namespace tsim {

namespace {

// Size of the per-bit minimum arrays; bitsPerSymbol is clamped to 1..8 before indexing them.
constexpr int kMaxBits = 8;
// Start value of both minima: a point replaces it only when strictly closer, so a bit class with
// no point nearer than 10000 keeps 10000.
constexpr float kNoMinimum = 10000.0f;

}  // namespace

std::int32_t pskSoftValue(long double g) {
  if (g > 0.0L) {
    const long double value = 2.0L * std::trunc(g) + 1.0L;
    return value >= 15.0L ? 15 : static_cast<std::int32_t>(value);
  }
  if (g <= 0.0L) {
    const long double value = 2.0L * std::trunc(g) - 1.0L;
    return value <= -15.0L ? -15 : static_cast<std::int32_t>(value);
  }
  return -1;
}

// Starts as BPSK (M = 2) at 0 dB; softDecisions_ keeps its default 0, so hard decisions.
PskChannel::PskChannel() {
  bps_ = 1;
  constellationSize_ = 2;
  esN0_ = 0.0f;
  configure(0);
}

// Fails, leaving generator and points as they were, when bps_ is outside 1..8. The coordinates are
// rounded to float before their energy is summed, and the sum is rounded to float too. Example M =
// 4 at 0 dB: energy 4, variance 4 / (2 * 4 * 1) = 0.5.
bool PskChannel::configure(int) {
  if (!supportsBitsPerSymbol(bps_)) return false;
  generator_->seed(seed_);
  fillGrayIndex();
  const long double twoPi = 6.283185307179586;  // the double constant, widened
  const int m = constellationSize_;
  long double energy = 0.0L;
  for (int k = 0; k < m; ++k) {
    const long double angle = (k * twoPi) / m;
    ConstellationPoint& p =
        points_[static_cast<std::size_t>(grayIndex_[static_cast<std::size_t>(k)])];
    p.x = static_cast<float>(std::cos(angle));
    p.y = static_cast<float>(std::sin(angle));
    energy += static_cast<long double>(p.x) * p.x + static_cast<long double>(p.y) * p.y;
  }
  const float roundedEnergy = static_cast<float>(energy);
  setNoiseVariance(roundedEnergy / (2.0L * m * powerRatioFromDecibels(esN0_)));
  return true;
}

// The ratio is rounded to single precision before use, and the formula is picked by M. Example M =
// 2, bps 1, 0 dB: g = e = 1, Q(sqrt 2) ≈ 0.0786.
long double PskChannel::symbolErrorProbability(float esN0) {
  const float g = static_cast<float>(powerRatioFromDecibels(esN0));
  const long double e = static_cast<long double>(g) / bps_;
  const int m = constellationSize_;
  long double result;
  if (m == 2) {
    result = gaussianTail(static_cast<double>(std::sqrt(2.0L * e)));
  } else if (m == 4) {
    const double x = static_cast<double>(std::sqrt(e));
    const long double t = complementaryError(x);
    result = t * (1.0L - 0.25L * t);
  } else {
    const long double pi = 3.141592653589793;  // the double constant, widened
    result = complementaryError(
        static_cast<double>(std::sqrt(static_cast<long double>(g)) * std::sin(pi / m)));
  }
  if (result > 1.0L) return 1.0L;
  if (result < 0.0L) return 0.0L;
  return result;
}

// Point i's label is its index i. Example M = 4: point 3 (binary 11) updates ones[0] and ones[1],
// and point 0 updates both zeros.
void pskMinima(const PskSoftRule& rule, const float* distances, float* zeros, float* ones) {
  const int m = static_cast<int>(rule.points.size());
  const int bps = std::clamp(rule.bitsPerSymbol, 1, kMaxBits);
  std::fill(zeros, zeros + bps, kNoMinimum);
  std::fill(ones, ones + bps, kNoMinimum);
  for (int i = 0; i < m; ++i) {
    const float d = distances[i];
    for (int b = 0; b < bps; ++b) {
      float* minima = ((i >> b) & 1) != 0 ? ones : zeros;
      if (d < minima[b]) minima[b] = d;
    }
  }
}

// sigma is divided out twice rather than squared first. Example D0 = 2, D1 = 0, sigma = 1: g = 1,
// which pskSoftValue turns into 3.
long double pskLikelihoodRatio(float zero, float one, float sigma) {
  const long double wide = sigma;
  return (static_cast<long double>(zero) - one) * 0.5L / wide / wide;
}

// out[0] gets the most significant bit (b = bps - 1); entries of out past bitsPerSymbol are left
// untouched.
void pskSoftValuesFromDistances(const PskSoftRule& rule, const float* distances,
                                std::span<std::int32_t> out) {
  std::array<float, kMaxBits> zeros;
  std::array<float, kMaxBits> ones;
  pskMinima(rule, distances, zeros.data(), ones.data());
  const int bps = std::clamp(rule.bitsPerSymbol, 1, kMaxBits);
  const std::size_t count = std::min(out.size(), static_cast<std::size_t>(bps));
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t b = static_cast<std::size_t>(bps - 1) - k;
    out[k] = pskSoftValue(pskLikelihoodRatio(zeros[b], ones[b], rule.sigma));
  }
}

// The rule passed on is cut to the m points whose distances were filled, so pskMinima reads no
// unset entry.
void pskSoftValues(const PskSoftRule& rule, float rx, float ry, std::span<std::int32_t> out) {
  std::array<float, Channel::kMaxPoints> distances;
  const std::size_t m = std::min<std::size_t>(rule.points.size(), Channel::kMaxPoints);
  for (std::size_t i = 0; i < m; ++i)
    distances[i] = pskSquaredDistance(rule.points[i], rx, ry);
  pskSoftValuesFromDistances({rule.points.first(m), rule.bitsPerSymbol, rule.sigma},
                             distances.data(), out);
}

void PskChannel::softValues(float rx, float ry, std::span<std::int32_t> out) const {
  pskSoftValues(softRule(), rx, ry, out);
}

// Passes the soft flag together with softValues as the demodulator of one received point.
void PskChannel::transmit(std::span<const std::uint8_t> bits, std::span<std::int32_t> soft) {
  transmitSymbols(
      bits, soft, softDecisions_ != 0,
      [this](float rx, float ry, std::span<std::int32_t> out) { softValues(rx, ry, out); });
}

// Null under soft decisions; the noise continues from generatorState() with this channel's sigma.
std::unique_ptr<HardNoise> PskChannel::makeHardNoise() const {
  if (softDecisions_ != 0) return nullptr;
  auto noise = std::make_unique<SymbolHardNoise>(
      std::span(points_).first(static_cast<std::size_t>(constellationSize_)), bps_,
      SymbolHardNoise::Shape::circle);
  noise->reset(generatorState(), sigma());
  return noise;
}

std::unique_ptr<SoftNoise> PskChannel::makeSymbolSoftNoise() const {
  if (softDecisions_ == 0) return nullptr;
  auto noise = std::make_unique<SymbolSoftNoise>(softRule());
  noise->reset(generatorState());
  return noise;
}

// The base lines are printed first; an exception from the stream after that is swallowed.
void PskChannel::print(TextOut& stream) {
  Channel::print(stream);
  try {
    stream.printf(
        toWindows1251("Канал с аддитивным белым гауссовским шумом и %d-ичной фазовой модуляцией\n")
            .c_str(),
        constellationSize_);
    stream.printf(toWindows1251("Аналитическая оценка вероятности ошибки: P0=%6.2e\n").c_str(),
                  static_cast<double>(bitErrorProbability(esN0_)));
  } catch (...) {
    // A failing report stream must not end the simulation.
  }
}

}  // namespace tsim
