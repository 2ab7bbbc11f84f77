#include "codec/incremental_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

#include "codec/codec_state.h"
#include "codec/encoding_rule.h"
#include "codec/plain_schedule.h"
#include "codec/syndrome_member.h"
#include "platform/instruction_set_target.h"

#include <bit>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TSIM_RUN_SUMS_X86 1
#endif

namespace tsim {
namespace {

constexpr int kRunLength = 16;

// GCC lowers generic vector operations for the instruction set of the function that holds them,
// so the kernel is included under each target; the widest one the processor has is used. Each
// set has its own test of which of the lanes at `sums` lie above a limit (bit per lane), as the
// generic form becomes a chain of extractions.
namespace portable {
constexpr int kVectorBytes = 16;
inline std::uint32_t lanesAbove(const std::int64_t* sums, std::int64_t limit) {
  return (sums[0] > limit ? 1u : 0u) | (sums[1] > limit ? 2u : 0u);
}
inline std::uint32_t lanesAbove32(const std::int32_t* sums, std::int32_t limit) {
  std::uint32_t mask = 0;
  for (int k = 0; k < 4; ++k)
    mask |= sums[k] > limit ? 1u << k : 0u;
  return mask;
}
// clang-format off
#include "codec/run_sums_kernel.inc"
// clang-format on
}  // namespace portable

#ifdef TSIM_RUN_SUMS_X86
TSIM_TARGET_BEGIN("avx2")
namespace avx2 {
constexpr int kVectorBytes = 32;
inline std::uint32_t lanesAbove(const std::int64_t* sums, std::int64_t limit) {
  const __m256i above = _mm256_cmpgt_epi64(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums)), _mm256_set1_epi64x(limit));
  return static_cast<std::uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(above)));
}
inline std::uint32_t lanesAbove32(const std::int32_t* sums, std::int32_t limit) {
  const __m256i above = _mm256_cmpgt_epi32(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums)), _mm256_set1_epi32(limit));
  return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(above)));
}
// clang-format off
#include "codec/run_sums_kernel.inc"
// clang-format on
}  // namespace avx2
TSIM_TARGET_END()

TSIM_TARGET_BEGIN("avx512f")
namespace avx512 {
constexpr int kVectorBytes = 64;
inline std::uint32_t lanesAbove(const std::int64_t* sums, std::int64_t limit) {
  return _mm512_cmpgt_epi64_mask(_mm512_loadu_si512(sums), _mm512_set1_epi64(limit));
}
inline std::uint32_t lanesAbove32(const std::int32_t* sums, std::int32_t limit) {
  return _mm512_cmpgt_epi32_mask(_mm512_loadu_si512(sums), _mm512_set1_epi32(limit));
}
// clang-format off
#include "codec/run_sums_kernel.inc"
// clang-format on
}  // namespace avx512
TSIM_TARGET_END()
#endif

IncrementalDecoder::Kernels kernelsOf(IncrementalDecoder::Kernel kernel) {
  using Kernel = IncrementalDecoder::Kernel;
  if (kernel == Kernel::automatic || !IncrementalDecoder::kernelAvailable(kernel)) {
    kernel = IncrementalDecoder::kernelAvailable(Kernel::avx512) ? Kernel::avx512
             : IncrementalDecoder::kernelAvailable(Kernel::avx2) ? Kernel::avx2
                                                                 : Kernel::portable;
  }
  switch (kernel) {
#ifdef TSIM_RUN_SUMS_X86
    case Kernel::avx512:
      return {avx512::formRun,        avx512::hardWord,        avx512::runAbove,
              avx512::prepareSearch,  avx512::formRunAbove,    avx512::formRun32,
              avx512::formRunAbove32, avx512::prepareSearch32, avx512::splitInfo,
              avx512::splitCheck};
    case Kernel::avx2:
      return {avx2::formRun,      avx2::hardWord,  avx2::runAbove,       avx2::prepareSearch,
              avx2::formRunAbove, avx2::formRun32, avx2::formRunAbove32, avx2::prepareSearch32,
              avx2::splitInfo,    avx2::splitCheck};
#endif
    default:
      return {portable::formRun,        portable::hardWord,        portable::runAbove,
              portable::prepareSearch,  portable::formRunAbove,    portable::formRun32,
              portable::formRunAbove32, portable::prepareSearch32, portable::splitInfo,
              portable::splitCheck};
  }
}

}  // namespace

bool IncrementalDecoder::kernelAvailable(Kernel kernel) {
  switch (kernel) {
    case Kernel::automatic:
    case Kernel::portable:
      return true;
#ifdef TSIM_RUN_SUMS_X86
    case Kernel::avx2:
      return __builtin_cpu_supports("avx2");
    case Kernel::avx512:
      return __builtin_cpu_supports("avx512f");
#endif
    default:
      return false;
  }
}

