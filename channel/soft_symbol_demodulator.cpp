#include "channel/soft_symbol_demodulator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace tsim {

// Why the values equal the rule's.
//
// Squared distances (both families). The point and rx, ry are floats; in double dx = px - rx and
// dy carry one rounding each (2^-53 relative), the squares two and the sum one more, so the double
// d is within 4.01 2^-53 d < 2^-51 d of the exact squared distance (both terms are non-negative,
// so the relative bounds add), unless a square falls below the normal range: then its absolute
// error is below 2^-1074, which is under 2^-170 d once d >= 2^-900 (smaller d take the extended
// path). The rule's extended-precision d is within 4.01 2^-64 d of the exact one. So the rule's d
// lies in [d (1 - 2^-50), d (1 + 2^-50)] around the double d, whose two ends, computed in double,
// move by at most 2^-53 d more, still inside the 2^-50.8 d that the two errors leave free.
//
// PSK. The rule rounds its d to single precision. Rounding to nearest is monotonic, so when both
// ends of that interval round to the same float, so does the rule's d: that float is the rule's.
// Otherwise that one distance is formed in extended precision. With every float d known exactly,
// the minima are the rule's (each the smallest of 10000 and its group's distances, whatever the
// order).
//
// The PSK g = (D0 - D1) / (2 sigma^2) of the two float minima: in extended precision the rule's
// difference, halving and two divisions carry 3.01 2^-64 relative; in double the difference,
// 0.5 / sigma^2 (from extended precision) and the product 3.01 2^-53. Both within 2^-50.3 |g| of
// the exact value, the rule's g lies within 2^-49 |g| of the double one (the slack covers the
// band's own roundings). pskSoftValue is monotonic in g and exact in double as well (trunc and
// small integers), so equal values at both ends of the band are the rule's value. A sigma whose
// 0.5 / sigma^2 is not finite leaves g to the rule.
//
// QAM. With a_m = -0.5 d_m / sigma^2 (the rule's exponent), A the sum of exp(a_m) over the points
// whose bit is 1 and B over those whose bit is 0, the rule computes L = ln(A / B) in extended
// precision and the value from v = 16 (L / tov + 2 s) / (4 s) (tov = twoOverVariance, s =
// softScale): value = -15 - 2 trunc(-v), which is 2 q - 15 with q = floor(v) limited to 0..15.
// So the value is decided by the integers 1..15 that v may cross.
// - In double: a_m = d_m k with k = -0.5 / sigma^2 from extended precision (2^-53), so a_m is
//   within 2^-50 |a_m| of the exact exponent. With the largest exponent amax over all points,
//   t_m = a_m - amax (one rounding) and e_m = exp(t_m) (within 2^-51 relative: the library's
//   exp is within one unit in the last place), S1 and S0 the sums of e_m over each group
//   (2^-53 per addition, at most 64 terms) and L = ln(S1 / S0). Writing |a_m| <= |amax| + |t_m|,
//   the exponent error of a term is at most 2^-49 |amax| + 2^-49.8 |t_m| + 2^-53 |t_m|; weighted
//   by e_m relative to the group's sum (at least exp of its largest exponent t_g) and using
//   x e^-x <= 1/e for the distance below t_g, each sum is within 2^-48 (|amax| + |m_g|) + 2^-44.4
//   relative of the exact one (m_g the group's largest a), and ln(S1 / S0) adds 2^-52 |L| + 2^-53.
//   The rule's own errors are the same terms with 2^-64 in place of 2^-53 (its exp and log within
//   a few units of 2^-64), under 2^-56 (|amax| + |m_g| + |L| + 1). So
//     |L - L_rule| <= r = 2^-46 (2 |amax| + |m1| + |m0| + |L|) + 2^-42,
//   a factor of two above the sum of the terms.
// - When a group's sum is below 2^-900 (its points are all far below the best), ln(S1 / S0) is
//   not formed: both the exact L and the rule's lie within ln M (+ the same errors) of m1 - m0,
//   the sums relative to each group's own largest term lying in [1, M].
// - The rule's weights must not underflow: a group whose largest exponent is below -11000 (the
//   extended range ends near -11355) sends the symbol to the rule. Above that, weights that do
//   underflow change the rule's sums by less than 2^-500 relative.
// - v = L c + 8 with c = 4 / (tov s) from extended precision: within 2^-50 (|v| + 8) of its exact
//   value for L, and the rule's v within 2^-60 (|v| + 8) of its exact value for L_rule. So the
//   rule's v lies within R = c r (1 + 2^-40) + 2^-49 (|v| + 8) of the double v; when floor(v - R)
//   and floor(v + R), limited to 0..15, agree, that is the rule's q. Otherwise the rule decides.
//   (This is the path for the degenerate groups and for noise levels whose thresholds below
//   leave the double range.)
// - Usually without a logarithm: q counts the thresholds the rule's ratio A / B reaches, T_k =
//   exp(lambda_k), lambda_k = (k - 8) tov s / 4 (k = 1..15, exact in extended precision; T_k
//   within 2^-52.9 after the rounding to double). Near a threshold |L| <= 7 / c + 1, and each
//   group's largest exponent lies within 630 of amax (its sum is at least 2^-900 and at most
//   M exp(t_g)), so with rho = r (these magnitudes in place of |L|, |m1|, |m0|) + 2^-52 (the
//   division S1 / S0) and eta = 2^-54 / c (the rule's v against its exact value, in units of L),
//   the rule reaches T_k if ln(S1 / S0) >= lambda_k + rho + eta and misses it if
//   ln(S1 / S0) < lambda_k - rho - eta. With band = 2 (rho + eta) + 2^-49 (at most 1/4): the ratio
//   times (1 - band) at or above T_k is certainly reached, the ratio times (1 + band) below T_k
//   certainly missed (e^x <= 1 + 2x and ln(1 + x) >= 0.89 x there; 2^-49 covers the roundings).
//   Away from the thresholds (|L| beyond 7 / c + 1) the error stays far below the distance to
//   them, since |amax| <= 10000 is required. When every threshold is certainly reached or missed,
//   their count is the rule's q.
// - On a full grid whose every label bit follows the column or the row (4, 8, 16 and 64 points),
//   exp(a_m) is the product of a column weight and a row weight, so A / B is the ratio of the
//   one-dimensional sums over the columns (or rows) carrying 1 and 0. The same bounds hold with
//   the one-dimensional exponents, no larger in magnitude than the two-dimensional ones.
//
// In vector lanes (batchValues, soft_symbol_kernel.inc), several symbols at a time, the same
// arithmetic with two changes, both inside the bounds above:
// - QAM (separable grids by their lines, any other table of 2^bps points, the cross, point by
//   point with the exponents, largest exponent and group sums of the scalar path above): the
//   weights come from an exponential of our own, within 2^-47
//   relative (proven in the kernel) in place of the library's 2^-51, and 0 for exponents below
//   -708 (a weight under 2^-1021, at most 2^-121 of a group sum that passes the 2^-900 test).
//   Each sum then moves by at most 2^-47 + 2^-118 relative more, the ratio S1 / S0 by 2^-45.9
//   and its logarithm by as much: rho grows by 2^-45.9 and the band, 2 (rho + eta) + 2^-49, by
//   2^-44.9, covered by the kExpBand = 2^-43 (times the test widening) that the lanes add. The
//   band is formed as a |amax| + b, a few roundings away from the sum above (a relative 2^-50 of
//   the band, inside its 2^-49 slack). q is settled when the ratio times (1 - band) and times
//   (1 + band) reach the same number of thresholds (the saturated cases included: none reached,
//   or all fifteen).
// - PSK: the minima are taken over the double distances and only they are rounded. Let d_j be
//   the smallest double distance of a group (d_j >= 2^-900) and F = float(d_j (1 - band)) =
//   float(d_j (1 + band)). The rule's D_j lies between those two products, so float(D_j) = F.
//   Every other point of the group has d_m >= d_j, so D_m >= d_m (1 - band) >= d_j (1 - band)
//   (the products rounded, monotonic), and float(D_m) >= F. So F is the smallest of the rule's
//   float distances in the group, and min(10000, F) the rule's minimum. g and its band as above;
//   a symbol whose minima or values the bands do not settle goes to the scalar path whole.

