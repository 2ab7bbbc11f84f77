#include "channel/symbol_hard_noise.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tsim {

// Why a decision taken on the fast path equals the rule's.
//
// The received point. gs is the kernel's g sigma, within 2^-27.5 |gs| (1 + 2^-20) of the
// extended-precision product G = g1 sigma for s in [2^-22, 1 - 2^-20] (bpsk_soft_noise.cpp derives
// the bound; it is relative, so it holds for any sigma that neither underflows nor overflows,
// which [2^-20, 64] keeps far away). The rule forms Y = G + x in extended precision (one rounding,
// 2^-64 |Y|) and rx = float(Y) (2^-24 |Y|, or 2^-150 absolute below the normal range); the fast
// path forms c = gs + x in double (2^-53 |c|). So
//   |rx - c| <= 2^-27.4 |gs| + 2^-23.9 |c| + 2^-140 < delta = 2^-27 |gs| + 2^-23.5 |c| + 2^-100,
// and the same for ry: the received point lies in the box of half-widths (deltaX, deltaY) around
// (cx, cy).
//
// The single-precision best. Let p be a point and every other point q satisfy d_q >= d_p
// (1 + 2^-22) in exact arithmetic, with d_p < 50000. The rule's d (differences of floats, exact in
// extended precision unless the two are 2^40 apart, then a square each and a sum) is within
// 2^-61 relative of the exact one. Before p, best is 100000 or float(d_q) >= d_q (1 - 2^-24)
// > d_p (1 + 2^-61), so p is taken; then best <= d_p (1 + 2^-24 + 2^-61) and no later q, with
// computed d_q >= d_q (1 - 2^-61), is below it. So the decision is p whatever the table order.
//
// Grid (coordinates x0 + i hx, y0 + j hy). For the point p nearest per coordinate and any other
// grid point q, d_q - d_p is a sum over the coordinates where they differ of
// (p - q)(2 r - p - q), each at least 2 h times the distance of r to the boundary p +- h / 2 on
// q's side. So when the box keeps a distance of at least 2^-23 Dmax / h (Dmax an upper bound of
// d_p over the box) from each boundary that p's cell has, d_q >= d_p (1 + 2^-22) for every q:
// the decision is p. Missing cells (the cross's corners) and Dmax >= 50000 take the exact path.
//
// Circle (M points e_j = (cos, sin)(2 pi j / M) rounded to single precision as p_j, |p_j - e_j|
// <= eps, measured from the table). For r at angle theta and radius rho, the exact-circle gap
// |r - e_j|^2 - |r - e_k|^2 = 2 rho (cos(theta - phi_k) - cos(theta - phi_j)) is at least
// 4 rho sin(pi / M) sin(beta) for every j != k, k the sector of theta and beta = pi / M -
// |theta - phi_k| its angular distance to the sector's edge (cos a - cos b = 2 sin((a + b) / 2)
// sin((b - a) / 2), with b >= 2 pi / M - a for every other point and cos falling on [0, pi]).
// d_j - d_k is linear in r: moving r by |D| <= deltaX + deltaY changes it by at most
// 2 |D| |p_j - p_k| <= 4 |D| (1 + eps); replacing e by p changes it by at most
// 4 eps (rho + |D|) + 2 (2 eps + eps^2). The decision is k when 4 rho sin(pi / M) sin(beta) is
// above the sum of these and 2^-21 Dmax, Dmax = (rho + |D| + 1 + eps)^2 < 50000. rho, theta (atan2)
// and beta carry a few double roundings; rho is taken 2^-40 smaller, beta 2^-40 smaller and
// sin(beta) >= 2 beta / pi on [0, pi / 2], sin(pi / M) 2^-40 smaller; where rho bounds from
// above, it is taken 2^-40 larger.

namespace {

constexpr double kSmallestSigma = 0x1p-20;
constexpr double kLargestSigma = 64.0;
constexpr double kLargestDistance = 50000.0;
constexpr double kSampleError = 0x1p-27;
constexpr double kRoundingError = 0x1.6a09e667f3bcdp-24;  // 2^-23.5
constexpr double kTinyError = 0x1p-100;
constexpr double kSlack = 0x1p-40;

}  // namespace

