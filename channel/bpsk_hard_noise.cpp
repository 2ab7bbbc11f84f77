#include "channel/bpsk_hard_noise.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "channel/generator_jump.h"

namespace tsim {

// Why the fast classification gives exactly the decisions of the rule in the header.
//
// A uniform pair (k1, k2) is the pair of state2 words after two generator steps, k <= M =
// 2^31 - 1. With n = 2k - M (odd, |n| <= M): w1 = float(n1 / M) and w2 = n2 / M up to 2^-64.
// Everything below is single precision, eps = 2^-24, and s is scaled by 2^62.
//
// Acceptance. N = float(n) is within eps of n, and within 2 eps of w1 2^31 (the exact w1 is n1
// rounded to 24 bits with ties away from zero, float(n) with ties to even), so S = N1^2 + N2^2
// in single precision is within 6.2 eps of s 2^62, and the extended-precision s is within 2^-62
// of the exact one. Outside 2^62 (1 +- 2^-18) the test s > 1 is therefore settled by S.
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

constexpr std::uint32_t kMask1 = UniformGenerator::kMask1;
constexpr std::uint32_t kMask2 = UniformGenerator::kMask2;
constexpr double kLargestSigma = 16.0;
constexpr std::uint8_t kPositive = 4;
constexpr std::uint8_t kFlipsWhenAway = 8;
constexpr std::uint8_t kFlipUndecided = 16;

// The straightforward rule, in extended precision, for one pair of raw generator words.
PolarPair exactPair(std::uint32_t first, std::uint32_t second, std::uint32_t mask2) {
  return polarPair(static_cast<long double>(first) / static_cast<long double>(mask2),
                   static_cast<long double>(second) / static_cast<long double>(mask2));
}

long double exactGaussian(const PolarPair& pair) {
  return pair.w1 * std::sqrt(-2.0L * std::log(pair.s) / pair.s);
}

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

struct KernelParams {
  float twoSigmaSquared;  // 2 sigma^2
  float flipAbove;        // flip when 2 sigma^2 N1^2 (-ln s) > flipAbove S
  float keepBelow;        // keep the sent bit when it is < keepBelow S
  float acceptLow;        // S in [acceptLow, acceptHigh]: acceptance undecided
  float acceptHigh;
  float tinyS;  // S below this: decision undecided
};

constexpr int kGeneratorLanes = 16;

using RefillFunction = bool (*)(std::uint32_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*,
                                std::uint32_t*, int, const KernelParams&);
using ClassifyFunction = void (*)(const std::uint32_t*, const std::uint32_t*, std::uint8_t*,
                                  std::size_t, const KernelParams&);

// The vector kernels, compiled once per instruction set. GCC lowers generic vector operations for
// the instruction set of the function that holds them, before inlining, so the kernels cannot be
// shared helpers called from target-specific wrappers: they are included under each target
// instead. Narrowing lanes to bytes is the one step written per instruction set, as the generic
// conversion is not turned into packing instructions everywhere.
namespace portable {
constexpr int kWidth = 4;
#include "channel/bpsk_hard_noise_kernel.inc"
inline void storeCodes(I32v codes, std::uint8_t* out) {
  for (int lane = 0; lane < kWidth; ++lane)
    out[lane] = static_cast<std::uint8_t>(codes[lane]);
}
}  // namespace portable

#if defined(__x86_64__) || defined(__i386__)
#define TSIM_BPSK_NOISE_X86 1

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
constexpr int kWidth = 8;
#include "channel/bpsk_hard_noise_kernel.inc"
inline void storeCodes(I32v codes, std::uint8_t* out) {
#if defined(__clang__)
  using U8x8 = std::uint8_t __attribute__((vector_size(8)));
  const U8x8 picked = __builtin_convertvector(codes, U8x8);
#else
  using U8x32 = std::uint8_t __attribute__((vector_size(32)));
  const U8x32 picked =
      __builtin_shuffle(reinterpret_cast<U8x32>(codes), U8x32{0, 4, 8, 12, 16, 20, 24, 28});
#endif
  std::memcpy(out, &picked, kWidth);
}
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512bw,avx512vl")
#endif
namespace avx512 {
constexpr int kWidth = 16;
#include "channel/bpsk_hard_noise_kernel.inc"
inline void storeCodes(I32v codes, std::uint8_t* out) {
  using U8x16 = std::uint8_t __attribute__((vector_size(16)));
  const U8x16 narrow = __builtin_convertvector(codes, U8x16);
  std::memcpy(out, &narrow, kWidth);
}
}  // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

struct Kernels {
  RefillFunction refill;
  ClassifyFunction classify;
};

Kernels kernelsFor(BpskHardNoise::Kernel kernel) {
  switch (kernel) {
#ifdef TSIM_BPSK_NOISE_X86
    case BpskHardNoise::Kernel::avx2:
      return {avx2::refillPairs, avx2::classifyXPairs};
    case BpskHardNoise::Kernel::avx512:
      return {avx512::refillPairs, avx512::classifyXPairs};
#endif
    default:
      return {portable::refillPairs, portable::classifyXPairs};
  }
}

BpskHardNoise::Kernel resolveKernel(BpskHardNoise::Kernel requested) {
  if (requested != BpskHardNoise::Kernel::automatic && BpskHardNoise::kernelAvailable(requested)) {
    return requested;
  }
  if (BpskHardNoise::kernelAvailable(BpskHardNoise::Kernel::avx512)) {
    return BpskHardNoise::Kernel::avx512;
  }
  if (BpskHardNoise::kernelAvailable(BpskHardNoise::Kernel::avx2)) {
    return BpskHardNoise::Kernel::avx2;
  }
  return BpskHardNoise::Kernel::portable;
}

// A bound as a single-precision constant; beyond the range of float it saturates (widened bands
// in tests).
float saturatedFloat(double value) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  if (value > kLargest) return std::numeric_limits<float>::infinity();
  if (value < -kLargest) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace

bool BpskHardNoise::kernelAvailable(Kernel kernel) {
  switch (kernel) {
    case Kernel::automatic:
    case Kernel::portable:
      return true;
#ifdef TSIM_BPSK_NOISE_X86
    case Kernel::avx2:
      return __builtin_cpu_supports("avx2");
    case Kernel::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
#endif
    default:
      return false;
  }
}

BpskHardNoise::BpskHardNoise(Kernel kernel)
    : kernel_(resolveKernel(kernel)),
      laneJump_(2 * kPairsPerLane),
      laneState1_(kLanes),
      laneState2_(kLanes),
      rawFirst_(kPairsPerBatch + kCarrySlots),
      rawSecond_(kPairsPerBatch + kCarrySlots),
      acceptMasks_(kPairsPerBatch / 32),
      queue_(kQueueCapacity),
      queueFirst_(kQueueCapacity),
      queueSecond_(kQueueCapacity),
      queueCodes_(kQueueCapacity),
      chunkDecisions_(kQueueCapacity) {
  static_assert(kLanes == kGeneratorLanes && kPairsPerLane % 32 == 0);
}

void BpskHardNoise::widenUndecidedBandsForTesting(double factor) {
  widening_ = std::max(factor, 1.0);
}

void BpskHardNoise::restart(const UniformGenerator& state) {
  reset(state, sigma_);
}

void BpskHardNoise::reset(const UniformGenerator& seeded, float sigma) {
  seeded_ = seeded;
  straight_ = seeded;
  sigma_ = sigma;
  fallbacks_ = {};
  queueHead_ = 0;
  queueSize_ = 0;
  hasCarry_ = false;
  nextCarrySlot_ = kPairsPerBatch;
  anyConsumed_ = false;
  // The lanes keep state2 shifted left by one, which any state after a step (state2 <= kMask2)
  // allows.
  const bool seededLike = seeded.state2() <= kMask2;
  const bool sigmaInRange = sigma >= 0.0f && sigma <= kLargestSigma;  // false for NaN
  if (!seededLike || !sigmaInRange) {
    mode_ = Mode::exact;
    return;
  }
  mode_ = Mode::fast;

  constexpr double kEps = 0x1p-24;
  const double wideSigma = sigma;
  const double sigmaSquared = wideSigma * wideSigma;
  const double yBound = 9.5 * wideSigma;
  const double tau = (2.0 + yBound * yBound) * 0x1p-23;
  const double mu = (4.5 * tau + 26.0 * kEps + 20.0 * kEps * sigmaSquared) * widening_;
  const double acceptanceBand = 0x1p-18 * widening_;
  twoSigmaSquared_ = static_cast<float>(2.0 * sigmaSquared);
  flipAbove_ = saturatedFloat(1.0 + mu);
  keepBelow_ = saturatedFloat(1.0 - mu);
  acceptLow_ = saturatedFloat(0x1p62 * (1.0 - acceptanceBand));
  acceptHigh_ = saturatedFloat(0x1p62 * (1.0 + acceptanceBand));
  tinyS_ = saturatedFloat(0x1p22 * widening_);

  std::uint64_t packed = packGeneratorWords(seeded.state1(), seeded.state2());
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    laneState1_[lane] = static_cast<std::uint32_t>(packed);
    laneState2_[lane] = static_cast<std::uint32_t>(packed >> 32);
    packed = laneJump_.apply(packed);
  }
  batchFirstPair_ = 0;
  nextBatchFirstPair_ = 0;
}

