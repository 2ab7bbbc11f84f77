#include "channel/bpsk_hard_noise.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tsim {

// Why the fast classification is exact (all of it rests on the rule in the header).
//
// Uniform pair (k1, k2) = the state2 words after the two steps, k <= M = 2^31 - 1. With
// n = 2k - M (odd, |n| <= M):
// - w1 = float(n1 / M) = RHA24(n1) * 2^-31, where RHA24 rounds to 24 significant bits with ties
//   away from zero: n1 / M * 2^31 = n1 + n1 / M with |n1 / M| < 1, so for |n1| >= 2^25 the
//   rounding of n1 + n1 / M is that of the odd n1 (midpoints are even there), for
//   2^24 <= |n1| < 2^25 every odd n1 is a midpoint and n1 / M pushes it outwards, and below 2^24
//   n1 is exact. The extended-precision w1 is within 2^-64 of n1 / M, far closer than any
//   midpoint; both facts were also checked over all 2^31 values of k1. Integer-to-float
//   conversion rounds to nearest even, so the ties are moved out by one first.
// - s: w1^2 is exact in double; w2 = n2 * (1 / M) in double is within 2 * 2^-53 relative, so the
//   double s is within 6 * 2^-53 * s < 2^-49 of the exact value and the extended one within
//   2^-62. Outside 1 +- 2^-47 the test s > 1 is therefore settled by the double s.
// - The decision: with x = -1 / +1 and |g| <= 9.27 (s >= w1^2 >= 2^-62, |g| <= sqrt(-2 ln s)),
//   sigma <= 16 gives |rx| < 200, |ry| <= R = 9.5 sigma and d0 < 100000. Then d1 = d0 - 4 rx
//   exactly, and single-precision rounding of d0 moves it by at most 2^-24 d0, so whenever
//   |rx| >= tau = (2 + R^2) 2^-23 the decision is simply rx > 0 (the extended-precision errors
//   of d0 and d1, ~2^-62 d, do not matter at that distance).
// - rx has the sign of g sigma + x. If w1 points towards the sent point (or g = 0), |rx| >= 1.
//   Otherwise the decision flips exactly when T = g^2 sigma^2 = 2 w1^2 sigma^2 (-ln s) / s
//   exceeds 1, and |T - 1| >= mu = 12 tau keeps |g sigma| - 1 beyond 5 tau in magnitude.
// - T in double: ln s by exponent split and 2 atanh(z) with z = (m - 1) / (m + 1), |z| <= 0.1716,
//   series to z^10 / 11 (truncation below 6e-11 relative), plus roundings; the extended s
//   differs from the double one by at most 2^-43 relative when s >= 2^-40, which moves T by less
//   than 2e-9 for sigma <= 16. Both are far inside mu (>= 2.8e-6). Smaller s is sent to the exact
//   path.