SymbolHardNoise::SymbolHardNoise(std::span<const ConstellationPoint> points, int bitsPerSymbol,
                                 Shape shape, Kernel kernel)
    : kernel_(resolveVectorKernel(kernel)),
      shape_(shape),
      bps_(std::clamp(bitsPerSymbol, 1, 8)),
      size_(1 << bps_),
      points_{},
      samples_(bpsk_noise::kernelsFor(kernel_).samples),
      pairs_(kernel_),
      sampleX_(PolarPairQueue::capacity()),
      sampleY_(PolarPairQueue::capacity()),
      outsideX_(PolarPairQueue::capacity()),
      outsideY_(PolarPairQueue::capacity()) {
  const std::size_t count = std::min(points.size(), static_cast<std::size_t>(size_));
  std::copy_n(points.begin(), count, points_.begin());
  if (count == static_cast<std::size_t>(size_)) {
    if (shape_ == Shape::grid) {
      recogniseGrid();
    } else {
      recogniseCircle();
    }
  }
}

void SymbolHardNoise::recogniseGrid() {
  // The distinct coordinates must be evenly spaced; every point then has its own cell.
  std::array<double, kMaxPoints> xs;
  std::array<double, kMaxPoints> ys;
  for (int m = 0; m < size_; ++m) {
    xs[m] = points_[m].x;
    ys[m] = points_[m].y;
  }
  auto axis = [&](std::array<double, kMaxPoints>& v, double& origin, double& step, int& count) {
    std::sort(v.begin(), v.begin() + size_);
    const auto end = std::unique(v.begin(), v.begin() + size_);
    count = static_cast<int>(end - v.begin());
    origin = v[0];
    step = count > 1 ? v[1] - v[0] : 1.0;
    for (int i = 1; i < count; ++i) {
      if (v[i] != origin + i * step) return false;
    }
    return std::isfinite(origin) && std::isfinite(step) && step > 0;
  };
  if (!axis(xs, x0_, hx_, columns_) || !axis(ys, y0_, hy_, rows_)) return;
  if (columns_ * rows_ > kMaxPoints) return;
  cellLabel_.fill(-1);
  for (int m = 0; m < size_; ++m) {
    const int i = static_cast<int>(std::lround((points_[m].x - x0_) / hx_));
    const int j = static_cast<int>(std::lround((points_[m].y - y0_) / hy_));
    std::int16_t& cell = cellLabel_[static_cast<std::size_t>(j * columns_ + i)];
    if (cell >= 0) return;  // two labels on one point
    cell = static_cast<std::int16_t>(m);
  }
  shapeRecognised_ = true;
}

void SymbolHardNoise::recogniseCircle() {
  // Each point must sit within a small distance of its own place 2 pi j / M on the unit circle.
  const long double step = 2.0L * std::numbers::pi_v<long double> / size_;
  angleLabel_.fill(-1);
  long double worst = 0;
  for (int m = 0; m < size_; ++m) {
    const ConstellationPoint p = points_[m];
    const long double angle = std::atan2(static_cast<long double>(p.y), p.x);
    const long long j = ((std::llround(angle / step) % size_) + size_) % size_;
    const long double exactX = std::cos(step * j);
    const long double exactY = std::sin(step * j);
    const long double error = std::hypot(exactX - p.x, exactY - p.y);
    std::int16_t& label = angleLabel_[static_cast<std::size_t>(j)];
    if (label >= 0 || !(error < 0x1p-20L)) return;
    label = static_cast<std::int16_t>(m);
    worst = std::max(worst, error);
  }
  pointError_ = static_cast<double>(worst) * (1.0 + kSlack) + 0x1p-60;
  sinHalfStep_ = std::sin(std::numbers::pi / size_) * (1.0 - kSlack);
  shapeRecognised_ = true;
}

void SymbolHardNoise::widenUndecidedBandsForTesting(double factor) {
  widening_ = std::max(factor, 1.0);
}

SymbolHardNoise::FallbackCounts SymbolHardNoise::fallbackCounts() const {
  if (mode_ != Mode::fast) return {0, decisionFallbacks_};
  return {pairs_.acceptanceFallbacks(), decisionFallbacks_};
}

