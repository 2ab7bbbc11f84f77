#include "channel/symbol_soft_noise.h"

#include <algorithm>
#include <cmath>

namespace tsim {

// Why the received coordinates equal the rule's.
//
// gs is the kernel's g sigma, within 2^-27.5 |gs| (1 + 2^-20) of the extended-precision product
// G = g sigma for s in [2^-22, 1 - 2^-20] (bpsk_soft_noise.cpp derives it; the bound is relative,
// so it holds for any sigma in [2^-20, 64], far from underflow and overflow). The rule forms
// Y = G + x in extended precision (2^-64 |Y|) and rx = float(Y); the fast path forms c = gs + x in
// double (2^-53 |c|). So |Y - c| <= 2^-27.49 |gs| + 2^-52.9 |c|, and Y lies in [c - e, c + e] with
// e = 2^-27 |gs| + 2^-50 |c|: the slack of e over that sum covers the roundings of e itself and
// of c - e and c + e (2^-53 of their magnitudes each). Rounding to single precision is monotonic,
// so when c - e and c + e round to the same float, Y rounds to it too: that is rx. Otherwise rx
// is formed from the exact extended sample, as the rule does.
//
// Most of those undecided coordinates come from the bound's worst case, s close to 1, where the
// relative error of ln s is largest. For s <= 0.9 (1 + 2^-22) (checked from the pair's integers
// n1, n2, within 2^-22 of the kernel's s) |ln s| >= 2^-3.95, and the terms of that derivation
// give: ln s within 2^-46 relative (e != 0) or 2^-47.9 / |ln s| + 2^-48 (e = 0, from the error of
// s), so within 2^-43.9 relative; g within half of that plus the division by s (2^-47.9) and six
// roundings, under 2^-44.2 relative. The interval is then formed again with 2^-43 |gs| in place
// of 2^-27 |gs|.

namespace {

constexpr double kSmallestSigma = 0x1p-20;
constexpr double kLargestSigma = 64.0;
constexpr double kSampleError = 0x1p-27;
constexpr double kSumError = 0x1p-50;
constexpr double kCloserS = 0.9;
constexpr double kCloserSampleError = 0x1p-43;
// Entries past a chunk that whole vectors of the lanes may read.
constexpr std::size_t kPadding = 16;

}  // namespace

SymbolSoftNoise::SymbolSoftNoise(SoftSymbolDemodulator demodulator, Kernel kernel)
    : kernel_(resolveVectorKernel(kernel)),
      demodulator_(demodulator),
      bps_(demodulator.bitsPerSymbol()),
      sigma_(demodulator.sigma()),
      samples_(bpsk_noise::kernelsFor(kernel_).samples),
      pairs_(kernel_),
      sampleX_(PolarPairQueue::capacity()),
      sampleY_(PolarPairQueue::capacity()),
      outsideX_(PolarPairQueue::capacity()),
      outsideY_(PolarPairQueue::capacity()),
      receivedX_(PolarPairQueue::capacity() + kPadding),
      receivedY_(PolarPairQueue::capacity() + kPadding),
      batchValues_((PolarPairQueue::capacity() + kPadding) * 8),
      batchUndecided_(PolarPairQueue::capacity() + kPadding) {
  demodulator_.useKernel(kernel_);
}

SymbolSoftNoise::SymbolSoftNoise(const QamSoftRule& rule, Kernel kernel)
    : SymbolSoftNoise(SoftSymbolDemodulator(rule), kernel) {}

SymbolSoftNoise::SymbolSoftNoise(const PskSoftRule& rule, Kernel kernel)
    : SymbolSoftNoise(SoftSymbolDemodulator(rule), kernel) {}

void SymbolSoftNoise::widenUndecidedBandsForTesting(double factor) {
  widening_ = std::max(factor, 1.0);
  demodulator_.widenUndecidedBandsForTesting(factor);
}

SymbolSoftNoise::FallbackCounts SymbolSoftNoise::fallbackCounts() const {
  const SoftSymbolDemodulator::FallbackCounts demodulated = demodulator_.fallbackCounts();
  const std::uint64_t symbols = demodulated.symbols + demodulated.distances + demodulated.ratios;
  if (mode_ != Mode::fast) return {0, coordinateFallbacks_, symbols};
  return {pairs_.acceptanceFallbacks(), coordinateFallbacks_, symbols};
}

void SymbolSoftNoise::reset(const UniformGenerator& seeded) {
  straight_ = seeded;
  coordinateFallbacks_ = 0;
  demodulator_.resetCounts();
  const bool sigmaInRange = sigma_ >= kSmallestSigma && sigma_ <= kLargestSigma;  // false for NaN
  if (!sigmaInRange || !PolarPairQueue::runsInLanes(seeded)) {
    mode_ = Mode::exact;
    return;
  }
  mode_ = Mode::fast;
  pairs_.reset(seeded, widening_);
  params_.sigma = sigma_;
  params_.smallestS = std::min(0x1p-22 * widening_, 1.0);
  params_.largestS = std::max(1.0 - 0x1p-20 * widening_, 0.0);
}

void SymbolSoftNoise::refill() {
  pairs_.refill();
  const std::size_t count = pairs_.waiting();
  samples_(pairs_.firstWords(), pairs_.secondWords(), sampleX_.data(), outsideX_.data(), count,
           params_);
  samples_(pairs_.yFirstWords(), pairs_.ySecondWords(), sampleY_.data(), outsideY_.data(), count,
           params_);
}

float SymbolSoftNoise::exactCoordinate(long double g, float sent) const {
  const long double sigma = sigma_;
  return static_cast<float>(g * sigma + sent);
}

float SymbolSoftNoise::closerCoordinate(double gs, float sent, std::uint32_t first,
                                        std::uint32_t second, bool& known) const {
  // The kernel's s, to within 2^-22 relative: the pair's n1, n2 without the rounding of w1.
  const auto n1 =
      static_cast<double>(static_cast<std::int32_t>(first + first - bpsk_noise::kMask2));
  const auto n2 =
      static_cast<double>(static_cast<std::int32_t>(second + second - bpsk_noise::kMask2));
  known = false;
  if (!(n1 * n1 + n2 * n2 <= kCloserS * 0x1p62)) return 0.0f;
  const double c = gs + static_cast<double>(sent);
  const double e = (kCloserSampleError * std::fabs(gs) + kSumError * std::fabs(c)) * widening_;
  const float low = static_cast<float>(c - e);
  known = low == static_cast<float>(c + e);
  return low;
}

void SymbolSoftNoise::transmit(std::span<const std::uint8_t> bits, std::span<std::int32_t> soft) {
  const std::size_t count = bits.size();
  if (mode_ == Mode::unset || count == 0) return;
  const std::size_t written = std::min(count, soft.size());
  const std::size_t bps = static_cast<std::size_t>(bps_);
  const std::size_t symbols = (count + bps - 1) / bps;
  auto labelAt = [&](std::size_t symbol) {
    int label = 0;
    for (std::size_t i = symbol * bps; i < symbol * bps + bps; ++i)
      label = (label << 1) | (i < count && bits[i] != 0 ? 1 : 0);
    return label;
  };
  // The rule demodulates only symbols with a value to write (the noise is drawn regardless).
  auto demodulate = [&](std::size_t symbol, float rx, float ry) {
    const std::size_t first = symbol * bps;
    if (first >= written) return;
    demodulator_.values(rx, ry, soft.subspan(first, std::min(bps, written - first)));
  };
  if (mode_ == Mode::exact) {
    for (std::size_t symbol = 0; symbol < symbols; ++symbol) {
      const ConstellationPoint sent = demodulator_.point(labelAt(symbol));
      const long double g1 = gaussian(straight_);
      const long double g2 = gaussian(straight_);
      demodulate(symbol, exactCoordinate(g1, sent.x), exactCoordinate(g2, sent.y));
    }
    return;
  }
  const double band = widening_;
  auto coordinate = [band](double gs, float sent, bool& known) {
    const double c = gs + static_cast<double>(sent);
    const double e = (kSampleError * std::fabs(gs) + kSumError * std::fabs(c)) * band;
    const float low = static_cast<float>(c - e);
    known = low == static_cast<float>(c + e);
    return low;
  };
  const bool batch = demodulator_.batchable();
  std::size_t done = 0;
  while (done < symbols) {
    if (pairs_.waiting() == 0) {
      refill();
      continue;
    }
    const std::size_t head = pairs_.head();
    const std::size_t chunk = std::min(pairs_.waiting(), symbols - done);
    for (std::size_t k = 0; k < chunk; ++k) {
      const std::size_t index = head + k;
      const ConstellationPoint sent = demodulator_.point(labelAt(done + k));
      bool knownX = false;
      bool knownY = false;
      float rx = coordinate(sampleX_[index], sent.x, knownX);
      float ry = coordinate(sampleY_[index], sent.y, knownY);
      if (!knownX && outsideX_[index] == 0)
        rx = closerCoordinate(sampleX_[index], sent.x, pairs_.firstWords()[index],
                              pairs_.secondWords()[index], knownX);
      if (!knownY && outsideY_[index] == 0)
        ry = closerCoordinate(sampleY_[index], sent.y, pairs_.yFirstWords()[index],
                              pairs_.ySecondWords()[index], knownY);
      if (!knownX || outsideX_[index] != 0) [[unlikely]] {
        ++coordinateFallbacks_;
        rx = exactCoordinate(pairs_.exactX(index), sent.x);
      }
      if (!knownY || outsideY_[index] != 0) [[unlikely]] {
        ++coordinateFallbacks_;
        ry = exactCoordinate(pairs_.exactY(index), sent.y);
      }
      if (batch) {
        receivedX_[k] = rx;
        receivedY_[k] = ry;
      } else {
        demodulate(done + k, rx, ry);
      }
    }
    if (batch) {
      demodulator_.batchValues(receivedX_.data(), receivedY_.data(), chunk, batchValues_.data(),
                               batchUndecided_.data());
      for (std::size_t k = 0; k < chunk; ++k) {
        const std::size_t first = (done + k) * bps;
        if (first >= written) break;
        if (batchUndecided_[k] != 0) [[unlikely]] {
          demodulate(done + k, receivedX_[k], receivedY_[k]);
          continue;
        }
        const std::size_t values = std::min(bps, written - first);
        const std::int8_t* settled = batchValues_.data() + k * bps;
        for (std::size_t i = 0; i < values; ++i)
          soft[first + i] = settled[i];
      }
    }
    pairs_.consume(chunk);
    done += chunk;
  }
}

UniformGenerator SymbolSoftNoise::generatorState() const {
  if (mode_ != Mode::fast) return straight_;
  return pairs_.generatorState();
}

}  // namespace tsim