namespace {

constexpr double kDistanceBand = 0x1p-50;
constexpr double kRatioBand = 0x1p-49;
constexpr float kNoMinimum = 10000.0f;
constexpr double kSmallestDistance = 0x1p-900;
constexpr double kSmallestSum = 0x1p-900;
constexpr double kLowestExponent = -11000.0;
constexpr double kLowestLargestExponent = -10000.0;
constexpr int kMaxQamPoints = 64;
// What the lanes' exponential adds to the ratio band (see above).
constexpr double kExpBand = 0x1p-43;

// pskSoftValue for a double g, without the extended-precision truncation: beyond +-7 the value
// saturates, and within, the conversion to int truncates toward zero as trunc does; a NaN gives -1
// as there.
std::int32_t pskValueOf(double g) {
  if (g >= 7.0) return 15;
  if (g <= -7.0) return -15;
  if (g > 0.0) return 2 * static_cast<std::int32_t>(g) + 1;
  if (g <= 0.0) return 2 * static_cast<std::int32_t>(g) - 1;
  return -1;
}

int quantised(double v) {
  const double cell = std::floor(v);
  return cell <= 0.0 ? 0 : cell >= 15.0 ? 15 : static_cast<int>(cell);
}

}  // namespace

SoftSymbolDemodulator::SoftSymbolDemodulator(const QamSoftRule& rule)
    : family_(Family::qam),
      bps_(std::clamp(rule.bitsPerSymbol, 1, 6)),
      size_(static_cast<int>(std::min<std::size_t>(rule.points.size(), kMaxQamPoints))),
      sigma_(rule.sigma),
      twoOverVariance_(rule.twoOverVariance),
      softScale_(rule.softScale) {
  std::copy_n(rule.points.begin(), size_, points_.begin());
  for (int m = 0; m < size_; ++m) {
    pointX_[m] = points_[m].x;
    pointY_[m] = points_[m].y;
  }
  const long double sigma = sigma_;
  weightFactor_ = static_cast<double>(-0.5L / sigma / sigma);
  cellsPerUnit_ = static_cast<double>(
      4.0L / (static_cast<long double>(twoOverVariance_) * static_cast<long double>(softScale_)));
  // Anything but a positive, finite sigma, twoOverVariance and scale leaves every symbol to the
  // rule; so does a table of other than 2^bps points.
  fast_ = std::isfinite(weightFactor_) && weightFactor_ < 0.0 && std::isfinite(cellsPerUnit_) &&
          cellsPerUnit_ > 0.0 && size_ == (1 << bps_);
  fillGroups();
  recogniseSeparableGrid();
  // The ratios A / B at which the rule's v reaches 1..15: exp((k - 8) tov s / 4), the exponent
  // exact in extended precision (tov s has at most 48 significant bits).
  const long double step =
      static_cast<long double>(twoOverVariance_) * static_cast<long double>(softScale_) / 4.0L;
  const long double farthest = 7.0L * step;
  thresholdReach_ = static_cast<double>(farthest) + 1261.0;
  vRounding_ = static_cast<double>(0x1p-54L * step);
  thresholdsUsable_ = fast_ && farthest <= 620.0L;
  for (int k = 1; k <= 15; ++k)
    thresholds_[static_cast<std::size_t>(k - 1)] = static_cast<double>(std::exp((k - 8) * step));
  thresholds_[15] = std::numeric_limits<double>::infinity();
}