IncrementalDecoder::IncrementalDecoder(const MultiThresholdCodec& codec, Kernel kernel, Lanes lanes)
    : codec_(codec), kernels_(kernelsOf(kernel)), narrowAllowed_(lanes != Lanes::wide) {
  static_assert(kRun == kRunLength);
  if (!codec.isValid()) return;
  const BranchCounts counts = codec.branchCounts();
  nk_ = counts.nk;
  nr_ = counts.nr;
  length_ = codec.blockLength();
  CodeTaps code = codeTaps(codec);
  taps_ = std::move(code.taps);
  members_ = std::move(code.members);
  const auto info = static_cast<std::size_t>(nk_) * length_;
  const auto check = static_cast<std::size_t>(nr_) * length_;
  decisions_.resize(info);
  differences_.resize(info);
  sent_.resize(info);
  magnitudes_.resize(info);
  totals_.resize(info);
  ownTerms_.resize(info);
  signedWeights_.resize(static_cast<std::size_t>(length_));
  syndrome_.resize(check);
  checkMagnitudes_.resize(check);
  minimumMagnitudes_.resize(check);
  secondMagnitudes_.resize(check);
  elementWeights_.resize(2 * check);
  elementWeights32_.resize(2 * check);
  ownTerms32_.resize(info);
  elementOffsets_.resize(static_cast<std::size_t>(nk_));
  offsetsBelow_.resize(static_cast<std::size_t>(nk_));
  offsetsUsed_.resize(static_cast<std::size_t>(nk_));
  for (int i = 0; i < nk_; ++i) {
    std::vector<int>& offsets = elementOffsets_[static_cast<std::size_t>(i)];
    std::vector<int>& below = offsetsBelow_[static_cast<std::size_t>(i)];
    below.push_back(0);
    for (int v = 0; v < nr_; ++v) {
      for (const int tap : taps_[static_cast<std::size_t>(i) * nr_ + v])
        offsets.push_back(2 * v * length_ + length_ - tap);
      below.push_back(static_cast<int>(offsets.size()));
    }
  }

  // Segment j ends at (j + 1) x L / segmentCount, 64-bit as in the codec.
  const int segments = codec.segmentCount();
  segmentEnds_.resize(static_cast<std::size_t>(std::max(segments, 0)));
  for (int j = 0; j < segments; ++j) {
    segmentEnds_[static_cast<std::size_t>(j)] =
        static_cast<int>((static_cast<std::int64_t>(j) + 1) * length_ / segments);
  }
  cascadeLength_ = codec.cascadeLength();
  const std::vector<int>& types = codec.cascadeTypes();
  if (std::find(types.begin(), types.end(), 2) != types.end()) {
    hamming_.configure(HammingCode::orderForLength(cascadeLength_));
    // Only with L a whole number of groups (as supports demands before any decode).
    if (hamming_.length() > 0 && length_ % cascadeLength_ == 0) {
      static_assert(HammingCode::kCapacity * 2 <= 1 << kWordChangeBits);
      groupWords_.resize(static_cast<std::size_t>(length_ / cascadeLength_));
      wordChanges_.resize(static_cast<std::size_t>(length_));
      for (int t = 0; t < length_; ++t) {
        const int k = t % cascadeLength_;
        const int change = k < hamming_.length() ? hamming_.columnValue(k) * 2 + 1 : 0;
        wordChanges_[static_cast<std::size_t>(t)] =
            (t / cascadeLength_) << kWordChangeBits | change;
      }
    }
  }
  runStride_ = std::max(cascadeLength_, kRun);
  runTotals_.resize(static_cast<std::size_t>(nk_) * runStride_);
  candidates_.resize(static_cast<std::size_t>(nk_));
  aloneInRun_.resize(static_cast<std::size_t>(nk_));
}

bool IncrementalDecoder::supports(const MultiThresholdCodec& codec) {
  if (!hasSettingsInRange(codec)) return false;
  // A valid codec has 1..L segments and a group length its inner codes take (q >= 2 for single
  // parity, 8..2047 for extended Hamming), and L is then a whole number of groups; checked again
  // because the work areas are sized by them.
  const int length = codec.blockLength();
  if (codec.segmentCount() < 1 || codec.segmentCount() > length) return false;
  const int q = codec.cascadeLength();
  const std::vector<int>& types = codec.cascadeTypes();
  for (int it = 0; it < codec.iterationCount(); ++it) {
    const int type = types[static_cast<std::size_t>(it)];
    if (type != 1 && type != 2) continue;
    if (q < 2 || length % q != 0) return false;
    if (type == 2 && (q < 8 || q > kMaxCascadeLength)) return false;
  }
  return true;
}

void IncrementalDecoder::prepareBlock(BitBranches sent, SoftBranches infoSoft,
                                      SoftBranches checkSoft) {
  const int length = length_;
  errors_ = 0;
  int even = 0;  // bit 0 set once a magnitude is even
  int largestInfo = 0;
  int largestCheck = 0;
  for (int i = 0; i < nk_; ++i) {
    const std::size_t base = static_cast<std::size_t>(i) * length;
    const std::int32_t* soft = infoSoft[i].data();
    const std::uint8_t* sentIn = sent[i].data();
    errors_ += kernels_.splitInfo(soft, sentIn, decisions_.data() + base, magnitudes_.data() + base,
                                  sent_.data() + base, length, even, largestInfo);
  }
  std::fill(differences_.begin(), differences_.end(), 0);
  // Syndrome = received check bit XOR the re-encoded decisions, one information bit of every
  // equation at a time (the XOR does not depend on the order).
  syndromeBits_ = 0;
  for (int v = 0; v < nr_; ++v) {
    std::uint8_t* syndrome = syndrome_.data() + static_cast<std::size_t>(v) * length;
    const std::int32_t* soft = checkSoft[v].data();
    int* magnitudes = checkMagnitudes_.data() + static_cast<std::size_t>(v) * length;
    kernels_.splitCheck(soft, syndrome, magnitudes, length, even, largestCheck);
    for (const Member& member : members_[static_cast<std::size_t>(v)]) {
      const std::uint8_t* decided =
          decisions_.data() + static_cast<std::size_t>(member.branch) * length;
      // Equation t holds bit t + tap: positions below L - tap, then the wrapped ones.
      const int split = length - member.tap;
      xorBytes(syndrome, decided + member.tap, static_cast<std::size_t>(split));
      xorBytes(syndrome + split, decided, static_cast<std::size_t>(member.tap));
    }
    Count ones = 0;
    for (int t = 0; t < length; ++t)
      ones += syndrome[t];
    syndromeBits_ += ones;
  }
  oddMagnitudes_ = even == 0;
  largestInfoMagnitude_ = largestInfo;
  largestCheckMagnitude_ = largestCheck;
  narrow_ = false;
  groupWordsFormed_ = false;
  minimaFormed_ = false;
  ownFormed_ = false;
  onDemand_ = false;
  formed_ = {};
}

