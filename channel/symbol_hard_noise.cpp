#include "channel/symbol_hard_noise.h"

#include <algorithm>
#include <cmath>
#include <limits>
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
// The differences to the edges, the edges themselves and the bound's products carry a few double
// roundings (2^-52 relative each), far inside the slack delta keeps over the bound above.
//
// Circle (M points e_j = (cos, sin)(2 pi j / M) rounded to single precision as p_j, |p_j - e_j|
// <= eps, measured from the table). For r at angle theta and radius rho, the exact-circle gap
// |r - e_j|^2 - |r - e_k|^2 = 2 rho (cos(theta - phi_k) - cos(theta - phi_j)) is at least
// 4 rho sin(pi / M) sin(beta) for every j != k, k the sector of theta and beta = pi / M -
// |theta - phi_k| its angular distance to the sector's edge (cos a - cos b = 2 sin((a + b) / 2)
// sin((b - a) / 2), with b >= 2 pi / M - a for every other point and cos falling on [0, pi]); and
// rho sin(beta) is the distance of r to the nearer edge line, a cross product with the edge's
// direction (positive on both edges exactly when r lies inside the sector). d_j - d_k is linear in
// r: moving r by |D| <= deltaX + deltaY changes it by at most 2 |D| |p_j - p_k| <= 4 |D| (1 + eps);
// replacing e by p changes it by at most 4 eps (rho + |D|) + 2 (2 eps + eps^2). The decision is k
// when 4 sin(pi / M) times the edge distance is above the sum of these and 2^-22 Dmax, Dmax =
// (rho + |D| + 1 + eps)^2 < 50000. rho is bounded by |cx| + |cy|; the edge directions (rounded
// to double) and the cross products are within 2^-51 rho, covered by a term 2^-48 rho; every
// factor carries 2^-40 of slack. The sector itself is only guessed from an approximate angle: a
// wrong guess has a negative edge distance and goes to the exact path.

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
      grid_(bpsk_noise::kernelsFor(kernel_).grid),
      circle_(bpsk_noise::kernelsFor(kernel_).circle),
      pairs_(kernel_),
      sampleX_(PolarPairQueue::capacity()),
      sampleY_(PolarPairQueue::capacity()),
      outsideX_(PolarPairQueue::capacity()),
      outsideY_(PolarPairQueue::capacity()),
      labels_(PolarPairQueue::capacity()),
      decisions_(PolarPairQueue::capacity()),
      sentX_(PolarPairQueue::capacity()),
      sentY_(PolarPairQueue::capacity()),
      cells_(PolarPairQueue::capacity()) {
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
  inverseHx_ = 1.0 / hx_;
  inverseHy_ = 1.0 / hy_;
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
  for (int j = 0; j <= size_; ++j) {
    const long double edge = step * (j - 0.5L);
    edgeCos_[static_cast<std::size_t>(j)] = static_cast<double>(std::cos(edge));
    edgeSin_[static_cast<std::size_t>(j)] = static_cast<double>(std::sin(edge));
  }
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
  const bpsk_noise::SampleRange range = bpsk_noise::provenSampleRange(widening_);
  params_.smallestS = range.smallestS;
  params_.largestS = range.largestS;
  gridParams_ = {x0_,
                 hx_,
                 inverseHx_,
                 static_cast<double>(columns_),
                 y0_,
                 hy_,
                 inverseHy_,
                 static_cast<double>(rows_),
                 kSampleError,
                 kRoundingError,
                 kTinyError,
                 widening_,
                 1.0 + kSlack,
                 0x1p-23 * widening_ * (1.0 + kSlack),
                 kLargestDistance};
  const double eps = pointError_;
  circleParams_ = {static_cast<double>(size_),
                   size_ - 1,
                   size_ / (2.0 * std::numbers::pi),
                   edgeCos_.data(),
                   edgeSin_.data(),
                   kSampleError,
                   kRoundingError,
                   kTinyError,
                   widening_,
                   1.0 + kSlack,
                   4.0 * sinHalfStep_,
                   4.0 * (1.0 + eps),
                   4.0 * eps,
                   2.0 * eps * eps + 0x1p-60,
                   1.0 + eps,
                   0x1p-22 * widening_,
                   4.0 * sinHalfStep_ * 0x1p-48,
                   kLargestDistance};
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

void SymbolHardNoise::decideGridChunk(std::size_t head, std::size_t count) {
  // The slicing runs in vector lanes; the table look-up of the cell's label after it.
  for (std::size_t k = 0; k < count; ++k) {
    const ConstellationPoint sent = points_[static_cast<std::size_t>(labels_[k])];
    sentX_[k] = sent.x;
    sentY_[k] = sent.y;
  }
  grid_(sampleX_.data() + head, sampleY_.data() + head, sentX_.data(), sentY_.data(), cells_.data(),
        count, gridParams_);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t index = head + k;
    const std::int32_t cell = cells_[k];
    const int label = cell >= 0 ? cellLabel_[static_cast<std::size_t>(cell)] : -1;
    decisions_[k] =
        static_cast<std::int16_t>((outsideX_[index] | outsideY_[index]) != 0 ? -1 : label);
  }
}