void SoftSymbolDemodulator::fillGroups() {
  // Only tables of 2^bps points split evenly (the others leave every symbol to the rule).
  if (size_ != (1 << bps_)) return;
  for (int bit = 0; bit < bps_; ++bit) {
    int ones = 0;
    int zeros = 0;
    for (int m = 0; m < size_; ++m) {
      if (((m >> bit) & 1) != 0) {
        groupOne_[static_cast<std::size_t>(bit)][static_cast<std::size_t>(ones++)] =
            static_cast<std::uint8_t>(m);
      } else {
        groupZero_[static_cast<std::size_t>(bit)][static_cast<std::size_t>(zeros++)] =
            static_cast<std::uint8_t>(m);
      }
    }
  }
  groupsFilled_ = true;
}

void SoftSymbolDemodulator::recogniseSeparableGrid() {
  // Every point on its own cell of a full grid of at most 8 x 8, and every label bit constant
  // along the columns or along the rows.
  std::array<double, kMaxQamPoints> xs;
  std::array<double, kMaxQamPoints> ys;
  for (int m = 0; m < size_; ++m) {
    xs[m] = pointX_[m];
    ys[m] = pointY_[m];
  }
  std::sort(xs.begin(), xs.begin() + size_);
  std::sort(ys.begin(), ys.begin() + size_);
  columns_ = static_cast<int>(std::unique(xs.begin(), xs.begin() + size_) - xs.begin());
  rows_ = static_cast<int>(std::unique(ys.begin(), ys.begin() + size_) - ys.begin());
  if (columns_ > 8 || rows_ > 8 || columns_ * rows_ != size_) return;
  std::array<int, kMaxQamPoints> columnOf;
  std::array<int, kMaxQamPoints> rowOf;
  std::array<int, kMaxQamPoints> labelAt;
  labelAt.fill(-1);
  for (int m = 0; m < size_; ++m) {
    columnOf[m] =
        static_cast<int>(std::find(xs.begin(), xs.begin() + columns_, pointX_[m]) - xs.begin());
    rowOf[m] = static_cast<int>(std::find(ys.begin(), ys.begin() + rows_, pointY_[m]) - ys.begin());
    int& cell = labelAt[static_cast<std::size_t>(rowOf[m] * columns_ + columnOf[m])];
    if (cell >= 0) return;
    cell = m;
  }
  for (int i = 0; i < columns_; ++i)
    columnX_[i] = xs[i];
  for (int j = 0; j < rows_; ++j)
    rowY_[j] = ys[j];
  for (int bit = 0; bit < bps_; ++bit) {
    // The bit of the point at (column, row) as a function of the column alone, or of the row.
    bool byColumn = true;
    bool byRow = true;
    for (int m = 0; m < size_; ++m) {
      const int first = labelAt[static_cast<std::size_t>(rowOf[m] * columns_)];
      const int top = labelAt[static_cast<std::size_t>(columnOf[m])];
      if (((m ^ top) >> bit & 1) != 0) byColumn = false;
      if (((m ^ first) >> bit & 1) != 0) byRow = false;
    }
    if (!byColumn && !byRow) return;
    const auto b = static_cast<std::size_t>(bit);
    bitOfColumn_[b] = byColumn;
    const int lines = byColumn ? columns_ : rows_;
    int ones = 0;
    int zeros = 0;
    for (int line = 0; line < lines; ++line) {
      const int label = labelAt[static_cast<std::size_t>(byColumn ? line : line * columns_)];
      if ((label >> bit & 1) != 0) {
        lineOne_[b][static_cast<std::size_t>(ones++)] = static_cast<std::uint8_t>(line);
      } else {
        lineZero_[b][static_cast<std::size_t>(zeros++)] = static_cast<std::uint8_t>(line);
      }
    }
    // Both groups equally large, as every bit of these tables splits them.
    if (ones != zeros) return;
    lineCount_[b] = ones;
  }
  separable_ = true;
}

