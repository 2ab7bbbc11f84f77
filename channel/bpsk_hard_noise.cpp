#include "channel/bpsk_hard_noise.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tsim {

// Why the fast classification gives exactly the decisions of the rule in the header.
//
// The accepted pairs come from PolarPairQueue (which derives its own acceptance bound). A pair
// (k1, k2) has n = 2k - M (odd, |n| <= M = 2^31 - 1): w1 = float(n1 / M) and w2 = n2 / M up to
// 2^-64. Everything below is single precision, eps = 2^-24, and s is scaled by 2^62:
// N = float(n) is within 2 eps of w1 2^31, and S = N1^2 + N2^2 within 6.2 eps of s 2^62.
//
// Decision. With x = -1 / +1 and |g| <= sqrt(-2 ln s) <= 9.27 (s >= w1^2 >= 2^-62), sigma <= 16
// gives |rx| < 200, |ry| <= R = 9.5 sigma and d0 < 100000, so best = float(d0). d1 = d0 - 4 rx
// exactly, and rounding d0 to single precision moves it by at most eps d0: whenever
// |rx| >= tau = (2 + R^2) 2^-23 the decision is simply rx > 0 (the extended-precision errors of
// d0 and d1, about 2^-62 d, do not matter at that distance). rx has the sign of g sigma + x, so if
// w1 points towards the sent point (or g = 0), |rx| >= 1. Otherwise the decision flips exactly
// when T = g^2 sigma^2 = 2 sigma^2 (w1^2 / s) (-ln s) exceeds 1, and |T - 1| >= 4.1 tau keeps
// | |g| sigma - 1 | >= 2 tau, hence |rx| >= tau.
//
// T in single precision: ln S = e ln 2 + ln m with m in [sqrt(1/2), sqrt(2)) and
// ln m = 2 atanh(z), z = (m - 1) / (m + 1), |z| <= 0.1716, series to z^8 / 9 (truncation below
// 0.04 eps). Counting every rounding, the computed ln s is within 4 eps |ln s| + 9 eps, and the
// compared quantities 2 sigma^2 N1^2 (-ln s) and S (1 +- mu) give T within 18.6 eps T +
// 18.4 eps sigma^2. The extended-precision s differs from the exact one by at most 2^-43
// relative when s >= 2^-40 (smaller s is always recomputed), which moves T by less than
// 7e-12 sigma^2. So mu = 4.5 tau + 26 eps + 20 eps sigma^2 (the 26 also covers the rounding of
// 1 +- mu to single precision) settles every decision outside the band; inside it the decision is
// recomputed on the extended-precision path.

namespace {

using bpsk_noise::kFlipUndecided;
constexpr double kLargestSigma = 16.0;

std::uint8_t exactDecision(std::uint8_t bit, long double g1, long double g2, float sigma) {
  const float x = bit != 0 ? 1.0f : -1.0f;
  const float rx = static_cast<float>(g1 * static_cast<long double>(sigma) + x);
  const float ry = static_cast<float>(g2 * static_cast<long double>(sigma) + 0.0f);
  float best = 100000.0f;
  std::uint8_t decision = bit != 0 ? 1 : 0;
  for (std::uint8_t m = 0; m < 2; ++m) {
    const long double dx = static_cast<long double>(m != 0 ? 1.0f : -1.0f) - rx;
    const long double dy = static_cast<long double>(0.0f) - ry;
    const long double d = dx * dx + dy * dy;
    if (d < best) {
      best = static_cast<float>(d);
      decision = m;
    }
  }
  return decision;
}

}  // namespace

bool BpskHardNoise::kernelAvailable(Kernel kernel) {
  return vectorKernelAvailable(kernel);
}

BpskHardNoise::BpskHardNoise(Kernel kernel)
    : kernel_(resolveVectorKernel(kernel)),
      classify_(bpsk_noise::kernelsFor(kernel_).classifyHard),
      pairs_(kernel_, PolarPairQueue::Samples::xOnly),
      queueCodes_(pairs_.capacity()),
      chunkDecisions_(pairs_.capacity()) {}

void BpskHardNoise::widenUndecidedBandsForTesting(double factor) {
  widening_ = std::max(factor, 1.0);
}

BpskHardNoise::FallbackCounts BpskHardNoise::fallbackCounts() const {
  if (mode_ != Mode::fast) return {0, decisionFallbacks_};
  return {pairs_.acceptanceFallbacks(), decisionFallbacks_};
}

void BpskHardNoise::restart(const UniformGenerator& state) {
  reset(state, sigma_);
}

void BpskHardNoise::reset(const UniformGenerator& seeded, float sigma) {
  straight_ = seeded;
  sigma_ = sigma;
  decisionFallbacks_ = 0;
  const bool sigmaInRange = sigma >= 0.0f && sigma <= kLargestSigma;  // false for NaN
  if (!PolarPairQueue::runsInLanes(seeded) || !sigmaInRange) {
    mode_ = Mode::exact;
    return;
  }
  mode_ = Mode::fast;
  pairs_.reset(seeded, widening_);

  constexpr double kEps = 0x1p-24;
  const double wideSigma = sigma;
  const double sigmaSquared = wideSigma * wideSigma;
  const double yBound = 9.5 * wideSigma;
  const double tau = (2.0 + yBound * yBound) * 0x1p-23;
  const double mu = (4.5 * tau + 26.0 * kEps + 20.0 * kEps * sigmaSquared) * widening_;
  params_.twoSigmaSquared = static_cast<float>(2.0 * sigmaSquared);
  params_.flipAbove = bpsk_noise::saturatedFloat(1.0 + mu);
  params_.keepBelow = bpsk_noise::saturatedFloat(1.0 - mu);
  params_.tinyS = bpsk_noise::saturatedFloat(0x1p22 * widening_);
}