void SymbolHardNoise::decideCircleChunk(std::size_t head, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    const ConstellationPoint sent = points_[static_cast<std::size_t>(labels_[k])];
    sentX_[k] = sent.x;
    sentY_[k] = sent.y;
  }
  circle_(sampleX_.data() + head, sampleY_.data() + head, sentX_.data(), sentY_.data(),
          cells_.data(), count, circleParams_);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t index = head + k;
    const std::int32_t sector = cells_[k];
    const int label = sector >= 0 ? angleLabel_[static_cast<std::size_t>(sector)] : -1;
    decisions_[k] =
        static_cast<std::int16_t>((outsideX_[index] | outsideY_[index]) != 0 ? -1 : label);
  }
}

template <class Writer>
void SymbolHardNoise::transmitWith(std::span<const std::uint8_t> bits, Writer write) {
  const std::size_t count = bits.size();
  if (mode_ == Mode::unset || count == 0) return;
  const std::size_t bps = static_cast<std::size_t>(bps_);
  const std::size_t symbols = (count + bps - 1) / bps;
  auto labelAt = [&](std::size_t symbol) {
    int label = 0;
    for (std::size_t i = symbol * bps; i < symbol * bps + bps; ++i)
      label = (label << 1) | (i < count && bits[i] != 0 ? 1 : 0);
    return label;
  };
  auto written = [&](std::size_t symbol) { return std::min(bps, count - symbol * bps); };
  if (mode_ == Mode::exact) {
    for (std::size_t symbol = 0; symbol < symbols; ++symbol) {
      const long double g1 = gaussian(straight_);
      const long double g2 = gaussian(straight_);
      write(symbol * bps, written(symbol), exactDecision(labelAt(symbol), g1, g2));
    }
    return;
  }
  std::size_t done = 0;
  while (done < symbols) {
    if (pairs_.waiting() == 0) {
      refill();
      continue;
    }
    const std::size_t head = pairs_.head();
    const std::size_t chunk = std::min(pairs_.waiting(), symbols - done);
    for (std::size_t k = 0; k < chunk; ++k)
      labels_[k] = static_cast<std::int16_t>(labelAt(done + k));
    if (shape_ == Shape::grid) {
      decideGridChunk(head, chunk);
    } else {
      decideCircleChunk(head, chunk);
    }
    for (std::size_t k = 0; k < chunk; ++k) {
      int decision = decisions_[k];
      if (decision < 0) [[unlikely]] {
        ++decisionFallbacks_;
        decision = exactDecision(labels_[k], pairs_.exactX(head + k), pairs_.exactY(head + k));
      }
      write((done + k) * bps, written(done + k), decision);
    }
    pairs_.consume(chunk);
    done += chunk;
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