SoftSymbolDemodulator::SoftSymbolDemodulator(const PskSoftRule& rule)
    : family_(Family::psk),
      bps_(std::clamp(rule.bitsPerSymbol, 1, 8)),
      size_(static_cast<int>(std::min<std::size_t>(rule.points.size(), Channel::kMaxPoints))),
      sigma_(rule.sigma) {
  std::copy_n(rule.points.begin(), size_, points_.begin());
  for (int m = 0; m < size_; ++m) {
    pointX_[m] = points_[m].x;
    pointY_[m] = points_[m].y;
  }
  fillGroups();
  const long double sigma = sigma_;
  ratioFactor_ = static_cast<double>(0.5L / sigma / sigma);
  fast_ = std::isfinite(ratioFactor_);
}

void SoftSymbolDemodulator::widenUndecidedBandsForTesting(double factor) {
  widening_ = std::max(factor, 1.0);
  fillBatchParams();
}

void SoftSymbolDemodulator::useKernel(VectorKernel kernel) {
  kernel_ = resolveVectorKernel(kernel);
  const bpsk_noise::Kernels kernels = bpsk_noise::kernelsFor(kernel_);
  qamGrid_ = kernels.qamGrid;
  qamPoints_ = kernels.qamPoints;
  pskSoft_ = kernels.pskSoft;
  fillBatchParams();
}