void IncrementalDecoder::formMinima() {
  // The running minimum of each equation's reliabilities (check bit first, then the information
  // bits in tap order) and the value it held before its last lowering, exactly as the codec forms
  // them; one information bit of every equation at a time, which keeps each equation's order.
  const int length = length_;
  for (int v = 0; v < nr_; ++v) {
    const std::size_t base = static_cast<std::size_t>(v) * length;
    int* minimum = minimumMagnitudes_.data() + base;
    int* second = secondMagnitudes_.data() + base;
    std::copy_n(checkMagnitudes_.data() + base, length, minimum);
    std::copy_n(checkMagnitudes_.data() + base, length, second);
    for (const Member& member : members_[static_cast<std::size_t>(v)]) {
      const int* magnitude = magnitudes_.data() + static_cast<std::size_t>(member.branch) * length;
      for (int t = 0; t < length; ++t) {
        int p = t + member.tap;
        if (p >= length) p -= length;
        const int x = magnitude[p];
        const bool lower = x <= minimum[t];
        second[t] = lower ? minimum[t] : second[t];
        minimum[t] = lower ? x : minimum[t];
      }
    }
  }
  minimaFormed_ = true;
}

namespace {

// Adds the signed weights of the elements of one tap to the sums of a branch: bit t holds the
// element at t - tap (taps are below L, so the positions below the tap wrap). term(p, t) gives
// +e for an element p that is 1 and -e for one that is 0, without branches (the syndrome follows
// the noise).
template <class Term>
void addTap(std::int64_t* sums, int length, int tap, Term term) {
  for (int t = 0; t < tap; ++t)
    sums[t] += term(t - tap + length, t);
  for (int t = tap; t < length; ++t)
    sums[t] += term(t - tap, t);
}

}  // namespace

void IncrementalDecoder::formElementWeights(int method, int checkBranches, std::int64_t weight) {
  if (method == 1 && !minimaFormed_) formMinima();
  for (int i = 0; i < nk_; ++i) {
    offsetsUsed_[static_cast<std::size_t>(i)] =
        offsetsBelow_[static_cast<std::size_t>(i)][static_cast<std::size_t>(checkBranches)];
  }
  narrow_ = narrowAllowed_ && sumsFitInt32(weight);
  const int length = length_;
  for (int v = 0; v < checkBranches; ++v) {
    const std::size_t base = static_cast<std::size_t>(v) * length;
    const std::uint8_t* syndrome = syndrome_.data() + base;
    const int* magnitude =
        (method == 0 ? checkMagnitudes_.data() : minimumMagnitudes_.data()) + base;
    if (narrow_) {
      std::int32_t* weights = elementWeights32_.data() + 2 * base;
      for (int p = 0; p < length; ++p) {
        const std::int32_t signedWeight = (2 * syndrome[p] - 1) * magnitude[p];
        weights[p] = signedWeight;
        weights[p + length] = signedWeight;
      }
      continue;
    }
    std::int64_t* weights = elementWeights_.data() + 2 * base;
    for (int p = 0; p < length; ++p) {
      const std::int64_t signedWeight =
          (2 * static_cast<std::int64_t>(syndrome[p]) - 1) * magnitude[p];
      weights[p] = signedWeight;
      weights[p + length] = signedWeight;
    }
  }
  if (narrow_) std::copy(ownTerms_.begin(), ownTerms_.end(), ownTerms32_.begin());
  // Bit (i, x) shares element (v, x - tap) with bit (i', x - tap + tap') for every member
  // (i', tap') of check branch v: the bits at offset tap' - tap on branch i'. Positions wrap, so
  // an offset d reaches the run of x only if d mod L lies within kRun - 1 of 0 or of L; the
  // offset 0 on branch i itself is the bit's own sum.
  for (int i = 0; i < nk_; ++i) {
    bool alone = true;
    for (int v = 0; v < checkBranches; ++v) {
      for (const int tap : taps_[static_cast<std::size_t>(i) * nr_ + v]) {
        for (const Member& member : members_[static_cast<std::size_t>(v)]) {
          const int offset = member.tap - tap;
          if (offset == 0 && member.branch == i) continue;
          const int wrapped = offset < 0 ? offset + length : offset;
          if (wrapped < kRun || length - wrapped < kRun) alone = false;
        }
      }
    }
    aloneInRun_[static_cast<std::size_t>(i)] = alone;
  }
  onDemand_ = true;
  formed_ = {method, checkBranches};
}