void BpskHardNoise::jumpLanesToNextBatch() {
  // Each lane ended where the next one started; the last one ended where the next refill starts.
  std::uint64_t packed = packGeneratorWords(laneState1_[kLanes - 1], laneState2_[kLanes - 1]);
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    laneState1_[lane] = static_cast<std::uint32_t>(packed);
    laneState2_[lane] = static_cast<std::uint32_t>(packed >> 32);
    packed = laneJump_.apply(packed);
  }
}

std::uint64_t BpskHardNoise::pairIndexOfSlot(std::uint32_t slot) const {
  if (slot >= kPairsPerBatch) return carriedPair_[slot - kPairsPerBatch];
  const std::uint64_t lane = slot % kLanes;
  const std::uint64_t pair = slot / kLanes;
  return batchFirstPair_ + lane * kPairsPerLane + pair;
}

std::uint32_t BpskHardNoise::nextAcceptedSlot(std::uint32_t slot) const {
  // The pair after the carried one is the refill's first; otherwise search on in the lane, then
  // in the following lanes.
  std::uint32_t lane = 0;
  std::uint32_t pair = 0;
  if (slot < kPairsPerBatch) {
    lane = slot % kLanes;
    pair = slot / kLanes + 1;
  }
  for (; lane < kLanes; ++lane, pair = 0) {
    for (std::uint32_t word = pair / 32; word < kPairsPerLane / 32; ++word) {
      std::uint32_t mask = acceptMasks_[word * kLanes + lane];
      if (word == pair / 32) mask &= ~std::uint32_t{0} << (pair % 32);
      if (mask != 0) {
        return (word * 32 + static_cast<std::uint32_t>(std::countr_zero(mask))) * kLanes + lane;
      }
    }
  }
  return kPairsPerBatch;  // not reached for an x entry that was queued
}