void SymbolHardNoise::reset(const UniformGenerator& seeded, float sigma) {
  straight_ = seeded;
  sigma_ = sigma;
  decisionFallbacks_ = 0;
  const bool sigmaInRange = sigma >= kSmallestSigma && sigma <= kLargestSigma;  // false for NaN
  if (!shapeRecognised_ || !sigmaInRange || !PolarPairQueue::runsInLanes(seeded)) {
    mode_ = Mode::exact;
    return;
  }
  mode_ = Mode::fast;
  pairs_.reset(seeded, widening_);
  params_.sigma = sigma;
  params_.smallestS = std::min(0x1p-22 * widening_, 1.0);
  params_.largestS = std::max(1.0 - 0x1p-20 * widening_, 0.0);
}

void SymbolHardNoise::restart(const UniformGenerator& state) {
  reset(state, sigma_);
}

void SymbolHardNoise::refill() {
  pairs_.refill();
  const std::size_t count = pairs_.waiting();
  samples_(pairs_.firstWords(), pairs_.secondWords(), sampleX_.data(), outsideX_.data(), count,
           params_);
  samples_(pairs_.yFirstWords(), pairs_.ySecondWords(), sampleY_.data(), outsideY_.data(), count,
           params_);
}

int SymbolHardNoise::exactDecision(int label, long double g1, long double g2) const {
  const ConstellationPoint sent = points_[static_cast<std::size_t>(label)];
  const long double sigma = sigma_;
  const float rx = static_cast<float>(g1 * sigma + sent.x);
  const float ry = static_cast<float>(g2 * sigma + sent.y);
  return nearestPointLabel(std::span(points_).first(static_cast<std::size_t>(size_)), rx, ry,
                           label);
}

int SymbolHardNoise::gridDecision(double cx, double cy, double deltaX, double deltaY) const {
  const double u = std::floor((cx - x0_) / hx_ + 0.5);
  const double v = std::floor((cy - y0_) / hy_ + 0.5);
  const double i = std::clamp(u, 0.0, static_cast<double>(columns_ - 1));
  const double j = std::clamp(v, 0.0, static_cast<double>(rows_ - 1));
  const int label =
      cellLabel_[static_cast<std::size_t>(static_cast<int>(j) * columns_ + static_cast<int>(i))];
  if (label < 0) return -1;
  const double px = x0_ + i * hx_;
  const double py = y0_ + j * hy_;
  const double ex = std::fabs(cx - px) + deltaX;
  const double ey = std::fabs(cy - py) + deltaY;
  const double farthest = (ex * ex + ey * ey) * (1.0 + kSlack);
  if (!(farthest < kLargestDistance)) return -1;
  const double best = 0x1p-23 * farthest * widening_;
  // Distances of the box to the cell's edges, wherever a neighbour lies beyond them.
  const double needX = deltaX + best / hx_;
  const double needY = deltaY + best / hy_;
  if (i > 0 && !(cx - (px - 0.5 * hx_) > needX)) return -1;
  if (i < columns_ - 1 && !((px + 0.5 * hx_) - cx > needX)) return -1;
  if (j > 0 && !(cy - (py - 0.5 * hy_) > needY)) return -1;
  if (j < rows_ - 1 && !((py + 0.5 * hy_) - cy > needY)) return -1;
  return label;
}

int SymbolHardNoise::circleDecision(double cx, double cy, double deltaX, double deltaY) const {
  const double step = 2.0 * std::numbers::pi / size_;
  const double theta = std::atan2(cy, cx);
  const double sector = std::nearbyint(theta / step);
  const double beta = 0.5 * step - std::fabs(theta - sector * step) - kSlack;
  const double radius = std::sqrt(cx * cx + cy * cy);
  const double rho = radius * (1.0 - kSlack);
  const double rhoUpper = radius * (1.0 + kSlack);
  if (!(beta > 0.0) || !(rho > 0.0)) return -1;
  const double eps = pointError_;
  const double shift = deltaX + deltaY;
  const double reach = rhoUpper + shift + 1.0 + eps;
  const double farthest = reach * reach * (1.0 + kSlack);
  if (!(farthest < kLargestDistance)) return -1;
  const double gap = 4.0 * rho * sinHalfStep_ * (beta * (2.0 / std::numbers::pi));
  const double need = (4.0 * shift * (1.0 + eps) + 4.0 * eps * (rhoUpper + shift + 1.0) + 2.0 * eps * eps +
                       0x1p-21 * farthest * widening_) *
                          (1.0 + kSlack) +
                      0x1p-60;
  if (!(gap > need)) return -1;
  const long long j = ((static_cast<long long>(sector) % size_) + size_) % size_;
  return angleLabel_[static_cast<std::size_t>(j)];
}