std::int64_t IncrementalDecoder::totalAt(int branch, int t) const {
  const std::size_t at = static_cast<std::size_t>(branch) * length_ + t;
  if (!onDemand_) return totals_[at];
  const std::vector<int>& offsets = elementOffsets_[static_cast<std::size_t>(branch)];
  const int used = offsetsUsed_[static_cast<std::size_t>(branch)];
  if (narrow_) {
    const std::int32_t* weights = elementWeights32_.data() + t;
    std::int64_t total = ownTerms32_[at];
    for (int k = 0; k < used; ++k)
      total += weights[offsets[static_cast<std::size_t>(k)]];
    return total;
  }
  const std::int64_t* weights = elementWeights_.data() + t;
  std::int64_t total = ownTerms_[at];
  for (int k = 0; k < used; ++k)
    total += weights[offsets[static_cast<std::size_t>(k)]];
  return total;
}

const std::int64_t* IncrementalDecoder::totalsAt(int branch, int lo, int count,
                                                 std::int64_t* scratch) const {
  const std::size_t at = static_cast<std::size_t>(branch) * length_ + lo;
  if (!onDemand_) return totals_.data() + at;
  const std::int64_t* own = ownTerms_.data() + at;
  const std::vector<int>& offsets = elementOffsets_[static_cast<std::size_t>(branch)];
  const int used = offsetsUsed_[static_cast<std::size_t>(branch)];
  const std::int64_t* weights = elementWeights_.data() + lo;
  // Whole runs in vector registers; a shorter last run bit by bit.
  int k = 0;
  if (narrow_) {
    for (; k + kRun <= count; k += kRun) {
      kernels_.formRun32(ownTerms32_.data() + at + k, elementWeights32_.data() + lo + k,
                         offsets.data(), used, scratch + k);
    }
  }
  for (; k + kRun <= count; k += kRun)
    kernels_.formRun(own + k, weights + k, offsets.data(), used, scratch + k);
  for (; k < count; ++k)
    scratch[k] = totalAt(branch, lo + k);
  return scratch;
}

std::uint32_t IncrementalDecoder::runAboveAt(int branch, int lo, std::int64_t limit) const {
  const std::size_t at = static_cast<std::size_t>(branch) * length_ + lo;
  const int* offsets = elementOffsets_[static_cast<std::size_t>(branch)].data();
  const int used = offsetsUsed_[static_cast<std::size_t>(branch)];
  if (narrow_) {
    // Every sum s has |s| < 2^31 - 1 (sumsFitInt32): a limit above the int32 range has no sum
    // above it, and one below it every sum, as the limit clamped into the range gives.
    const auto clamped = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        limit, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    return kernels_.formRunAbove32(ownTerms32_.data() + at, elementWeights32_.data() + lo, offsets,
                                   used, clamped);
  }
  return kernels_.formRunAbove(ownTerms_.data() + at, elementWeights_.data() + lo, offsets, used,
                               limit);
}

bool IncrementalDecoder::sumsFitInt32(std::int64_t weight) const {
  // The own term is at most |w| x the largest information magnitude, an element weight at most
  // the largest check magnitude (method 0 takes it, method 1 a minimum that includes it), and a
  // sum holds at most `used` elements; in 64 bits, as |w| and the magnitudes are below 2^31 and
  // the elements few.
  int used = 0;
  for (const int count : offsetsUsed_)
    used = std::max(used, count);
  const std::int64_t bound = (weight < 0 ? -weight : weight) * largestInfoMagnitude_ +
                             static_cast<std::int64_t>(used) * largestCheckMagnitude_;
  return bound < std::numeric_limits<std::int32_t>::max();
}

void IncrementalDecoder::formSums(int method, int checkBranches, bool onDemand,
                                  std::int64_t weight) {
  if (onDemand) {
    formElementWeights(method, method == kNoWeight ? 0 : checkBranches, weight);
    return;
  }
  onDemand_ = false;
  narrow_ = false;
  std::copy(ownTerms_.begin(), ownTerms_.end(), totals_.begin());
  if (method != 0 && !minimaFormed_) formMinima();
  const int length = length_;
  for (int i = 0; i < nk_; ++i) {
    std::int64_t* sums = totals_.data() + static_cast<std::size_t>(i) * length;
    const int* magnitudes = magnitudes_.data() + static_cast<std::size_t>(i) * length;
    for (int v = 0; v < checkBranches; ++v) {
      const std::size_t base = static_cast<std::size_t>(v) * length;
      const std::uint8_t* syndrome = syndrome_.data() + base;
      const int* check = checkMagnitudes_.data() + base;
      const int* minimum = minimumMagnitudes_.data() + base;
      const int* second = secondMagnitudes_.data() + base;
      if (method == 2) {
        for (const int tap : taps_[static_cast<std::size_t>(i) * nr_ + v]) {
          addTap(sums, length, tap, [&](int p, int t) {
            const std::int64_t e = magnitudes[t] == minimum[p] ? second[p] : minimum[p];
            return (2 * static_cast<std::int64_t>(syndrome[p]) - 1) * e;
          });
        }
        continue;
      }
      // Methods 0 and 1 weigh an element the same for every bit: +-e once per element.
      const int* weight = method == 0 ? check : minimum;
      for (int p = 0; p < length; ++p)
        signedWeights_[p] = (2 * static_cast<std::int64_t>(syndrome[p]) - 1) * weight[p];
      const std::int64_t* signedWeights = signedWeights_.data();
      for (const int tap : taps_[static_cast<std::size_t>(i) * nr_ + v]) {
        addTap(sums, length, tap, [&](int p, int) { return signedWeights[p]; });
      }
    }
  }
  formed_ = {method, checkBranches};
}