namespace {

constexpr std::uint32_t kMask1 = 0x1FFFFFu;
constexpr std::uint32_t kMask2 = 0x7FFFFFFFu;
constexpr double kLargestSigma = 16.0;
constexpr std::uint8_t kAccepted = 1;
constexpr std::uint8_t kAcceptanceUndecided = 2;
constexpr std::uint8_t kPositive = 4;
constexpr std::uint8_t kFlipsWhenAway = 8;
constexpr std::uint8_t kFlipUndecided = 16;

// Generator state as one GF(2) vector: state1 in the low word, state2 in the high word.
std::uint64_t packState(std::uint32_t state1, std::uint32_t state2) {
  return static_cast<std::uint64_t>(state1) | (static_cast<std::uint64_t>(state2) << 32);
}

// Six rounds on a packed state: one step of the generator (it is linear in all 64 bits).
std::uint64_t stepPacked(std::uint64_t packed) {
  std::uint32_t state1 = static_cast<std::uint32_t>(packed);
  std::uint32_t state2 = static_cast<std::uint32_t>(packed >> 32);
  for (int round = 0; round < 6; ++round) {
    const std::uint32_t newState1 = state2 & kMask1;
    state2 = ((state2 >> 21) ^ ((state1 ^ state2) << 10)) & kMask2;
    state1 = newState1;
  }
  return packState(state1, state2);
}

// A 64 x 64 matrix over GF(2) as the images of the 64 unit vectors.
using Matrix = std::vector<std::uint64_t>;

std::uint64_t applyMatrix(const Matrix& columns, std::uint64_t vector) {
  std::uint64_t result = 0;
  for (int bit = 0; bit < 64; ++bit) {
    if ((vector >> bit) & 1u) result ^= columns[static_cast<std::size_t>(bit)];
  }
  return result;
}

Matrix multiply(const Matrix& left, const Matrix& right) {
  Matrix product(64);
  for (std::size_t bit = 0; bit < 64; ++bit)
    product[bit] = applyMatrix(left, right[bit]);
  return product;
}

Matrix stepMatrix() {
  Matrix columns(64);
  for (std::size_t bit = 0; bit < 64; ++bit)
    columns[bit] = stepPacked(std::uint64_t{1} << bit);
  return columns;
}

// x -> step^count (x), by squaring.
std::uint64_t jumpPacked(const Matrix& step, std::uint64_t packed, std::uint64_t count) {
  Matrix power = step;
  while (count != 0) {
    if (count & 1u) packed = applyMatrix(power, packed);
    count >>= 1;
    if (count != 0) power = multiply(power, power);
  }
  return packed;
}

Matrix matrixPower(const Matrix& step, std::uint64_t count) {
  Matrix result(64);
  for (std::size_t bit = 0; bit < 64; ++bit) {
    result[bit] = jumpPacked(step, std::uint64_t{1} << bit, count);
  }
  return result;
}

std::uint64_t applyByteTable(const std::vector<std::uint64_t>& table, std::uint64_t vector) {
  std::uint64_t result = 0;
  for (std::size_t byte = 0; byte < 8; ++byte) {
    result ^= table[byte * 256 + ((vector >> (8 * byte)) & 0xFFu)];
  }
  return result;
}

// The straightforward rule, in extended precision, for one accepted pair.
struct ExactPair {
  long double s;
  long double w1;
};

ExactPair exactPair(std::uint32_t first, std::uint32_t second, std::uint32_t mask2) {
  const long double r1 = static_cast<long double>(first) / static_cast<long double>(mask2);
  const float w1 = static_cast<float>(2.0L * r1 - 1.0L);
  const long double r2 = static_cast<long double>(second) / static_cast<long double>(mask2);
  const long double w2 = 2.0L * r2 - 1.0L;
  const long double w1Wide = w1;
  return {w2 * w2 + w1Wide * w1Wide, w1Wide};
}

long double exactGaussian(const ExactPair& pair) {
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

// ---- Vector classification of one refill -------------------------------------------------------

struct KernelParams {
  double twoSigmaSquared;
  double flipAbove;
  double keepBelow;
  double acceptLow;
  double acceptHigh;
  double tinyS;
};

constexpr int kVectorLanes = 16;
using U32v = std::uint32_t __attribute__((vector_size(4 * kVectorLanes)));
using I32v = std::int32_t __attribute__((vector_size(4 * kVectorLanes)));
using F32v = float __attribute__((vector_size(4 * kVectorLanes)));
using F64v = double __attribute__((vector_size(8 * kVectorLanes)));
using I64v = std::int64_t __attribute__((vector_size(8 * kVectorLanes)));
using U64v = std::uint64_t __attribute__((vector_size(8 * kVectorLanes)));
using U8v = std::uint8_t __attribute__((vector_size(kVectorLanes)));

// Runs every lane over `pairsPerLane` pairs from its state, leaves the lanes at their ends, and
// writes the pairs and their codes pair-major. Compiled once per instruction set (below); every
// operation is plain IEEE arithmetic without contraction, so all variants agree.
[[gnu::always_inline]] inline void classifyPairs(std::uint32_t* state1, std::uint32_t* state2,
                                                 std::uint32_t* first, std::uint32_t* second,
                                                 std::uint8_t* codes, int pairsPerLane,
                                                 const KernelParams& params) {
  U32v a;
  U32v b;
  std::memcpy(&a, state1, sizeof a);
  std::memcpy(&b, state2, sizeof b);
  for (int pair = 0; pair < pairsPerLane; ++pair) {
    for (int round = 0; round < 6; ++round) {
      const U32v newA = b & kMask1;
      b = ((b >> 21) ^ ((a ^ b) << 10)) & kMask2;
      a = newA;
    }
    const U32v k1 = b;
    for (int round = 0; round < 6; ++round) {
      const U32v newA = b & kMask1;
      b = ((b >> 21) ^ ((a ^ b) << 10)) & kMask2;
      a = newA;
    }
    const U32v k2 = b;
    const std::size_t offset = static_cast<std::size_t>(pair) * kVectorLanes;
    std::memcpy(first + offset, &k1, sizeof k1);
    std::memcpy(second + offset, &k2, sizeof k2);

    // w1 exactly (ties of the 24-bit rounding moved outwards), w2 and s in double.
    const I32v n1 = reinterpret_cast<I32v>(k1 + k1 - kMask2);
    const I32v n2 = reinterpret_cast<I32v>(k2 + k2 - kMask2);
    const I32v sign = n1 >> 31;
    const I32v magnitude = (n1 ^ sign) - sign;
    const I32v tie = (magnitude >= (1 << 24)) & (magnitude < (1 << 25));
    const I32v outwards = n1 + (tie & (sign | 1));
    const F64v w1 =
        __builtin_convertvector(__builtin_convertvector(outwards, F32v), F64v) * 0x1p-31;
    const F64v w2 = __builtin_convertvector(n2, F64v) * (1.0 / 2147483647.0);
    const F64v w1Squared = w1 * w1;
    const F64v s = w2 * w2 + w1Squared;
    const I64v accepted = s <= 1.0;
    const I64v acceptanceUndecided = (s >= params.acceptLow) & (s <= params.acceptHigh);

    // ln s = e ln 2 + ln m with m in [sqrt(1/2), sqrt(2)).
    const U64v bits = reinterpret_cast<U64v>(s);
    const U64v mantissa = bits & 0x000FFFFFFFFFFFFFull;
    const U64v upper = reinterpret_cast<U64v>(mantissa > 0x6A09E667F3BCDull);
    const F64v m = reinterpret_cast<F64v>(
        mantissa | (0x3FF0000000000000ull - (upper & 0x0010000000000000ull)));
    const F64v exponent = reinterpret_cast<F64v>((bits >> 52) | 0x4330000000000000ull) -
                          (0x1p52 + 1023.0) + reinterpret_cast<F64v>(upper & 0x3FF0000000000000ull);
    const F64v f = m - 1.0;
    const F64v z = f / (f + 2.0);
    const F64v zz = z * z;
    F64v series = zz * (1.0 / 11.0) + 1.0 / 9.0;
    series = series * zz + 1.0 / 7.0;
    series = series * zz + 1.0 / 5.0;
    series = series * zz + 1.0 / 3.0;
    series = series * zz + 1.0;
    const F64v logS = exponent * 0.69314718055994530942 + (z + z) * series;

    // T s = 2 w1^2 sigma^2 (-ln s) against (1 +- mu) s.
    const F64v scaled = params.twoSigmaSquared * w1Squared * (-logS);
    const I64v flips = scaled > s * params.flipAbove;
    const I64v keeps = scaled < s * params.keepBelow;
    const I64v flipUndecided = ~(flips | keeps) | (s < params.tinyS);
    const I64v positive = __builtin_convertvector(n1 > 0, I64v);

    const I64v code = (accepted & kAccepted) | (acceptanceUndecided & kAcceptanceUndecided) |
                      (positive & kPositive) | (flips & kFlipsWhenAway) |
                      (flipUndecided & kFlipUndecided);
    const U8v narrow = __builtin_convertvector(code, U8v);
    std::memcpy(codes + offset, &narrow, sizeof narrow);
  }
  std::memcpy(state1, &a, sizeof a);
  std::memcpy(state2, &b, sizeof b);
}

using ClassifyFunction = void (*)(std::uint32_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*,
                                  std::uint8_t*, int, const KernelParams&);

void classifyPortable(std::uint32_t* state1, std::uint32_t* state2, std::uint32_t* first,
                      std::uint32_t* second, std::uint8_t* codes, int pairsPerLane,
                      const KernelParams& params) {
  classifyPairs(state1, state2, first, second, codes, pairsPerLane, params);
}

#if defined(__x86_64__) || defined(__i386__)
#define TSIM_BPSK_NOISE_X86 1

[[gnu::target("avx2")]] void classifyAvx2(std::uint32_t* state1, std::uint32_t* state2,
                                          std::uint32_t* first, std::uint32_t* second,
                                          std::uint8_t* codes, int pairsPerLane,
                                          const KernelParams& params) {
  classifyPairs(state1, state2, first, second, codes, pairsPerLane, params);
}

[[gnu::target("avx512f,avx512dq,avx512bw,avx512vl")]] void classifyAvx512(
    std::uint32_t* state1, std::uint32_t* state2, std::uint32_t* first, std::uint32_t* second,
    std::uint8_t* codes, int pairsPerLane, const KernelParams& params) {
  classifyPairs(state1, state2, first, second, codes, pairsPerLane, params);
}
#endif

ClassifyFunction classifyFunction(BpskHardNoise::Kernel kernel) {
  switch (kernel) {
#ifdef TSIM_BPSK_NOISE_X86
    case BpskHardNoise::Kernel::avx2:
      return classifyAvx2;
    case BpskHardNoise::Kernel::avx512:
      return classifyAvx512;
#endif
    default:
      return classifyPortable;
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
      stepColumns_(stepMatrix()),
      laneJumpTable_(8 * 256),
      laneState1_(kLanes),
      laneState2_(kLanes),
      rawFirst_(kPairsPerBatch + 1),
      rawSecond_(kPairsPerBatch + 1),
      codes_(kPairsPerBatch),
      queue_(kPairsPerBatch + 2) {
  static_assert(kLanes == kVectorLanes);
  const Matrix laneJump = matrixPower(stepColumns_, 2 * kPairsPerLane);
  for (std::size_t byte = 0; byte < 8; ++byte) {
    for (std::size_t value = 0; value < 256; ++value) {
      std::uint64_t image = 0;
      for (std::size_t bit = 0; bit < 8; ++bit) {
        if ((value >> bit) & 1u) image ^= laneJump[8 * byte + bit];
      }
      laneJumpTable_[byte * 256 + value] = image;
    }
  }
}

void BpskHardNoise::widenUndecidedBandsForTesting(double factor) {
  widening_ = std::max(factor, 1.0);
}

void BpskHardNoise::reset(const UniformGenerator& seeded, float sigma) {
  seeded_ = seeded;
  straight_ = seeded;
  sigma_ = sigma;
  fallbacks_ = {};
  queueHead_ = 0;
  queueSize_ = 0;
  anyConsumed_ = false;
  lastConsumedPair_ = 0;
  const bool standardMasks = seeded.mask1 == kMask1 && seeded.mask2 == kMask2;
  const bool sigmaInRange = sigma >= 0.0f && sigma <= kLargestSigma;  // false for NaN
  if (!standardMasks || !sigmaInRange) {
    mode_ = Mode::exact;
    return;
  }
  mode_ = Mode::fast;

  const double wideSigma = sigma;
  const double yBound = 9.5 * wideSigma;
  const double tau = (2.0 + yBound * yBound) * 0x1p-23;
  const double mu = 12.0 * tau * widening_;
  twoSigmaSquared_ = 2.0 * wideSigma * wideSigma;
  flipAbove_ = 1.0 + mu;
  keepBelow_ = 1.0 - mu;
  acceptanceBand_ = 0x1p-47 * widening_;
  tinyS_ = 0x1p-40 * widening_;

  std::uint64_t packed = packState(seeded.state1, seeded.state2);
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    laneState1_[lane] = static_cast<std::uint32_t>(packed);
    laneState2_[lane] = static_cast<std::uint32_t>(packed >> 32);
    packed = applyByteTable(laneJumpTable_, packed);
  }
  batchFirstPair_ = 0;
  nextBatchFirstPair_ = 0;
}

void BpskHardNoise::jumpLanesToNextBatch() {
  // Each lane ended where the next one started; the last one ended where the next refill starts.
  std::uint64_t packed = packState(laneState1_[kLanes - 1], laneState2_[kLanes - 1]);
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    laneState1_[lane] = static_cast<std::uint32_t>(packed);
    laneState2_[lane] = static_cast<std::uint32_t>(packed >> 32);
    packed = applyByteTable(laneJumpTable_, packed);
  }
}

std::uint64_t BpskHardNoise::pairIndexOfEntry(std::uint32_t entry) const {
  const std::uint32_t slot = entry >> 8;
  if (slot == kPairsPerBatch) return carriedPair_;
  const std::uint64_t lane = slot % kLanes;
  const std::uint64_t pair = slot / kLanes;
  return batchFirstPair_ + lane * kPairsPerLane + pair;
}

long double BpskHardNoise::exactGaussianOfEntry(std::uint32_t entry) const {
  const std::uint32_t slot = entry >> 8;
  return exactGaussian(exactPair(rawFirst_[slot], rawSecond_[slot], kMask2));
}

void BpskHardNoise::refill() {
  // At most one accepted pair is left; it moves to the carry slot before the pairs are replaced.
  std::size_t size = 0;
  if (queueHead_ < queueSize_) {
    const std::uint32_t entry = queue_[queueHead_];
    const std::uint32_t slot = entry >> 8;
    const std::uint64_t pairIndex = pairIndexOfEntry(entry);
    rawFirst_[kPairsPerBatch] = rawFirst_[slot];
    rawSecond_[kPairsPerBatch] = rawSecond_[slot];
    carriedPair_ = pairIndex;
    queue_[0] = (static_cast<std::uint32_t>(kPairsPerBatch) << 8) | (entry & 0xFFu);
    size = 1;
  }

  const KernelParams params{twoSigmaSquared_,      flipAbove_, keepBelow_, 1.0 - acceptanceBand_,
                            1.0 + acceptanceBand_, tinyS_};
  classifyFunction(kernel_)(laneState1_.data(), laneState2_.data(), rawFirst_.data(),
                            rawSecond_.data(), codes_.data(), kPairsPerLane, params);
  batchFirstPair_ = nextBatchFirstPair_;
  nextBatchFirstPair_ += kPairsPerBatch;
  jumpLanesToNextBatch();

  // Accepted pairs in sequence order: lane by lane, pair by pair.
  std::uint32_t* queue = queue_.data();
  for (std::uint32_t lane = 0; lane < kLanes; ++lane) {
    for (std::uint32_t pair = 0; pair < kPairsPerLane; ++pair) {
      const std::uint32_t slot = pair * kLanes + lane;
      std::uint32_t code = codes_[slot];
      if (code & kAcceptanceUndecided) {
        ++fallbacks_.acceptance;
        const ExactPair exact = exactPair(rawFirst_[slot], rawSecond_[slot], kMask2);
        code = (code & ~std::uint32_t{kAccepted}) | (exact.s > 1.0L ? 0u : kAccepted);
      }
      queue[size] = (slot << 8) | code;
      size += code & kAccepted;
    }
  }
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
      write(i, exactDecision(bits[i] != 0 ? 1 : 0, g1, g2, sigma_));
    }
    return;
  }
  std::size_t done = 0;
  while (done < count) {
    if (queueSize_ - queueHead_ < 2) refill();
    const std::size_t chunk = std::min((queueSize_ - queueHead_) / 2, count - done);
    const std::uint32_t* entries = queue_.data() + queueHead_;
    for (std::size_t t = 0; t < chunk; ++t) {
      const std::uint32_t entry = entries[2 * t];
      const std::uint32_t bit = bits[done + t] != 0 ? 1u : 0u;
      const std::uint32_t away = ((entry >> 2) ^ bit) & 1u;  // w1 points away from the sent point
      std::uint32_t decision = bit ^ (away & (entry >> 3));
      if ((entry & kFlipUndecided) && away) [[unlikely]] {
        ++fallbacks_.decisions;
        decision = exactDecision(static_cast<std::uint8_t>(bit), exactGaussianOfEntry(entry),
                                 exactGaussianOfEntry(entries[2 * t + 1]), sigma_);
      }
      write(done + t, static_cast<std::uint8_t>(decision));
    }
    queueHead_ += 2 * chunk;
    done += chunk;
    if (chunk != 0) {
      anyConsumed_ = true;
      lastConsumedPair_ = pairIndexOfEntry(queue_[queueHead_ - 1]);
    }
  }
}

