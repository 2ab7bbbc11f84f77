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
// relative error of ln s is largest. For s <= 0.9 (the kernel's s, which decides which bound a
// sample carries) |ln s| >= 2^-3.95, and the terms of that derivation give: ln s within 2^-46
// relative (e != 0) or 2^-47.9 / |ln s| + 2^-48 (e = 0, from the error of s), so within 2^-43.9
// relative; g within half of that plus the division by s (2^-47.9) and six roundings, under
// 2^-44.2 relative. Those samples carry 2^-43 |gs| in place of 2^-27 |gs|. (In the lanes e is
// formed as bound |gs| + 2^-50 |c|, the bound carrying the test widening, which only widens it.)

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
      samples_(bpsk_noise::kernelsFor(kernel_).boundedSamples),
      coordinates_(bpsk_noise::kernelsFor(kernel_).coordinates),
      pairs_(kernel_),
      sampleX_(PolarPairQueue::capacity() + kPadding),
      sampleY_(PolarPairQueue::capacity() + kPadding),
      errorX_(PolarPairQueue::capacity() + kPadding),
      errorY_(PolarPairQueue::capacity() + kPadding),
      sentX_(PolarPairQueue::capacity() + kPadding),
      sentY_(PolarPairQueue::capacity() + kPadding),
      openX_(PolarPairQueue::capacity() + kPadding),
      openY_(PolarPairQueue::capacity() + kPadding),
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
  const bpsk_noise::SampleRange range = bpsk_noise::provenSampleRange(widening_);
  params_.smallestS = range.smallestS;
  params_.largestS = range.largestS;
  params_.closerS = kCloserS;
  params_.closerError = kCloserSampleError * widening_;
  params_.sampleError = kSampleError * widening_;
}

void SymbolSoftNoise::refill() {
  pairs_.refill();
  const std::size_t count = pairs_.waiting();
  samples_(pairs_.firstWords(), pairs_.secondWords(), sampleX_.data(), errorX_.data(), count,
           params_);
  samples_(pairs_.yFirstWords(), pairs_.ySecondWords(), sampleY_.data(), errorY_.data(), count,
           params_);
}

float SymbolSoftNoise::exactCoordinate(long double g, float sent) const {
  const long double sigma = sigma_;
  return static_cast<float>(g * sigma + sent);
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
  const bool batch = demodulator_.batchable();
  const double sumError = kSumError * widening_;
  std::size_t done = 0;
  while (done < symbols) {
    if (pairs_.waiting() == 0) {
      refill();
      continue;
    }
    const std::size_t head = pairs_.head();
    const std::size_t chunk = std::min(pairs_.waiting(), symbols - done);
    // Labels of whole symbols without the check for the call's end.
    const std::size_t whole = std::min(chunk, count / bps > done ? count / bps - done : 0);
    const std::uint8_t* from = bits.data() + done * bps;
    for (std::size_t k = 0; k < whole; ++k, from += bps) {
      int label = 0;
      for (std::size_t i = 0; i < bps; ++i)
        label = (label << 1) | (from[i] != 0 ? 1 : 0);
      const ConstellationPoint sent = demodulator_.point(label);
      sentX_[k] = sent.x;
      sentY_[k] = sent.y;
    }
    for (std::size_t k = whole; k < chunk; ++k) {
      const ConstellationPoint sent = demodulator_.point(labelAt(done + k));
      sentX_[k] = sent.x;
      sentY_[k] = sent.y;
    }
    coordinates_(sampleX_.data() + head, errorX_.data() + head, sentX_.data(), receivedX_.data(),
                 openX_.data(), chunk, sumError);
    coordinates_(sampleY_.data() + head, errorY_.data() + head, sentY_.data(), receivedY_.data(),
                 openY_.data(), chunk, sumError);
    for (std::size_t k = 0; k < chunk; ++k) {
      if ((openX_[k] | openY_[k]) == 0) [[likely]]
        continue;
      if (openX_[k] != 0) {
        ++coordinateFallbacks_;
        receivedX_[k] = exactCoordinate(pairs_.exactX(head + k), sentX_[k]);
      }
      if (openY_[k] != 0) {
        ++coordinateFallbacks_;
        receivedY_[k] = exactCoordinate(pairs_.exactY(head + k), sentY_[k]);
      }
    }
    if (batch) {
      demodulator_.batchValues(receivedX_.data(), receivedY_.data(), chunk, batchValues_.data(),
                               batchUndecided_.data());
      // The lanes' values lie in the order of the output: copied whole, then the symbols they
      // left open are written over one by one.
      const std::size_t first = done * bps;
      const std::size_t last = std::min(written, (done + chunk) * bps);
      const std::int8_t* settled = batchValues_.data();
      std::int32_t* out = soft.data();
      for (std::size_t i = first; i < last; ++i)
        out[i] = settled[i - first];
    }
    for (std::size_t k = 0; k < chunk; ++k) {
      if ((done + k) * bps >= written) break;
      if (!batch || batchUndecided_[k] != 0) [[unlikely]]
        demodulate(done + k, receivedX_[k], receivedY_[k]);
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