bool IncrementalDecoder::invert(int branch, int position, int method, int checkBranches) {
  const int length = length_;
  if (onDemand_) {
    invertOnDemand(branch, position, checkBranches);
  } else {
    invertKept(branch, position, method, checkBranches);
  }
  const std::size_t at = static_cast<std::size_t>(branch) * length + position;
  // The own term changes sign: +wa once the decision differs, -wa when it agrees again.
  if (!onDemand_) totals_[at] -= 2 * ownTerms_[at];
  ownTerms_[at] = -ownTerms_[at];
  if (narrow_) ownTerms32_[at] = -ownTerms32_[at];
  if (groupWordsFormed_ && branch == 0) {
    // The decision's column and parity bit leave or join its group's word.
    const int packed = wordChanges_[static_cast<std::size_t>(position)];
    groupWords_[static_cast<std::size_t>(packed >> kWordChangeBits)] ^=
        packed & ((1 << kWordChangeBits) - 1);
  }
  differences_[at] ^= 1;
  decisions_[at] ^= 1;
  const bool good = decisions_[at] == sent_[at];
  errors_ += good ? -1 : 1;
  return good;
}

void IncrementalDecoder::invertOnDemand(int branch, int position, int checkBranches) {
  // The tables through local pointers: the byte stores to the syndrome may alias anything, which
  // would otherwise reload them at every tap. The syndrome count is taken at the iteration's end.
  const int length = length_;
  const bool narrow = narrow_;
  for (int v = 0; v < nr_; ++v) {
    std::uint8_t* syndrome = syndrome_.data() + static_cast<std::size_t>(v) * length;
    const std::size_t base = 2 * static_cast<std::size_t>(v) * length;
    std::int64_t* weights = elementWeights_.data() + base;
    std::int32_t* weights32 = elementWeights32_.data() + base;
    const std::vector<int>& tapList = taps_[static_cast<std::size_t>(branch) * nr_ + v];
    const int* taps = tapList.data();
    const int count = static_cast<int>(tapList.size());
    const bool kept = v < checkBranches;
    for (int k = 0; k < count; ++k) {
      int p = position - taps[k];
      if (p < 0) p += length;
      syndrome[p] ^= 1;
      if (!kept) continue;
      // +e and -e trade places: the element's weight changes sign, in both copies (of the
      // width in use; the other is formed anew before it is used again).
      if (narrow) {
        const std::int32_t negated = -weights32[p];
        weights32[p] = negated;
        weights32[p + length] = negated;
      } else {
        const std::int64_t negated = -weights[p];
        weights[p] = negated;
        weights[p + length] = negated;
      }
    }
  }
}

Count IncrementalDecoder::countSyndromeBits() const {
  // Bytes 0 or 1, eight at a time: the multiplication adds the eight into the top byte (at most
  // 8, so nothing carries out of it).
  constexpr std::uint64_t kAddBytes = 0x0101010101010101;
  const std::uint8_t* bytes = syndrome_.data();
  const std::size_t size = syndrome_.size();
  Count ones = 0;
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    ones += static_cast<Count>((word * kAddBytes) >> 56);
  }
  for (; at < size; ++at)
    ones += bytes[at];
  return ones;
}

void IncrementalDecoder::invertKept(int branch, int position, int method, int checkBranches) {
  const int length = length_;
  for (int v = 0; v < nr_; ++v) {
    std::uint8_t* syndrome = syndrome_.data() + static_cast<std::size_t>(v) * length;
    const bool kept = v < checkBranches;
    for (const int tap : taps_[static_cast<std::size_t>(branch) * nr_ + v]) {
      int p = position - tap;
      if (p < 0) p += length;
      const int was = syndrome[p];
      syndrome[p] = static_cast<std::uint8_t>(was ^ 1);
      syndromeBits_ += 1 - 2 * was;
      if (!kept) continue;
      // The element moved from -e to +e (or back) in the sum of every bit that holds it.
      const std::int64_t sign = syndrome[p] != 0 ? 2 : -2;
      const std::size_t element = static_cast<std::size_t>(v) * length + p;
      if (method == 2) {
        // The weight depends on the bit: the value before the last lowering for the bit that
        // holds the minimum.
        const int minimum = minimumMagnitudes_[element];
        const std::int64_t other = sign * minimum;
        const std::int64_t own = sign * secondMagnitudes_[element];
        for (const Member& member : members_[static_cast<std::size_t>(v)]) {
          const std::size_t at = memberIndex(member, p);
          totals_[at] += magnitudes_[at] == minimum ? own : other;
        }
      } else {
        const std::int64_t delta =
            sign * (method == 0 ? checkMagnitudes_[element] : minimumMagnitudes_[element]);
        for (const Member& member : members_[static_cast<std::size_t>(v)])
          totals_[memberIndex(member, p)] += delta;
      }
    }
  }
}

void IncrementalDecoder::flip(int branch, int position, int iteration, int method,
                              int checkBranches, DecoderStatistics& statistics) {
  if (invert(branch, position, method, checkBranches)) {
    ++statistics.goodFlipCounts[iteration + 1];
    ++statistics.goodFlipCounts[0];
  }
  ++statistics.flipCounts[iteration + 1];
  ++statistics.flipCounts[0];
}