void SoftSymbolDemodulator::fillBatchParams() {
  batchable_ = false;
  if (qamGrid_ == nullptr || !fast_ || !groupsFilled_) return;
  if (family_ == Family::psk) {
    pskParams_.points = size_;
    pskParams_.bits = bps_;
    const double band = std::min(kDistanceBand * widening_, 0.5);
    pskParams_.below = 1.0 - band;
    pskParams_.above = 1.0 + band;
    pskParams_.smallestDistance = kSmallestDistance;
    pskParams_.noMinimum = kNoMinimum;
    pskParams_.ratioFactor = ratioFactor_;
    pskParams_.ratioBand = std::min(kRatioBand * widening_, 0.5);
    batchable_ = true;
    return;
  }
  if (!thresholdsUsable_) return;
  bpsk_noise::RatioQuantiser ratio{};
  std::copy_n(thresholds_.begin(), 15, ratio.thresholds);
  // ratioBand(largest) with the exponential's share, as a |largest| + b.
  ratio.bandPerLargest = 0x1p-43 * widening_;
  ratio.bandConstant =
      2.0 * ((0x1p-46 * thresholdReach_ + 0x1p-42) * widening_ + 0x1p-52 + vRounding_) + 0x1p-49 +
      kExpBand * widening_;
  ratio.lowestLargest = kLowestLargestExponent;
  ratio.smallestSum = kSmallestSum;
  batchable_ = true;
  if (!separable_) {
    pointParams_.points = size_;
    pointParams_.values = bps_;
    pointParams_.weightFactor = weightFactor_;
    pointParams_.ratio = ratio;
    return;
  }
  bpsk_noise::QamGridParams& p = gridParams_;
  p.columns = columns_;
  p.rows = rows_;
  std::copy(columnX_.begin(), columnX_.end(), p.columnX);
  std::copy(rowY_.begin(), rowY_.end(), p.rowY);
  p.weightFactor = weightFactor_;
  p.values = bps_;
  for (int k = 0; k < bps_; ++k) {
    const auto bit = static_cast<std::size_t>(bps_ - 1 - k);
    p.byColumn[k] = bitOfColumn_[bit] ? 1 : 0;
    std::uint8_t lines = 0;
    for (int i = 0; i < lineCount_[bit]; ++i)
      lines = static_cast<std::uint8_t>(lines | 1u << lineOne_[bit][static_cast<std::size_t>(i)]);
    p.oneLines[k] = lines;
  }
  p.ratio = ratio;
}

void SoftSymbolDemodulator::batchValues(const float* rx, const float* ry, std::size_t count,
                                        std::int8_t* values, std::uint8_t* undecided) const {
  if (family_ == Family::psk) {
    bpsk_noise::PskSoftParams params = pskParams_;
    params.pointX = pointX_.data();
    params.pointY = pointY_.data();
    pskSoft_(rx, ry, values, undecided, count, params);
  } else if (separable_) {
    qamGrid_(rx, ry, values, undecided, count, gridParams_);
  } else {
    // The tables' addresses are taken here: the demodulator may have moved since its set-up.
    bpsk_noise::QamPointParams params = pointParams_;
    params.pointX = pointX_.data();
    params.pointY = pointY_.data();
    params.groupOne = groupOne_.data();
    params.groupZero = groupZero_.data();
    qamPoints_(rx, ry, values, undecided, count, params);
  }
}