long double BpskHardNoise::exactGaussianOfSlot(std::uint32_t slot) const {
  return exactGaussian(exactPair(rawFirst_[slot], rawSecond_[slot], kMask2));
}

void BpskHardNoise::resolveUndecidedAcceptance() {
  // The kernel only says that some guess is undecided. Its single-precision S is within 2^-21.4
  // relative of s, and so is the one recomputed here in any floating-point format at least as
  // wide, so every pair within 2^-18 of 1 there is within 2^-17 here: those are decided exactly.
  const double band = 0x1p-17 * widening_;
  for (std::uint32_t slot = 0; slot < kPairsPerBatch; ++slot) {
    const auto n1 = static_cast<std::int32_t>(2 * rawFirst_[slot] - kMask2);
    const auto n2 = static_cast<std::int32_t>(2 * rawSecond_[slot] - kMask2);
    const double first = static_cast<float>(n1);
    const double second = static_cast<float>(n2);
    const double s = (first * first + second * second) * 0x1p-62;
    if (!(std::fabs(s - 1.0) <= band)) continue;
    ++fallbacks_.acceptance;
    const bool accepted = exactPair(rawFirst_[slot], rawSecond_[slot], kMask2).accepted();
    const std::uint32_t lane = slot % kLanes;
    const std::uint32_t pair = slot / kLanes;
    std::uint32_t& mask = acceptMasks_[(pair / 32) * kLanes + lane];
    const std::uint32_t bit = std::uint32_t{1} << (pair % 32);
    mask = accepted ? (mask | bit) : (mask & ~bit);
  }
}

