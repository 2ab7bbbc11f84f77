/*
 * Builds the QAM family of constellations (an antipodal pair, a 4 x 2 rectangle, a 32-point cross
 * and square grids of 4, 16 and 64 points), sets sigma from the mean symbol energy and Es/N0, and
 * gives the analytic symbol error probability. Soft values are exact per-bit log-likelihood ratios
 * formed from the Gaussian weights of every point, then quantised with a step set by softScale.
 * softRule bundles constellation, sigma, twoOverVariance and softScale so the fast noise paths
 * reproduce the same rule. For each size and decision mode exactly one factory returns non-null:
 * BpskHardNoise or BpskSoftNoise for M = 2, SymbolHardNoise or SymbolSoftNoise otherwise.
 */
#include "channel/qam_channel.h"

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

// Caps the weights array; softRule and qamSoftValues never use more points than this.
constexpr int kMaxQamPoints = 64;

// The 4 x 2 rectangle, by label.
constexpr std::array<ConstellationPoint, 8> kRectangle8{
    {{-3, -1}, {-1, -1}, {3, -1}, {1, -1}, {-3, 1}, {-1, 1}, {3, 1}, {1, 1}}};

// The cross: labels 0..15 fill the inner 4 x 4 square, 16..31 the outer arms.
constexpr std::array<ConstellationPoint, 32> kCross32{
    {{-1, -1}, {-1, -3}, {-1, 1}, {-1, 3}, {-3, -1}, {-3, -3}, {-3, 1}, {-3, 3},
     {1, -1},  {1, -3},  {1, 1},  {1, 3},  {3, -1},  {3, -3},  {3, 1},  {3, 3},
     {-5, -3}, {-1, -5}, {-5, 3}, {-1, 5}, {-5, -1}, {-3, -5}, {-5, 1}, {-3, 5},
     {5, -3},  {1, -5},  {5, 3},  {1, 5},  {5, -1},  {3, -5},  {5, 1},  {3, 5}}};

}  // namespace

// Maps z to odd levels two apart, one level per 0.25 * softScale of z, and returns -15 for NaN.
// Example scale 1: z = 0 gives u = 0.5, trunc(-8) = -8, value 1; z = 0.25 gives u = 0.5625, value
// 3; z = 2 gives 17, clamped to 15; z = -2 gives -15.
std::int32_t qamSoftValue(long double z, float softScale) {
  if (std::isnan(z)) return -15;
  const long double scale = softScale;
  const long double u = (z + 2.0L * scale) / (4.0L * scale);
  const long double value = -15.0L - 2.0L * std::trunc(-16.0L * u);
  if (value >= 15.0L) return 15;
  if (value <= -15.0L) return -15;
  return static_cast<std::int32_t>(value);
}

// Unlike the PSK channel, a fresh channel selects soft decisions.
QamChannel::QamChannel() {
  esN0_ = 0.0f;
  bps_ = 1;
  constellationSize_ = 2;
  softDecisions_ = 1;
  configure(0);
}

// Mean of x² + y² over the active points in extended precision. Example 16-point grid: coordinates
// ±1, ±3 give 5 + 5 = 10.
long double QamChannel::meanSymbolEnergy() const {
  long double sum = 0.0L;
  for (int m = 0; m < constellationSize_; ++m) {
    const ConstellationPoint& p = points_[static_cast<std::size_t>(m)];
    sum += static_cast<long double>(p.x) * p.x + static_cast<long double>(p.y) * p.y;
  }
  return sum / constellationSize_;
}

// softScale 1.5 for 64 points widens the quantiser step to 0.375. Energy is rounded to double
// here, not to float; example M = 4 at 0 dB: energy 2, variance 2 / 2 = 1.
bool QamChannel::configure(int) {
  if (!supportsBitsPerSymbol(bps_)) return false;
  generator_->seed(seed_);
  fillGrayIndex();
  const int m = constellationSize_;
  softScale_ = m == 64 ? 1.5f : 1.0f;
  if (m == 2) {
    points_[0] = {-1.0f, 0.0f};
    points_[1] = {1.0f, 0.0f};
  } else if (m == 8) {
    std::copy(kRectangle8.begin(), kRectangle8.end(), points_.begin());
  } else if (m == 32) {
    std::copy(kCross32.begin(), kCross32.end(), points_.begin());
  } else {
    // Square grid: rows run left to right and right to left in turn, which gives the point at
    // row u and column w the label gray(u) * n + gray(w).
    const int n = m == 4 ? 2 : m == 16 ? 4 : 8;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const int k = i * n + j;
        // Odd rows run right to left. Example n = 4, k = 4 (i = 1, j = 0): x = 3, y = -1, the
        // right end of the second row.
        const int x = i % 2 == 0 ? 2 * j - n + 1 : n - 1 - 2 * j;
        const int y = 2 * i - n + 1;
        points_[static_cast<std::size_t>(grayIndex_[static_cast<std::size_t>(k)])] = {
            static_cast<float>(x), static_cast<float>(y)};
      }
    }
  }
  const double energy = static_cast<double>(meanSymbolEnergy());
  setNoiseVariance(energy / (2.0L * powerRatioFromDecibels(esN0_)));
  return true;
}