void BpskHardNoise::transmit(std::span<const std::uint8_t> bits,
                             std::span<std::uint8_t> decisions) {
  const std::size_t written = std::min(bits.size(), decisions.size());
  transmitWith(bits, [&](std::size_t i, std::uint8_t decision) {
    if (i < written) decisions[i] = decision;
  });
}

void BpskHardNoise::transmit(std::span<const std::uint8_t> bits, std::span<std::uint64_t> words,
                             unsigned slice) {
  const std::size_t written = std::min(bits.size(), words.size());
  const std::uint64_t mask = std::uint64_t{1} << (slice & 63u);
  transmitWith(bits, [&](std::size_t i, std::uint8_t decision) {
    if (i < written) words[i] = (words[i] & ~mask) | (decision != 0 ? mask : 0);
  });
}

UniformGenerator BpskHardNoise::generatorState() const {
  if (mode_ == Mode::exact) return straight_;
  UniformGenerator state = seeded_;
  if (mode_ == Mode::unset || !anyConsumed_) return state;
  const std::uint64_t uniforms = 2 * (lastConsumedPair_ + 1);
  const std::uint64_t packed =
      jumpPacked(stepColumns_, packState(seeded_.state1, seeded_.state2), uniforms);
  state.state1 = static_cast<std::uint32_t>(packed);
  state.state2 = static_cast<std::uint32_t>(packed >> 32);
  return state;
}

}  // namespace tsim