int SymbolHardNoise::fastDecision(std::size_t index, int label) const {
  if ((outsideX_[index] | outsideY_[index]) != 0) return -1;
  const ConstellationPoint sent = points_[static_cast<std::size_t>(label)];
  const double gx = sampleX_[index];
  const double gy = sampleY_[index];
  const double cx = gx + static_cast<double>(sent.x);
  const double cy = gy + static_cast<double>(sent.y);
  const double deltaX =
      (kSampleError * std::fabs(gx) + kRoundingError * std::fabs(cx) + kTinyError) * widening_;
  const double deltaY =
      (kSampleError * std::fabs(gy) + kRoundingError * std::fabs(cy) + kTinyError) * widening_;
  return shape_ == Shape::grid ? gridDecision(cx, cy, deltaX, deltaY)
                               : circleDecision(cx, cy, deltaX, deltaY);
}

template <class Writer>
void SymbolHardNoise::transmitWith(std::span<const std::uint8_t> bits, Writer write) {
  const std::size_t count = bits.size();
  if (mode_ == Mode::unset || count == 0) return;
  const std::size_t bps = static_cast<std::size_t>(bps_);
  std::size_t read = 0;
  while (read < count) {
    int label = 0;
    const std::size_t first = read;
    for (std::size_t i = 0; i < bps; ++i) {
      label <<= 1;
      if (read < count) {
        label += bits[read] != 0 ? 1 : 0;
        ++read;
      }
    }
    int decision;
    if (mode_ == Mode::exact) {
      const long double g1 = gaussian(straight_);
      const long double g2 = gaussian(straight_);
      decision = exactDecision(label, g1, g2);
    } else {
      if (pairs_.waiting() == 0) refill();
      const std::size_t index = pairs_.head();
      decision = fastDecision(index, label);
      if (decision < 0) [[unlikely]] {
        ++decisionFallbacks_;
        decision = exactDecision(label, pairs_.exactX(index), pairs_.exactY(index));
      }
      pairs_.consume(1);
    }
    write(first, read - first, decision);
  }
}

void SymbolHardNoise::transmit(std::span<const std::uint8_t> bits, std::span<std::uint64_t> words,
                               unsigned slice) {
  const std::size_t written = slice < 64 ? std::min(bits.size(), words.size()) : 0;
  const unsigned shift = slice % 64;
  const std::uint64_t keep = ~(std::uint64_t{1} << shift);
  const int top = bps_ - 1;
  transmitWith(bits, [&](std::size_t first, std::size_t size, int decision) {
    const std::size_t end = std::min(first + size, written);
    for (std::size_t i = first; i < end; ++i) {
      const auto bit = static_cast<std::uint64_t>((decision >> (top - (i - first))) & 1);
      words[i] = (words[i] & keep) | (bit << shift);
    }
  });
}

void SymbolHardNoise::transmit(std::span<const std::uint8_t> bits,
                               std::span<std::uint8_t> decisions) {
  const std::size_t written = std::min(bits.size(), decisions.size());
  const int top = bps_ - 1;
  transmitWith(bits, [&](std::size_t first, std::size_t size, int decision) {
    const std::size_t end = std::min(first + size, written);
    for (std::size_t i = first; i < end; ++i)
      decisions[i] = static_cast<std::uint8_t>((decision >> (top - (i - first))) & 1);
  });
}

UniformGenerator SymbolHardNoise::generatorState() const {
  if (mode_ != Mode::fast) return straight_;
  return pairs_.generatorState();
}

}  // namespace tsim