QamSoftRule SoftSymbolDemodulator::qamRule() const {
  return {std::span(points_).first(static_cast<std::size_t>(size_)), bps_, sigma_, twoOverVariance_,
          softScale_};
}

PskSoftRule SoftSymbolDemodulator::pskRule() const {
  return {std::span(points_).first(static_cast<std::size_t>(size_)), bps_, sigma_};
}

void SoftSymbolDemodulator::exactValues(float rx, float ry, std::span<std::int32_t> out) const {
  if (family_ == Family::qam) {
    qamSoftValues(qamRule(), rx, ry, out);
  } else {
    pskSoftValues(pskRule(), rx, ry, out);
  }
}

void SoftSymbolDemodulator::values(float rx, float ry, std::span<std::int32_t> out) {
  if (family_ == Family::qam) {
    qamValues(rx, ry, out);
  } else {
    pskValues(rx, ry, out);
  }
}

void SoftSymbolDemodulator::pskValues(float rx, float ry, std::span<std::int32_t> out) {
  std::array<float, Channel::kMaxPoints> distances;
  const double x = rx;
  const double y = ry;
  const double band = std::min(kDistanceBand * widening_, 0.5);
  const double below = 1.0 - band;
  const double above = 1.0 + band;
  for (int m = 0; m < size_; ++m) {
    const double dx = pointX_[m] - x;
    const double dy = pointY_[m] - y;
    const double d = dx * dx + dy * dy;
    const float low = static_cast<float>(d * below);
    const float high = static_cast<float>(d * above);
    if (low == high && d >= kSmallestDistance) [[likely]] {
      distances[m] = low;
    } else {
      ++counts_.distances;
      distances[m] = pskSquaredDistance(points_[m], rx, ry);
    }
  }
  std::array<float, 8> zeros;
  std::array<float, 8> ones;
  if (groupsFilled_) {
    // The rule's minima: starting at 10000 and replaced by every smaller distance, each is the
    // smallest of 10000 and the group's distances (none is a NaN).
    const int half = size_ / 2;
    for (int bit = 0; bit < bps_; ++bit) {
      const std::uint8_t* withOne = groupOne_[static_cast<std::size_t>(bit)].data();
      const std::uint8_t* withZero = groupZero_[static_cast<std::size_t>(bit)].data();
      float one = kNoMinimum;
      float zero = kNoMinimum;
      for (int i = 0; i < half; ++i) {
        one = std::min(one, distances[withOne[i]]);
        zero = std::min(zero, distances[withZero[i]]);
      }
      ones[static_cast<std::size_t>(bit)] = one;
      zeros[static_cast<std::size_t>(bit)] = zero;
    }
  } else {
    pskMinima(pskRule(), distances.data(), zeros.data(), ones.data());
  }
  const double ratioBand = std::min(kRatioBand * widening_, 0.5);
  const std::size_t count = std::min(out.size(), static_cast<std::size_t>(bps_));
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t b = static_cast<std::size_t>(bps_ - 1) - k;
    // g in double and its band (see above); the rule's g when the band holds a step.
    const double g = (static_cast<double>(zeros[b]) - static_cast<double>(ones[b])) * ratioFactor_;
    const double reach = std::fabs(g) * ratioBand;
    const std::int32_t value = pskValueOf(g - reach);
    if (value == pskValueOf(g + reach) && fast_) [[likely]] {
      out[k] = value;
    } else {
      ++counts_.ratios;
      out[k] = pskSoftValue(pskLikelihoodRatio(zeros[b], ones[b], sigma_));
    }
  }
}

