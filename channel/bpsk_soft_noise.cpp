#include "channel/bpsk_soft_noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "channel/channel.h"
#include "channel/qam_channel.h"

namespace tsim {

// Why the fast soft value equals the straightforward one.
//
// Notation: M = 2^31 - 1, a pair's uniforms are state2 words k1, k2 and n = 2k - M (odd); sigma
// and twoOverVariance are the channel's single-precision values, c = 2 / (sigma^2 tov) (tov =
// twoOverVariance); eps53 = 2^-53. The bounds below hold for sigma in [1/32, 16], |c - 1| <=
// 2^-10 and 2^-22 <= s <= 1 - 2^-20 (everything else takes the exact path).
//
// The straightforward value, given rx. |g| <= sqrt(-2 ln s) <= 9.27 (s >= w1^2 >= 2^-62), so
// |rx| < 160 and |ry| < 150. For |rx| >= 2^-40 the differences x_m - rx are exact in extended
// precision, d_m carries 3 roundings and the argument -0.5 d_m / sigma / sigma 6 (2^-64 each), of
// size at most (9.27^2 + (9.27 + 2 / sigma)^2) / 2 <= 2730: an absolute error below 2^-50, far
// from underflow. Taking expl and logl within 2^-56 relative (glibc's are within a few units of
// the last place, 2^-64), ln(w1 / w0) = 2 rx / sigma^2 within 2^-48.9 + 2^-56 |ln(w1 / w0)|, and
// z = c rx + e with |4 e| <= 2^-39.9 + 2^-53 |4 z| (tov >= 2^-7). The quantiser forms z + 2
// (one more rounding) and takes -15 - 2 trunc(-4 (z + 2)), which is 2 floor(4 z) + 1 limited to
// -15..15 whenever 4 z is further than 2^-58 from an integer.
//
// The fast g sigma (softValues in bpsk_soft_noise_kernel.inc), against the extended-precision
// g1 sigma; u = 2^-24 is the unit roundoff of single precision: every single-precision operation
// lands within u of its exact result, as nothing underflows (the smallest nonzero magnitude formed
// is z^2 >= 2^-108, far above 2^-126) or overflows (every magnitude stays below 2^27):
// - w1 is exact: the sender's w1 = float(2 r1 - 1) is n1 2^-31 rounded to 24 bits with ties away
//   from zero (2 r1 - 1 lies within 2^-62.4 of n1 / M = n1 2^-31 (1 + 2^-31 + ...), beyond
//   n1 2^-31 and short of the next multiple of 2^-31), and n1 odd has a tie only for |n1| in
//   [2^24, 2^25); elsewhere the conversion to single precision rounds the same way.
// - w2 = n2 2^-31 (1 + 2^-31) is within 2^-52 |w2| + 2^-61 of the extended 2 r2 - 1, so s, in
//   double, is within 2^-50.4 s + 2^-59 |w2| <= 2^-47.9 s of the extended s (|w2| <= sqrt(s),
//   s >= 2^-22).
// - s = m 2^e with m in [sqrt(1/2), sqrt(2)), f = m - 1 exact in double, then rounded to single
//   precision (within u |f|). z = f / (f + 2): f + 2 is within 0.25 u + u of its exact value
//   (|f| / (f + 2) <= 0.25), so z is within 3.3 u of f / (f + 2), z^2 within 7.6 u; |z| <= 0.1716,
//   z^2 <= 0.0295. The series 1 + z^2 / 3 + ... + z^8 / 9 in Horner's form (rounded coefficients)
//   leaves out less than 2^-28.9 of atanh(z) / z; every step but the last adds to a term below
//   0.01 of the sum, so the rounded sum is within 2 u of the true series. ln m = (z + z) series is
//   then within 6.5 u relative. Where e = 0, ln s = ln m. Where e != 0, |ln s| >= ln(2) / 2,
//   |e ln 2| <= 2 |ln s| and |ln m| <= |ln s|, so e times ln 2 rounded (2^-28.4, then the product
//   within u: 1.08 u) plus ln m is within (2 (1.08 u) + 6.5 u + 1.01 u) |ln s| <= 9.7 u |ln s|.
//   Against ln of the extended s the difference adds at most 2^-47.9 absolute, below 0.1 u
//   relative as |ln s| >= 2^-20 near 1.
// - The quotient -2 ln s / s (s rounded to single precision) is within 11.8 u, its square root
//   within 6.9 u, and the products by w1 and sigma (a single-precision value) leave g sigma
//   within 9 u |g sigma| of g1 sigma (the extended g1 itself is within 2^-56 of its formula).
// - y = g sigma + x (one rounding) is within 9 u |g sigma| + u |y| of the extended g1 sigma + x,
//   and rx, its rounding to single precision, within a further u |y|.
// So v = 4c y, with 4c rounded to single precision and one more rounding, is within
// 4.004 (9 u |g sigma| + 2 u |y|) + 2 u 4.004 |y| + 2^-39.9 + 2^-53 |v| <= 2^-18.8 (1 + |g sigma|
// + |y|) of 4 z (|c| <= 1 + 2^-10). floor(v) is exact and v - floor(v) rounds at most once, by
// 2^-25, where v lies in (-1, 0). A value is taken from v when v is further than 2^-16 (1 +
// |g sigma| + |y|) from every cell boundary, the integers -7..7 (beyond them both sides are
// limited to the same value; the band itself is formed in single precision, a few u from its
// formula, far inside the slack): then floor(v) = floor(4 z). Otherwise, and for pairs outside
// the s range, the value is recomputed from the exact samples. Near 0 this also covers tiny |rx|,
// where the rule's d0 and d1 round to the same value and give +1 for a negative rx.
//
// The symbol channels' samples (sampleTimesSigma) keep double precision after s: ln s = e ln 2 +
// 2 atanh((m - 1) / (m + 1)) with the series to z^18 / 19. z and each of the 9 Horner steps round
// twice (series in [1, 1.011], truncation below 2^-55 relative), so ln m is within 2^-48
// relative, and ln s within 2^-46 (where e != 0, as above); against ln of the extended s the
// difference is at most 2^-47.8 absolute, 2^-27.8 relative as |ln s| >= 2^-20 near 1. The
// quotient, the square root and the products by w1 and sigma add 6 roundings: that g sigma is
// within 2^-27.5 |g sigma| of g1 sigma.

namespace {

constexpr double kSmallestSigma = 1.0 / 32.0;
constexpr double kLargestSigma = 16.0;
constexpr double kMargin = 0x1p-16;
constexpr std::array<ConstellationPoint, 2> kPoints{{{-1.0f, 0.0f}, {1.0f, 0.0f}}};

}  // namespace

BpskSoftNoise::BpskSoftNoise(Kernel kernel)
    : kernel_(resolveVectorKernel(kernel)),
      soft_(bpsk_noise::kernelsFor(kernel_).soft),
      pairs_(kernel_, PolarPairQueue::Samples::xOnly),
      valueZero_(PolarPairQueue::capacity()),
      valueOne_(PolarPairQueue::capacity()),
      undecided_(PolarPairQueue::capacity()) {}

void BpskSoftNoise::widenUndecidedBandsForTesting(double factor) {
  widening_ = std::max(factor, 1.0);
}

BpskSoftNoise::FallbackCounts BpskSoftNoise::fallbackCounts() const {
  if (mode_ != Mode::fast) return {0, valueFallbacks_};
  return {pairs_.acceptanceFallbacks(), valueFallbacks_};
}

void BpskSoftNoise::reset(const UniformGenerator& seeded, float sigma, float twoOverVariance) {
  straight_ = seeded;
  sigma_ = sigma;
  twoOverVariance_ = twoOverVariance;
  valueFallbacks_ = 0;
  const long double wideSigma = sigma;
  const long double c = 2.0L / (wideSigma * wideSigma * static_cast<long double>(twoOverVariance));
  // The comparisons are false for a NaN.
  const bool inRange = sigma >= kSmallestSigma && sigma <= kLargestSigma &&
                       std::fabs(static_cast<double>(c) - 1.0) <= 0x1p-10;
  if (!PolarPairQueue::runsInLanes(seeded) || !inRange) {
    mode_ = Mode::exact;
    return;
  }
  mode_ = Mode::fast;
  pairs_.reset(seeded, widening_);
  params_.sigma = sigma;
  params_.fourC = static_cast<float>(4.0L * c);
  params_.margin = static_cast<float>(kMargin * widening_);
  const bpsk_noise::SampleRange range = bpsk_noise::provenSampleRange(widening_);
  params_.smallestS = range.smallestS;
  params_.largestS = range.largestS;
}

void BpskSoftNoise::restart(const UniformGenerator& state) {
  reset(state, sigma_, twoOverVariance_);
}

void BpskSoftNoise::refill() {
  pairs_.refill();
  soft_(pairs_.firstWords(), pairs_.secondWords(), valueZero_.data(), valueOne_.data(),
        undecided_.data(), pairs_.waiting(), params_);
}

std::int32_t BpskSoftNoise::exactValue(std::uint8_t bit, long double g1, long double g2) const {
  const ConstellationPoint sent = kPoints[bit];
  const long double sigma = sigma_;
  const float rx = static_cast<float>(g1 * sigma + sent.x);
  const float ry = static_cast<float>(g2 * sigma + sent.y);
  std::int32_t value = 0;
  qamSoftValues({kPoints, 1, sigma_, twoOverVariance_, 1.0f}, rx, ry, std::span(&value, 1));
  return value;
}

void BpskSoftNoise::transmit(std::span<const std::uint8_t> bits, std::span<std::int32_t> soft) {
  const std::size_t count = bits.size();
  const std::size_t written = std::min(count, soft.size());
  if (mode_ == Mode::unset || count == 0) return;
  if (mode_ == Mode::exact) {
    for (std::size_t i = 0; i < count; ++i) {
      const long double g1 = gaussian(straight_);
      const long double g2 = gaussian(straight_);
      const std::int32_t value = exactValue(bits[i] != 0 ? 1 : 0, g1, g2);
      if (i < written) soft[i] = value;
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
    const std::size_t stored = done < written ? std::min(chunk, written - done) : 0;
    const std::int8_t* zero = valueZero_.data() + head;
    const std::int8_t* one = valueOne_.data() + head;
    const std::uint8_t* undecided = undecided_.data() + head;
    const std::uint8_t* sent = bits.data() + done;
    std::int32_t* out = soft.data() + done;
    // A selection per bit, without branches (the values follow the noise); the rare undecided
    // values are recomputed afterwards. Sixteen bits at a time in vectors of the baseline
    // instruction set (the compiler leaves a loop of unknown length scalar at -O2), the rest one
    // by one.
    std::uint32_t anyUndecided = 0;
    std::size_t t = 0;
    using Bytes = std::uint8_t __attribute__((vector_size(16)));
    using Signed = std::int8_t __attribute__((vector_size(16)));
    using Wide = std::int32_t __attribute__((vector_size(64)));
    Bytes undecidedTaken{};
    for (; t + 16 <= stored; t += 16) {
      Bytes bit;
      Signed valueIfZero;
      Signed valueIfOne;
      Bytes flags;
      std::memcpy(&bit, sent + t, sizeof bit);
      std::memcpy(&valueIfZero, zero + t, sizeof valueIfZero);
      std::memcpy(&valueIfOne, one + t, sizeof valueIfOne);
      std::memcpy(&flags, undecided + t, sizeof flags);
      const Signed isOne = bit != 0;
      const Wide value =
          __builtin_convertvector((valueIfOne & isOne) | (valueIfZero & ~isOne), Wide);
      std::memcpy(out + t, &value, sizeof value);
      const Bytes flag = reinterpret_cast<Bytes>((isOne & 2) | (~isOne & 1));
      undecidedTaken |= flags & flag;
    }
    for (int lane = 0; lane < 16; ++lane)
      anyUndecided |= undecidedTaken[lane];
    for (; t < stored; ++t) {
      const bool bit = sent[t] != 0;
      out[t] = bit ? one[t] : zero[t];
      anyUndecided |= undecided[t] & (bit ? 2u : 1u);
    }
    if (anyUndecided != 0) [[unlikely]] {
      for (std::size_t t = 0; t < stored; ++t) {
        const std::uint8_t bit = sent[t] != 0 ? 1 : 0;
        if ((undecided[t] & (1u << bit)) == 0) continue;
        ++valueFallbacks_;
        out[t] = exactValue(bit, pairs_.exactX(head + t), pairs_.exactY(head + t));
      }
    }
    pairs_.consume(chunk);
    done += chunk;
  }
}

UniformGenerator BpskSoftNoise::generatorState() const {
  if (mode_ != Mode::fast) return straight_;
  return pairs_.generatorState();
}

}  // namespace tsim