void BpskHardNoise::refill() {
  const KernelParams params{twoSigmaSquared_, flipAbove_,  keepBelow_,
                            acceptLow_,       acceptHigh_, tinyS_};
  const Kernels kernels = kernelsFor(kernel_);
  const bool undecided =
      kernels.refill(laneState1_.data(), laneState2_.data(), rawFirst_.data(), rawSecond_.data(),
                     acceptMasks_.data(), kPairsPerLane, params);
  batchFirstPair_ = nextBatchFirstPair_;
  nextBatchFirstPair_ += kPairsPerBatch;
  jumpLanesToNextBatch();
  if (undecided) resolveUndecidedAcceptance();

  // Queue the x pairs (accepted pairs 0, 2, 4, ... counted from the start, in sequence order:
  // lane by lane, pair by pair); an x pair left without its y pair at the end waits in a carry
  // slot. Within a 64-pair word the prefix parity of the mask tells which accepted pairs are x.
  std::uint32_t* queue = queue_.data();
  std::uint32_t* queueFirst = queueFirst_.data();
  std::uint32_t* queueSecond = queueSecond_.data();
  const std::uint32_t* first = rawFirst_.data();
  const std::uint32_t* second = rawSecond_.data();
  std::size_t size = 0;
  std::uint32_t parity = 0;  // number of accepted pairs so far, mod 2
  if (hasCarry_) {
    queue[0] = carriedSlot_;
    queueFirst[0] = first[carriedSlot_];
    queueSecond[0] = second[carriedSlot_];
    size = 1;
    parity = 1;
  }
  const std::uint32_t* masks = acceptMasks_.data();
  for (std::uint32_t lane = 0; lane < kLanes; ++lane) {
    for (std::uint32_t word = 0; word < kPairsPerLane / 64; ++word) {
      const std::uint64_t accepted = masks[2 * word * kLanes + lane] |
                                     (std::uint64_t{masks[(2 * word + 1) * kLanes + lane]} << 32);
      std::uint64_t odd = accepted;  // bit i: parity of the accepted pairs up to i
      odd ^= odd << 1;
      odd ^= odd << 2;
      odd ^= odd << 4;
      odd ^= odd << 8;
      odd ^= odd << 16;
      odd ^= odd << 32;
      std::uint64_t x = accepted & (parity != 0 ? ~odd : odd);
      parity ^= static_cast<std::uint32_t>(odd >> 63);
      const std::uint32_t base = 64 * word * kLanes + lane;
      while (x != 0) {
        const std::uint32_t slot = base + static_cast<std::uint32_t>(std::countr_zero(x)) * kLanes;
        x &= x - 1;
        queue[size] = slot;
        queueFirst[size] = first[slot];
        queueSecond[size] = second[slot];
        ++size;
      }
    }
  }
  hasCarry_ = parity == 1;
  if (hasCarry_) {
    --size;
    const std::uint32_t slot = queue[size];
    const std::uint32_t carry = nextCarrySlot_;
    nextCarrySlot_ = carry == kPairsPerBatch ? kPairsPerBatch + 1 : kPairsPerBatch;
    carriedPair_[carry - kPairsPerBatch] = pairIndexOfSlot(slot);
    rawFirst_[carry] = rawFirst_[slot];
    rawSecond_[carry] = rawSecond_[slot];
    carriedSlot_ = carry;
  }
  kernels.classify(queueFirst, queueSecond, queueCodes_.data(), size, params);
  queueHead_ = 0;
  queueSize_ = size;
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
    if (queueHead_ == queueSize_) {
      refill();
      continue;
    }
    const std::size_t chunk = std::min(queueSize_ - queueHead_, count - done);
    const std::uint8_t* codes = queueCodes_.data() + queueHead_;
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
        ++fallbacks_.decisions;
        const std::uint32_t slot = queue_[queueHead_ + t];
        decisions[t] = exactDecision(static_cast<std::uint8_t>(bit), exactGaussianOfSlot(slot),
                                     exactGaussianOfSlot(nextAcceptedSlot(slot)), sigma_);
      }
    }
    write(done, decisions, chunk);
    queueHead_ += chunk;
    done += chunk;
    anyConsumed_ = true;
    lastConsumedSlot_ = queue_[queueHead_ - 1];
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
  static_assert(kPairsPerCount == kPairsPerBatch);
  mode_ = Mode::unset;
  AcceptedCount count;
  // The lanes need state2 within its mask, as in reset; any state after a step qualifies.
  // Otherwise nothing is counted and the caller steps.
  if (start.state2() > kMask2) return count;
  const double acceptanceBand = 0x1p-18 * widening_;
  const KernelParams params{0.0f,
                            0.0f,
                            0.0f,
                            saturatedFloat(0x1p62 * (1.0 - acceptanceBand)),
                            saturatedFloat(0x1p62 * (1.0 + acceptanceBand)),
                            0.0f};
  const Kernels kernels = kernelsFor(kernel_);
  std::uint64_t packed = packGeneratorWords(start.state1(), start.state2());
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    laneState1_[lane] = static_cast<std::uint32_t>(packed);
    laneState2_[lane] = static_cast<std::uint32_t>(packed >> 32);
    packed = laneJump_.apply(packed);
  }
  while (pairs - count.pairs >= kPairsPerBatch) {
    const bool undecided =
        kernels.refill(laneState1_.data(), laneState2_.data(), rawFirst_.data(), rawSecond_.data(),
                       acceptMasks_.data(), kPairsPerLane, params);
    if (undecided) resolveUndecidedAcceptance();
    std::uint64_t accepted = 0;
    for (const std::uint32_t mask : acceptMasks_)
      accepted += static_cast<std::uint64_t>(std::popcount(mask));
    if (count.accepted + accepted >= below) break;
    count.accepted += accepted;
    count.pairs += kPairsPerBatch;
    jumpLanesToNextBatch();
  }
  return count;
}

UniformGenerator BpskHardNoise::generatorState() const {
  if (mode_ == Mode::exact) return straight_;
  if (mode_ == Mode::unset || !anyConsumed_) return seeded_;
  // The last x entry used is in the current refill (or carried into it), and so is its y pair.
  const std::uint64_t lastPair = pairIndexOfSlot(nextAcceptedSlot(lastConsumedSlot_));
  return jumpedAhead(seeded_, 2 * (lastPair + 1));
}

}  // namespace tsim