// The ratio is used unrounded here. For square grids p is (1 - 1/sqrt M) Q and the per-axis error
// is P = 2p, so 1 - (1 - P)² = 4p - 4p², the line below; 8 and 32 points use 4q(1 - q).
long double QamChannel::symbolErrorProbability(float esN0) {
  const long double g = powerRatioFromDecibels(esN0);
  const int m = constellationSize_;
  long double result;
  if (m == 2) {
    result = gaussianTail(static_cast<double>(std::sqrt(2.0L * g)));
  } else if (m == 4 || m == 16 || m == 64) {
    const long double p =
        (1.0L - 1.0L / std::sqrt(static_cast<long double>(m))) *
        gaussianTail(static_cast<double>(std::sqrt(3.0L * g / static_cast<long double>(m - 1))));
    result = 2.0L * p * (2.0L - 2.0L * p);
  } else {
    const long double q =
        gaussianTail(static_cast<double>(std::sqrt(3.0L * g / static_cast<long double>(m - 1))));
    result = 4.0L * q * (1.0L - q);
  }
  if (result > 1.0L) return 1.0L;
  if (result < 0.0L) return 0.0L;
  return result;
}

// z is positive when label 1 is likelier. Example M = 2 at rx = 0: equal weights, log 1 = 0, soft
// value 1. When every weight of a class underflows to zero, log gives -inf or NaN, and
// qamSoftValue returns -15 for both.
void qamSoftValues(const QamSoftRule& rule, float rx, float ry, std::span<std::int32_t> out) {
  // The weights are the same for every bit, so they are formed once per point.
  std::array<long double, kMaxQamPoints> weights;
  const long double sigma = rule.sigma;
  const int m = static_cast<int>(std::min<std::size_t>(rule.points.size(), kMaxQamPoints));
  for (int i = 0; i < m; ++i) {
    const ConstellationPoint& p = rule.points[static_cast<std::size_t>(i)];
    const long double dx = static_cast<long double>(p.x) - rx;
    const long double dy = static_cast<long double>(p.y) - ry;
    const long double d = dx * dx + dy * dy;
    weights[static_cast<std::size_t>(i)] = std::exp(-0.5L * d / sigma / sigma);
  }
  for (std::size_t k = 0; k < out.size(); ++k) {
    const int bit = rule.bitsPerSymbol - 1 - static_cast<int>(k);
    long double ones = 0.0L;
    long double zeros = 0.0L;
    for (int i = 0; i < m; ++i) {
      if (((i >> bit) & 1) != 0) {
        ones += weights[static_cast<std::size_t>(i)];
      } else {
        zeros += weights[static_cast<std::size_t>(i)];
      }
    }
    const long double z = std::log(ones / zeros) / static_cast<long double>(rule.twoOverVariance);
    out[k] = qamSoftValue(z, rule.softScale);
  }
}

// The span is cut to at most 64 points, matching qamSoftValues' table.
QamSoftRule QamChannel::softRule() const {
  return {std::span(points_).first(
              static_cast<std::size_t>(std::min(constellationSize_, kMaxQamPoints))),
          bps_, sigma_, twoOverVariance_, softScale_};
}

void QamChannel::softValues(float rx, float ry, std::span<std::int32_t> out) const {
  qamSoftValues(softRule(), rx, ry, out);
}

// Passes the soft flag with softValues as the demodulator of one received point.
void QamChannel::transmit(std::span<const std::uint8_t> bits, std::span<std::int32_t> soft) {
  transmitSymbols(
      bits, soft, softDecisions_ != 0,
      [this](float rx, float ry, std::span<std::int32_t> out) { softValues(rx, ry, out); });
}

// Prints no modulation line, only the base lines and the analytic estimate; a stream exception is
// swallowed.
void QamChannel::print(TextOut& stream) {
  Channel::print(stream);
  try {
    stream.printf(toWindows1251("Аналитическая оценка вероятности ошибки: P0=%6.2e\n").c_str(),
                  static_cast<double>(bitErrorProbability(esN0_)));
  } catch (...) {
    // A failing report stream must not end the simulation.
  }
}

// Null under soft decisions; otherwise the noise source starts from generatorState() with this
// channel's sigma.
std::unique_ptr<HardNoise> QamChannel::makeHardNoise() const {
  // The antipodal points (-1, 0) and (1, 0) and the hard decision are what BpskHardNoise
  // reproduces; the larger grids, rectangle and cross are sliced by SymbolHardNoise.
  if (softDecisions_ != 0) return nullptr;
  if (constellationSize() != 2) {
    auto noise = std::make_unique<SymbolHardNoise>(
        std::span(points_).first(static_cast<std::size_t>(constellationSize_)), bps_,
        SymbolHardNoise::Shape::grid);
    noise->reset(generatorState(), sigma());
    return noise;
  }
  auto noise = std::make_unique<BpskHardNoise>();
  noise->reset(generatorState(), sigma());
  return noise;
}

// Also passes twoOverVariance, which BpskSoftNoise needs for the soft rule.
std::unique_ptr<BpskSoftNoise> QamChannel::makeSoftNoise() const {
  // The antipodal points with softScale 1 and the soft rule are what BpskSoftNoise reproduces.
  if (constellationSize() != 2 || softDecisions_ == 0) return nullptr;
  auto noise = std::make_unique<BpskSoftNoise>();
  noise->reset(generatorState(), sigma(), twoOverVariance());
  return noise;
}

// Covers soft decisions for every size but 2, the case makeSoftNoise does not take.
std::unique_ptr<SoftNoise> QamChannel::makeSymbolSoftNoise() const {
  if (constellationSize() == 2 || softDecisions_ == 0) return nullptr;
  auto noise = std::make_unique<SymbolSoftNoise>(softRule());
  noise->reset(generatorState());
  return noise;
}

}  // namespace tsim