void SoftSymbolDemodulator::qamValues(float rx, float ry, std::span<std::int32_t> out) {
  if (!fast_) {
    ++counts_.symbols;
    qamSoftValues(qamRule(), rx, ry, out);
    return;
  }
  if (separable_ && separableValues(rx, ry, out)) return;
  std::array<double, kMaxQamPoints> exponents;
  std::array<double, kMaxQamPoints> weights;
  const double x = rx;
  const double y = ry;
  double largest = -std::numeric_limits<double>::infinity();
  for (int m = 0; m < size_; ++m) {
    const double dx = pointX_[m] - x;
    const double dy = pointY_[m] - y;
    const double a = (dx * dx + dy * dy) * weightFactor_;
    exponents[m] = a;
    largest = std::max(largest, a);
  }
  // Far below every point: the rule's weights may underflow.
  if (!(largest >= kLowestLargestExponent)) {
    ++counts_.symbols;
    qamSoftValues(qamRule(), rx, ry, out);
    return;
  }
  for (int m = 0; m < size_; ++m)
    weights[m] = std::exp(exponents[m] - largest);
  const double band = ratioBand(largest);
  const bool byThresholds = thresholdsUsable_ && band <= 0.25;
  const std::size_t count = std::min(out.size(), static_cast<std::size_t>(bps_));
  const int half = size_ / 2;
  for (std::size_t k = 0; k < count; ++k) {
    const int bit = bps_ - 1 - static_cast<int>(k);
    const std::uint8_t* withOne = groupOne_[static_cast<std::size_t>(bit)].data();
    const std::uint8_t* withZero = groupZero_[static_cast<std::size_t>(bit)].data();
    double ones = 0.0;
    double zeros = 0.0;
    for (int i = 0; i < half; ++i) {
      ones += weights[withOne[i]];
      zeros += weights[withZero[i]];
    }
    int value = 0;
    bool settled = false;
    if (byThresholds) {
      settled = cellOfRatio(ones, zeros, band, value);
    } else if (ones >= kSmallestSum && zeros >= kSmallestSum) {
      // Both sums at least 2^-900 keep each group's largest exponent within 630 of the largest.
      const double groupLargest = std::fabs(largest) + 630.0;
      settled =
          quantisedByLog(std::log(ones / zeros), 0.0, largest, groupLargest, groupLargest, value);
    }
    if (!settled) settled = degenerateBit(exponents, bit, largest, value);
    if (!settled) [[unlikely]] {
      ++counts_.symbols;
      qamSoftValues(qamRule(), rx, ry, out);
      return;
    }
    out[k] = value;
  }
}

bool SoftSymbolDemodulator::separableValues(float rx, float ry, std::span<std::int32_t> out) const {
  // On a full grid whose every label bit follows the column or the row, A / B is the ratio of
  // one-dimensional sums: the weights factor into a column part and a row part, and the other
  // part is common to both groups. The exponents are those of the columns and rows alone, no
  // larger in magnitude than the two-dimensional ones they sum to, so the bound above holds with
  // the two-dimensional largest exponent (the sum of the two largest).
  std::array<double, 8> columnExponents;
  std::array<double, 8> rowExponents;
  std::array<double, 8> columnWeights;
  std::array<double, 8> rowWeights;
  const double x = rx;
  const double y = ry;
  double largestColumn = -std::numeric_limits<double>::infinity();
  double largestRow = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < columns_; ++i) {
    const double dx = columnX_[i] - x;
    columnExponents[i] = (dx * dx) * weightFactor_;
    largestColumn = std::max(largestColumn, columnExponents[i]);
  }
  for (int j = 0; j < rows_; ++j) {
    const double dy = rowY_[j] - y;
    rowExponents[j] = (dy * dy) * weightFactor_;
    largestRow = std::max(largestRow, rowExponents[j]);
  }
  const double largest = largestColumn + largestRow;
  if (!(largest >= kLowestLargestExponent) || !thresholdsUsable_) return false;
  for (int i = 0; i < columns_; ++i)
    columnWeights[i] = std::exp(columnExponents[i] - largestColumn);
  for (int j = 0; j < rows_; ++j)
    rowWeights[j] = std::exp(rowExponents[j] - largestRow);
  const double band = ratioBand(largest);
  if (!(band <= 0.25)) return false;
  const std::size_t count = std::min(out.size(), static_cast<std::size_t>(bps_));
  for (std::size_t k = 0; k < count; ++k) {
    const auto bit = static_cast<std::size_t>(bps_ - 1 - static_cast<int>(k));
    const double* weights = bitOfColumn_[bit] ? columnWeights.data() : rowWeights.data();
    double ones = 0.0;
    double zeros = 0.0;
    for (int i = 0; i < lineCount_[bit]; ++i) {
      ones += weights[lineOne_[bit][static_cast<std::size_t>(i)]];
      zeros += weights[lineZero_[bit][static_cast<std::size_t>(i)]];
    }
    int value = 0;
    if (!cellOfRatio(ones, zeros, band, value)) return false;
    out[k] = value;
  }
  return true;
}