void BpskHardNoise::refill() {
  pairs_.refill();
  classify_(pairs_.firstWords(), pairs_.secondWords(), queueCodes_.data(), pairs_.waiting(),
            params_);
}

template <class Writer>
void BpskHardNoise::transmitWith(std::span<const std::uint8_t> bits, Writer write) {
  const std::size_t count = bits.size();
  if (mode_ == Mode::unset || count == 0) return;
  if (mode_ == Mode::exact) {
    for (std::size_t i = 0; i < count; ++i) {
      const long double g1 = gaussian(straight_);
      const long double g2 = gaussian(straight_);
      const std::uint8_t decision = exactDecision(bits[i] != 0 ? 1 : 0, g1, g2, sigma_);
      write(i, &decision, 1);
    }
    return;
  }
  std::size_t done = 0;
  while (done < count) {
    if (pairs_.waiting() == 0) {
      refill();
      continue;
    }
    const std::size_t head = pairs_.head();
    const std::size_t chunk = std::min(pairs_.waiting(), count - done);
    const std::uint8_t* codes = queueCodes_.data() + head;
    const std::uint8_t* sent = bits.data() + done;
    std::uint8_t* decisions = chunkDecisions_.data();
    // Eight bits at a time, one per byte: decision = bit ^ (away & flips), where away says that
    // w1 points away from the sent point; away & undecided marks a decision to recompute.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    std::uint64_t undecided = 0;
    std::size_t t = 0;
    for (; t + 8 <= chunk; t += 8) {
      std::uint64_t code;
      std::uint64_t bytes;
      std::memcpy(&code, codes + t, 8);
      std::memcpy(&bytes, sent + t, 8);
      const std::uint64_t bit = (((bytes & kLow7) + kLow7) | bytes) >> 7 & kOnes;  // byte != 0
      const std::uint64_t away = ((code >> 2) ^ bit) & kOnes;
      const std::uint64_t decision = bit ^ (away & (code >> 3));
      std::memcpy(decisions + t, &decision, 8);
      undecided |= away & (code >> 4);
    }
    for (; t < chunk; ++t) {
      const std::uint32_t bit = sent[t] != 0 ? 1u : 0u;
      const std::uint32_t away = ((codes[t] >> 2) ^ bit) & 1u;
      decisions[t] = static_cast<std::uint8_t>(bit ^ (away & (codes[t] >> 3)));
      undecided |= away & (codes[t] >> 4);
    }
    if (undecided & kOnes) [[unlikely]] {
      for (t = 0; t < chunk; ++t) {
        const std::uint32_t bit = sent[t] != 0 ? 1u : 0u;
        const std::uint32_t away = ((codes[t] >> 2) ^ bit) & 1u;
        if (away == 0 || (codes[t] & kFlipUndecided) == 0) continue;
        ++decisionFallbacks_;
        decisions[t] = exactDecision(static_cast<std::uint8_t>(bit), pairs_.exactX(head + t),
                                     pairs_.exactY(head + t), sigma_);
      }
    }
    write(done, decisions, chunk);
    pairs_.consume(chunk);
    done += chunk;
  }
}

void BpskHardNoise::transmit(std::span<const std::uint8_t> bits,
                             std::span<std::uint8_t> decisions) {
  const std::size_t written = std::min(bits.size(), decisions.size());
  transmitWith(bits, [&](std::size_t first, const std::uint8_t* values, std::size_t size) {
    if (first < written) std::memcpy(&decisions[first], values, std::min(size, written - first));
  });
}

void BpskHardNoise::transmit(std::span<const std::uint8_t> bits, std::span<std::uint64_t> words,
                             unsigned slice) {
  const std::size_t written = slice < 64 ? std::min(bits.size(), words.size()) : 0;
  const unsigned shift = slice % 64;
  const std::uint64_t keep = ~(std::uint64_t{1} << shift);
  transmitWith(bits, [&](std::size_t first, const std::uint8_t* values, std::size_t size) {
    // Decisions are 0 or 1: shifted in without a branch, which half of them would mispredict.
    const std::size_t end = std::min(first + size, written);
    for (std::size_t i = first; i < end; ++i) {
      words[i] = (words[i] & keep) | (static_cast<std::uint64_t>(values[i - first]) << shift);
    }
  });
}

BpskHardNoise::AcceptedCount BpskHardNoise::countAcceptedPairs(const UniformGenerator& start,
                                                               std::uint64_t pairs,
                                                               std::uint64_t below) {
  mode_ = Mode::unset;
  pairs_.reset(start, widening_);
  return pairs_.countAcceptedPairs(start, pairs, below);
}

UniformGenerator BpskHardNoise::generatorState() const {
  if (mode_ == Mode::exact) return straight_;
  if (mode_ == Mode::unset) return straight_;
  return pairs_.generatorState();
}

}  // namespace tsim