void IncrementalDecoder::plainPass(int iteration, int method, int checkBranches,
                                   DecoderStatistics& statistics) {
  const int length = length_;
  const std::int64_t limit = 2 * static_cast<std::int64_t>(codec_.thresholds()[iteration]);
  const int branches = codec_.infoBranchesUsed()[iteration];
  // Inversions are rare: groups of positions in which no bit would be inverted are passed over
  // after one test in vector registers, which gives, per branch, a bit for every position whose
  // sum lies above the limit. The candidates are then visited in the codec's order, positions
  // downwards and branches ascending at each; an inversion changes sums in the group, so the
  // candidates are found again after it, and those at positions already passed are dropped.
  // Skipping is sound because the order runs through the positions downwards, all branches of a
  // position together, so the positions passed over are ones the codec would have visited without
  // inverting anything.
  for (int high = length - 1; high >= 0; high -= kRun) {
    const int low = std::max(high - kRun + 1, 0);
    const int size = high - low + 1;
    std::uint32_t any = 0;
    const auto findCandidates = [&] {
      any = 0;
      for (int i = 0; i < branches; ++i) {
        std::uint32_t mask = 0;
        if (size == kRun && onDemand_) {
          mask = runAboveAt(i, low, limit);
        } else if (size == kRun) {
          mask = kernels_.runAbove(totals_.data() + static_cast<std::size_t>(i) * length_ + low,
                                   limit);
        } else {
          const std::int64_t* totals =
              totalsAt(i, low, size, runTotals_.data() + static_cast<std::size_t>(i) * runStride_);
          for (int k = 0; k < size; ++k)
            mask |= totals[k] > limit ? 1u << k : 0u;
        }
        candidates_[static_cast<std::size_t>(i)] = mask;
        any |= mask;
      }
    };
    findCandidates();
    while (any != 0) {
      const int k = std::bit_width(any) - 1;
      for (int i = 0; i < branches; ++i) {
        if (((candidates_[static_cast<std::size_t>(i)] >> k) & 1u) == 0) continue;
        flip(i, low + k, iteration, method, checkBranches, statistics);
        // A bit alone in its run (aloneInRun_) changed no sum the pass still visits here: its own
        // is not visited again, and no other bit of the run shares an element with it.
        if (!onDemand_ || !aloneInRun_[static_cast<std::size_t>(i)]) findCandidates();
      }
      const std::uint32_t below = (1u << k) - 1;
      any = 0;
      for (int i = 0; i < branches; ++i) {
        candidates_[static_cast<std::size_t>(i)] &= below;
        any |= candidates_[static_cast<std::size_t>(i)];
      }
    }
  }
}

void IncrementalDecoder::segmentedPass(int iteration, int offset, int method, int checkBranches,
                                       DecoderStatistics& statistics) {
  const int length = length_;
  const std::int64_t limit = 2 * static_cast<std::int64_t>(codec_.thresholds()[iteration]);
  const int branches = codec_.infoBranchesUsed()[iteration];
  const int segments = static_cast<int>(segmentEnds_.size());
  const int steps = segmentEnds_[0];
  // Position (segmentEnds[j] + offset - s) mod L for s = 1..segmentEnds[0], branches ascending,
  // segments ascending: the segments interleave, so every bit is visited in that order (the
  // codec's). segmentEnds[j] in 0..L, offset in 1..L, s in 1..segmentEnds[0]: the value lies in
  // (-L, 2L), so one correction reduces it.
  for (int s = 1; s <= steps; ++s) {
    for (int i = 0; i < branches; ++i) {
      for (int j = 0; j < segments; ++j) {
        int t = segmentEnds_[static_cast<std::size_t>(j)] + offset - s;
        if (t >= length) {
          t -= length;
        } else if (t < 0) {
          t += length;
        }
        if (totalAt(i, t) > limit) flip(i, t, iteration, method, checkBranches, statistics);
      }
    }
  }
}

// The cascade pass stores, for each position t ascending and each decided branch, the bit's
// current sum as the codec's decisionSum gives it; the kept total is that sum, formed for this
// iteration's weight, method and check branches. The codec holds it in an int. The two agree
// because the codec's sum does not overflow for the values the program gives it: the channels
// write soft values in -15..15 and the lab bounds weights to -10^6..10^6, so with at most 4 check
// branches of at most 1000 taps |sum| <= 15 x 10^6 + 4 x 1000 x 15 < 2^31. (Beyond those bounds
// the codec's own int sum would overflow, and there is no defined value to agree with.)
//
// A branch's group is decoded as soon as its last position is stored, so the sums of the next
// branch at that position already see those corrections; the earlier positions of a group hold
// what their sums were when stored. No correction happens before a group's last position, so the
// first q - 1 values of every branch are stored together, then the last one branch by branch,
// each followed by its group's decoding.
void IncrementalDecoder::cascadePass(int iteration, int type, int method, int checkBranches,
                                     DecoderStatistics& statistics) {
  const int length = length_;
  const int q = cascadeLength_;
  const int branches = codec_.infoBranchesUsed()[iteration];
  if (type == 2 && branches == 1 && sumsAreOdd(iteration, checkBranches)) {
    for (int start = 0; start < length; start += q)
      correctHammingGroupOfOddSums(start, iteration, method, checkBranches, statistics);
    return;
  }
  // Keeps the totals of positions lo..lo + count - 1 of a branch as its group's entries
  // first.. (each group's decoding takes from them the values the codec stores).
  const auto keep = [&](int branch, int lo, int first, int count) {
    std::int64_t* kept = runTotals_.data() + static_cast<std::size_t>(branch) * runStride_ + first;
    const std::int64_t* totals = totalsAt(branch, lo, count, kept);
    if (totals != kept) std::copy_n(totals, count, kept);
  };
  // L is a whole number of groups (supports). The first branch's last entry is stored with the
  // others (nothing is corrected before it), a later branch's again at its turn.
  for (int start = 0; start < length; start += q) {
    for (int b = 0; b < branches; ++b)
      keep(b, start, 0, b == 0 ? q : q - 1);
    for (int b = 0; b < branches; ++b) {
      if (b > 0) keep(b, start + q - 1, q - 1, 1);
      if (type == 1) {
        correctParityGroup(b, start, iteration, method, checkBranches, statistics);
      } else {
        correctHammingGroup(b, start, iteration, method, checkBranches, statistics);
      }
    }
  }
}