double SoftSymbolDemodulator::ratioBand(double largest) const {
  // The relative band of the ratio against the thresholds (see above); above 1/4 (a widening for
  // tests, or exponents beyond any real symbol) the thresholds are not used.
  return 2.0 * ((0x1p-46 * (4.0 * std::fabs(largest) + thresholdReach_) + 0x1p-42) * widening_ +
                0x1p-52 + vRounding_) +
         0x1p-49;
}

bool SoftSymbolDemodulator::cellOfRatio(double ones, double zeros, double band, int& value) const {
  if (!(ones >= kSmallestSum && zeros >= kSmallestSum)) return false;
  // The saturated values first, by products in place of the ratio (their roundings are as small
  // as the division's and within the band's slack): below the first threshold for certain, or
  // at or above the last.
  if (ones * (1.0 + band) < thresholds_[0] * zeros) {
    value = -15;
    return true;
  }
  if (ones * (1.0 - band) >= thresholds_[14] * zeros) {
    value = 15;
    return true;
  }
  // q is the number of thresholds the rule's ratio reaches. The ratio (finite: at most 2^906)
  // possibly reaches those at or below ratio (1 + band), the first `possible` (a binary search
  // over the rising thresholds, the last entry infinite); it certainly reaches all of them when
  // ratio (1 - band) reaches the last one.
  const double ratio = ones / zeros;
  const double high = ratio * (1.0 + band);
  std::size_t possible = 0;
  for (std::size_t half = 8; half > 0; half /= 2)
    possible += thresholds_[possible + half - 1] <= high ? half : 0;
  value = 2 * static_cast<int>(possible) - 15;
  return possible == 0 || ratio * (1.0 - band) >= thresholds_[possible - 1];
}

bool SoftSymbolDemodulator::quantisedByLog(double l, double spread, double largest,
                                           double largestOne, double largestZero,
                                           int& value) const {
  const double radius = spread + (0x1p-46 * (2.0 * std::fabs(largest) + std::fabs(largestOne) +
                                             std::fabs(largestZero) + std::fabs(l)) +
                                  0x1p-42) *
                                     widening_;
  const double v = l * cellsPerUnit_ + 8.0;
  const double reach =
      radius * cellsPerUnit_ * (1.0 + 0x1p-40) + 0x1p-49 * (std::fabs(v) + 8.0) * widening_;
  const int q = quantised(v - reach);
  value = 2 * q - 15;
  return q == quantised(v + reach);
}

bool SoftSymbolDemodulator::degenerateBit(const std::array<double, kMaxQamPoints>& exponents,
                                          int bit, double largest, int& value) const {
  // A group far below the other (or thresholds out of the double range): L from the groups'
  // largest exponents within ln M, or from the sums relative to each group's own largest.
  double largestOne = -std::numeric_limits<double>::infinity();
  double largestZero = -std::numeric_limits<double>::infinity();
  for (int m = 0; m < size_; ++m) {
    if (((m >> bit) & 1) != 0) {
      largestOne = std::max(largestOne, exponents[m]);
    } else {
      largestZero = std::max(largestZero, exponents[m]);
    }
  }
  if (!(largestOne >= kLowestExponent && largestZero >= kLowestExponent)) return false;
  const double spread = std::log(static_cast<double>(size_)) + 0x1p-20;
  return quantisedByLog(largestOne - largestZero, spread, largest, largestOne, largestZero, value);
}

}  // namespace tsim