void IncrementalDecoder::correctParityGroup(int branch, int start, int iteration, int method,
                                            int checkBranches, DecoderStatistics& statistics) {
  const int q = cascadeLength_;
  const std::uint8_t* decided =
      decisions_.data() + static_cast<std::size_t>(branch) * length_ + start;
  // Decisions are bytes 0 or 1: the XOR of the group's bytes, eight at a time, holds the parity
  // in its lowest bit.
  std::uint64_t folded = 0;
  int g = 0;
  for (; g + 8 <= q; g += 8) {
    std::uint64_t word;
    std::memcpy(&word, decided + g, 8);
    folded ^= word;
  }
  for (; g < q; ++g)
    folded ^= decided[g];
  folded ^= folded >> 32;
  folded ^= folded >> 16;
  folded ^= folded >> 8;
  if ((folded & 1) == 0) return;
  // The largest stored sum (the codec's int), when it is the only one that large, is inverted
  // (as the codec picks it: a tie leaves the group alone).
  const std::int64_t* kept = runTotals_.data() + static_cast<std::size_t>(branch) * runStride_;
  int best = 0;
  int largest = static_cast<int>(kept[0]);
  bool unique = true;
  for (int k = 1; k < q; ++k) {
    const int value = static_cast<int>(kept[k]);
    if (value > largest) {
      largest = value;
      best = k;
      unique = true;
    } else if (value == largest) {
      unique = false;
    }
  }
  if (!unique) return;
  if (invert(branch, start + best, method, checkBranches)) {
    ++statistics.cascadeGoodFlipCounts[iteration + 1];
    ++statistics.cascadeGoodFlipCounts[0];
  }
  ++statistics.cascadeFlipCounts[iteration + 1];
  ++statistics.cascadeFlipCounts[0];
}

// A sum is odd when all its terms are odd and their count is odd: the own term +-w x a is odd for
// an odd weight and an odd magnitude, and the element weights of every method are magnitudes
// (the check bit's, or the minimum or the value before the last lowering among an equation's
// magnitudes). So with every magnitude of the block odd and an odd weight, the sums of branch 0
// are odd when it sums an even number of elements (with none, the sum is the own term). An odd
// 64-bit sum has an odd low half, so the codec's int is not 0 either.
bool IncrementalDecoder::sumsAreOdd(int iteration, int checkBranches) const {
  const int weight = codec_.weights()[static_cast<std::size_t>(iteration)];
  const int elements = offsetsBelow_[0][static_cast<std::size_t>(checkBranches)];
  return oddMagnitudes_ && weight % 2 != 0 && elements % 2 == 0;
}

int IncrementalDecoder::decisionWord(int start) {
  const int n = hamming_.length();
  const std::uint8_t* decided = decisions_.data() + start;
  // Decisions are bytes 0 or 1: the multiplication gathers byte j's bit 0 into bit 56 + j (no
  // two partial products meet in a bit, so nothing carries).
  constexpr std::uint64_t kGather = 0x0102040810204080;
  std::fill_n(wordBits_.begin(), (n + 63) / 64, 0);
  std::uint64_t ones = 0;  // the parity of its bits is the word's
  for (int k = 0; k < n; k += 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, decided + k, 8);
    const std::uint64_t bits = (bytes * kGather) >> 56;
    wordBits_[static_cast<std::size_t>(k / 64)] |= bits << (k % 64);
    ones ^= bits;
  }
  return hamming_.syndromeOfBits(wordBits_.data()) * 2 + parityOfWord(ones);
}

void IncrementalDecoder::formGroupWords() {
  const int q = cascadeLength_;
  for (int start = 0; start < length_; start += q)
    groupWords_[static_cast<std::size_t>(start / q)] = decisionWord(start);
  groupWordsFormed_ = true;
}

void IncrementalDecoder::correctHammingGroupOfOddSums(int start, int iteration, int method,
                                                      int checkBranches,
                                                      DecoderStatistics& statistics) {
  // With one branch nothing is corrected between storing a group and decoding it, so its stored
  // values are the current sums. None is 0 (sumsAreOdd), so the hard word's bit k is the decision
  // itself (kept up to date from the block's first such pass on), and the sums are formed only
  // for the search after a detected double error.
  if (!groupWordsFormed_) formGroupWords();
  const int n = hamming_.length();
  const int word = groupWords_[static_cast<std::size_t>(start / cascadeLength_)];
  const int syndrome = word >> 1;
  const HammingCode::HardOutcome hard = hamming_.hardOutcome(syndrome, word & 1);
  if (!hard.doubleError) {
    if (hard.position >= 0)
      flip(0, start + hard.position, iteration, method, checkBranches, statistics);
    return;
  }
  std::int64_t total = 0;
  if (narrow_ && n % kRun == 0) {
    total = kernels_.prepareSearch32(ownTerms32_.data() + start, elementWeights32_.data() + start,
                                     elementOffsets_[0].data(), offsetsUsed_[0], n,
                                     hamming_.searchEntries(), hamming_.searchReliabilities());
  } else {
    const std::int64_t* totals = totalsAt(0, start, n, runTotals_.data());
    total =
        kernels_.prepareSearch(totals, n, hamming_.searchEntries(), hamming_.searchReliabilities());
  }
  const std::span<const int> list = hamming_.searchPrepared(syndrome, total);
  for (const int e : list)
    flip(0, start + e, iteration, method, checkBranches, statistics);
}

void IncrementalDecoder::correctHammingGroup(int branch, int start, int iteration, int method,
                                             int checkBranches, DecoderStatistics& statistics) {
  // Only the first n entries of a group form the Hamming word (n = 2^m <= q). The codec stores
  // the sum signed by the decision, |sum| for a 1 and -|sum| for a 0, whose bit (value > 0) is 1
  // for a decision 1 with a nonzero sum: the hard word's syndrome and parity come from the kept
  // totals, and the values are formed only for the search after a detected double error.
  const int n = hamming_.length();
  const std::int64_t* kept = runTotals_.data() + static_cast<std::size_t>(branch) * runStride_;
  const std::uint8_t* decided =
      decisions_.data() + static_cast<std::size_t>(branch) * length_ + start;
  const int word = kernels_.hardWord(kept, decided, hamming_.columnValues().data(), n);
  const int syndrome = word >> 1;
  const int parity = word & 1;
  const HammingCode::HardOutcome hard = hamming_.hardOutcome(syndrome, parity);
  if (!hard.doubleError) {
    if (hard.position >= 0)
      flip(branch, start + hard.position, iteration, method, checkBranches, statistics);
    return;
  }
  // The search needs only the values' magnitudes.
  const std::int64_t total =
      kernels_.prepareSearch(kept, n, hamming_.searchEntries(), hamming_.searchReliabilities());
  const std::span<const int> list = hamming_.searchPrepared(syndrome, total);
  for (const int e : list)
    flip(branch, start + e, iteration, method, checkBranches, statistics);
}

void IncrementalDecoder::decode(BitBranches sent, SoftBranches infoSoft, SoftBranches checkSoft,
                                MutableBitBranches decoded, DecoderStatistics& statistics) {
  if (!supports(codec_) || !holdsBranches(sent, nk_, length_) ||
      !holdsBranches(infoSoft, nk_, length_) || !holdsBranches(checkSoft, nr_, length_) ||
      !holdsBranches(decoded, nk_, length_)) {
    return;
  }
  const int iterations = codec_.iterationCount();
  if (!statistics.holds(iterations)) return;
  prepareBlock(sent, infoSoft, checkSoft);
  statistics.errorCounts[0] += errors_;
  statistics.syndromeCounts[0] += syndromeBits_;
  statistics.decodedBitCount += static_cast<Count>(nk_) * length_;

  const int length = length_;
  int offset = length;
  for (int it = 0; it < iterations; ++it) {
    const int setMethod = codec_.syndromeWeightMethods()[it];
    // Methods other than 0, 1 and 2 weigh no element: only the own term counts, and the sums are
    // all 0 (formed again when a later iteration needs them).
    const int method = setMethod >= 0 && setMethod <= 2 ? setMethod : kNoWeight;
    const int checkBranches = method == kNoWeight ? 0 : codec_.checkBranchesUsed()[it];
    // The own terms, kept up to date by flip, change only with the weight; the totals (own term
    // plus sum) follow them, or are formed anew with the sums.
    const std::int64_t weight = codec_.weights()[it];
    const int type = codec_.cascadeTypes()[static_cast<std::size_t>(it)];
    // Sums on demand where inversions are many: with an inner code, and a weight that is the same
    // for every bit that holds an element (the threshold pass alone inverts little, and then
    // kept sums cost one load at a visit).
    const bool onDemand = (type == 1 || type == 2) && method != 2;
    const bool ownChanged = !ownFormed_ || ownWeight_ != weight;
    // Sums formed on demand take their width from a bound on the own terms: new own terms form
    // them anew (the element weights are kept up to date only in the width in use).
    const bool formAnew = formed_.method != method || formed_.checkBranches != checkBranches ||
                          onDemand_ != onDemand || (onDemand && ownChanged);
    if (ownChanged) {
      for (std::size_t at = 0; at < ownTerms_.size(); ++at) {
        const std::int64_t own = weight * magnitudes_[at];
        const std::int64_t term = differences_[at] != 0 ? own : -own;
        // The sum (total less the old term) plus the new term: no step leaves the int64 range.
        if (!formAnew && !onDemand_) totals_[at] = totals_[at] - ownTerms_[at] + term;
        ownTerms_[at] = term;
      }
      ownWeight_ = weight;
      ownFormed_ = true;
    }
    if (formAnew) formSums(method, checkBranches, onDemand, weight);
    if (segmentEnds_.size() == 1) {
      plainPass(it, method, checkBranches, statistics);
    } else {
      segmentedPass(it, offset, method, checkBranches, statistics);
    }
    if (type == 1 || type == 2) cascadePass(it, type, method, checkBranches, statistics);
    statistics.errorCounts[static_cast<std::size_t>(it) + 1] += errors_;
    // Inversions with sums formed on demand leave the count to be taken here.
    if (onDemand_) syndromeBits_ = countSyndromeBits();
    statistics.syndromeCounts[static_cast<std::size_t>(it) + 1] += syndromeBits_;
    // The schedule's offset moves back one segment length per iteration, kept in 1..L.
    offset -= segmentEnds_[0];
    if (offset <= 0) offset += length;
  }
  for (int i = 0; i < nk_; ++i) {
    std::copy_n(decisions_.begin() + static_cast<std::ptrdiff_t>(i) * length, length,
                decoded[i].begin());
  }
}

}  // namespace tsim
