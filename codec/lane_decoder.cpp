/*
 * Builds one copy of the lane kernel for each instruction set, checks at run time which copies the
 * CPU can execute, and gives a LaneDecoder the widest one it may use. The constructor turns the
 * codec's taps into flat index offsets and sizes every work area once, so decode only writes into
 * existing storage. Decode checks its preconditions, turns each iteration's codec settings into
 * lane settings and packs pointers to all areas into a Frame. It then runs the chosen kernel and
 * adds the per-lane records the kernel wrote to each lane's statistics.
 */
#include "codec/lane_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec/plain_schedule.h"
#include "platform/instruction_set_target.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TSIM_LANE_DECODER_X86 1
#endif

namespace tsim {
namespace {

// The vector code, compiled once per instruction set: GCC lowers generic vector operations for
// the instruction set of the function that holds them, so the kernel is included under each
// target. Each set works on pieces of the 32 lanes as wide as its registers (wider generic
// vectors would be taken apart element by element); the test "is any lane set" and the widening
// of 8-bit lanes are written per set, as their generic forms become chains of extractions.
namespace portable {
// 4 pieces of 8 lanes cover the 32 lanes of a Word.
constexpr int kPieces = 4;  // 8 lanes of 16 bits in a 16-byte register
using Lanes = std::int16_t __attribute__((vector_size(16), may_alias));
using Bytes = std::int8_t __attribute__((vector_size(8), may_alias));
// A lane mask is 0 or all bits set, so OR-ing the two 64-bit halves is nonzero exactly when some
// lane is set.
inline bool anyLane(const Lanes& mask) {
  std::uint64_t words[2];
  std::memcpy(words, &mask, sizeof words);
  return (words[0] | words[1]) != 0;
}
inline void widen(const Bytes& from, Lanes& to) {
  to = __builtin_convertvector(from, Lanes);
}
// clang-format off
#include "codec/lane_decoder_kernel.inc"
// clang-format on
}  // namespace portable

#ifdef TSIM_LANE_DECODER_X86
TSIM_TARGET_BEGIN("avx2")
namespace avx2 {
// 2 pieces of 16 lanes.
constexpr int kPieces = 2;
using Lanes = std::int16_t __attribute__((vector_size(32), may_alias));
using Bytes = std::int8_t __attribute__((vector_size(16), may_alias));
inline bool anyLane(const Lanes& mask) {
  __m256i word;
  std::memcpy(&word, &mask, sizeof word);
  // testz returns 1 only when the AND of the word with itself is zero, so a result of 0 means some
  // lane is set.
  return _mm256_testz_si256(word, word) == 0;
}
inline void widen(const Bytes& from, Lanes& to) {
  __m128i narrow;
  std::memcpy(&narrow, &from, sizeof narrow);
  // Sign-extends 16 bytes into 16 lanes of 16 bits, the same result as the portable
  // __builtin_convertvector.
  const __m256i wide = _mm256_cvtepi8_epi16(narrow);
  std::memcpy(&to, &wide, sizeof wide);
}
// clang-format off
#include "codec/lane_decoder_kernel.inc"
// clang-format on
}  // namespace avx2
TSIM_TARGET_END()

TSIM_TARGET_BEGIN("avx512f,avx512dq,avx512bw,avx512vl")
namespace avx512 {
// One piece holds all 32 lanes.
constexpr int kPieces = 1;
using Lanes = std::int16_t __attribute__((vector_size(64), may_alias));
using Bytes = std::int8_t __attribute__((vector_size(32), may_alias));
inline bool anyLane(const Lanes& mask) {
  __m512i word;
  std::memcpy(&word, &mask, sizeof word);
  // The mask has a bit for each nonzero 64-bit element, so any set bit means some lane is set.
  return _mm512_test_epi64_mask(word, word) != 0;
}
inline void widen(const Bytes& from, Lanes& to) {
  __m256i narrow;
  std::memcpy(&narrow, &from, sizeof narrow);
  const __m512i wide = _mm512_cvtepi8_epi16(narrow);
  std::memcpy(&to, &wide, sizeof wide);
}
// clang-format off
#include "codec/lane_decoder_kernel.inc"
// clang-format on
}  // namespace avx512
TSIM_TARGET_END()
#endif

bool available(LaneDecoder::Kernel kernel) {
  // automatic and portable need nothing beyond the baseline; the x86 kernels are checked against
  // the running CPU, and on other platforms they fall to the default and are never available.
  switch (kernel) {
    case LaneDecoder::Kernel::automatic:
    case LaneDecoder::Kernel::portable:
      return true;
#ifdef TSIM_LANE_DECODER_X86
    case LaneDecoder::Kernel::avx2:
      return __builtin_cpu_supports("avx2");
    case LaneDecoder::Kernel::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
#endif
    default:
      return false;
  }
}

// An unavailable kernel is replaced by the widest available one.
LaneDecoder::Kernel resolve(LaneDecoder::Kernel requested) {
  // An explicit request is kept only if the CPU can run it. For example, avx512 requested on a CPU
  // with AVX2 alone fails the first test and gets avx2. automatic always skips to the
  // widest-available search.
  if (requested != LaneDecoder::Kernel::automatic && available(requested)) return requested;
  if (available(LaneDecoder::Kernel::avx512)) return LaneDecoder::Kernel::avx512;
  if (available(LaneDecoder::Kernel::avx2)) return LaneDecoder::Kernel::avx2;
  return LaneDecoder::Kernel::portable;
}

LaneDecoder::DecodeFunction functionOf(LaneDecoder::Kernel kernel) {
  switch (kernel) {
#ifdef TSIM_LANE_DECODER_X86
    case LaneDecoder::Kernel::avx2:
      return avx2::decodeLanes;
    case LaneDecoder::Kernel::avx512:
      return avx512::decodeLanes;
#endif
    default:
      // resolve never yields automatic, so this default serves only the portable kernel.
      return portable::decodeLanes;
  }
}

}  // namespace

// kernel_ is declared before decode_, so decode_ is initialised from the already resolved kernel.
// The magnitude is clamped into the int16 range that the Frame carries.
LaneDecoder::LaneDecoder(const MultiThresholdCodec& codec, int largestMagnitude, Kernel kernel)
    : codec_(codec),
      kernel_(resolve(kernel)),
      decode_(functionOf(kernel_)),
      largestMagnitude_(std::clamp(largestMagnitude, 0, 32767)) {
  // With an invalid codec every area stays empty, and decode returns false through its isValid
  // test.
  if (!codec.isValid()) return;
  const BranchCounts counts = codec.branchCounts();
  nk_ = counts.nk;
  nr_ = counts.nr;
  length_ = codec.blockLength();
  CodeTaps code = codeTaps(codec);
  taps_ = std::move(code.taps);
  members_ = std::move(code.members);
  termOffsets_.resize(static_cast<std::size_t>(nk_));
  termCounts_.resize(static_cast<std::size_t>(nk_));
  // termCounts_[i][c] is the running count of offsets after the first c check branches, starting
  // from 0. An offset is 2vL + L - tap. With L = 100, v = 1 and tap 3, it is 297, so bit t reads
  // entry t + 297 = 200 + 100 + (t - 3) in branch 1's 2L-entry region. Even t < tap stays inside
  // that region, with no modulo.
  for (int i = 0; i < nk_; ++i) {
    std::vector<int>& counts = termCounts_[static_cast<std::size_t>(i)];
    counts.push_back(0);
    for (int v = 0; v < nr_; ++v) {
      for (const int tap : taps_[static_cast<std::size_t>(i) * nr_ + v]) {
        termOffsets_[static_cast<std::size_t>(i)].push_back(
            static_cast<std::ptrdiff_t>(v) * 2 * length_ + length_ - tap);
      }
      counts.push_back(static_cast<int>(termOffsets_[static_cast<std::size_t>(i)].size()));
    }
  }
  const auto info = static_cast<std::size_t>(nk_) * length_;
  const auto check = static_cast<std::size_t>(nr_) * length_;
  for (std::vector<Word>* area : {&infoIn_, &sentIn_, &decisions_, &sent_, &magnitudes_})
    area->resize(info);
  ownSigned_.resize(info);
  for (std::vector<Word>* area : {&checkIn_, &syndrome_, &checkMagnitudes_, &minimum_, &second_})
    area->resize(check);
  // Two copies of each check element, so that the index t + offset never leaves a branch's 2L
  // entries.
  signedWeights_.resize(2 * check);
  // The settings lists keep the constructed length; the iteration count never goes above it.
  const auto iterations = std::max<std::size_t>(
      codec.weights().size(), static_cast<std::size_t>(std::max(codec.iterationCount(), 0)));
  settings_.resize(iterations);
  // Four words (errors, syndrome elements, inversions, good inversions) for each iteration, plus
  // one set for the state before the first iteration.
  records_.resize(4 * (settings_.size() + 1));
  remaining_.resize(kLanes);
}

// T is the largest total tap count of one information branch over all check branches. For example,
// taps 3 + 3, a largest |weight| of 4 and A = 127 give (4 + 6) * 127 = 1270.
std::int64_t LaneDecoder::sumBound(const MultiThresholdCodec& codec, int largestMagnitude) {
  if (!hasPlainSchedule(codec)) return -1;
  const BranchCounts counts = codec.branchCounts();
  std::int64_t terms = 0;
  for (int i = 0; i < counts.nk; ++i) {
    std::int64_t own = 0;
    for (int v = 0; v < counts.nr; ++v)
      own += static_cast<std::int64_t>(codec.taps(i, v).size());
    terms = std::max(terms, own);
  }
  std::int64_t weight = 0;
  const int iterations = codec.iterationCount();
  // Fewer weights than iterations leaves no bound, reported as -1.
  if (static_cast<int>(codec.weights().size()) < iterations) return -1;
  for (int it = 0; it < iterations; ++it)
    weight = std::max(weight, std::abs(static_cast<std::int64_t>(codec.weights()[it])));
  return (weight + terms) * std::max(largestMagnitude, 0);
}

bool LaneDecoder::supports(const MultiThresholdCodec& codec, int largestMagnitude) {
  // Reliabilities and element weights are kept in 8 bits.
  if (largestMagnitude > 127) return false;
  const std::int64_t bound = sumBound(codec, largestMagnitude);
  if (bound < 0 || bound > kLargestSum) return false;
  // The per-lane counts of errors, syndrome elements and inversions stay within 16 bits.
  const BranchCounts counts = codec.branchCounts();
  const std::int64_t length = codec.blockLength();
  // For example, nk = 1 with L = 32768 fails. The threshold test lets decode read thresholds()[it]
  // for every iteration.
  return std::max(counts.nk, counts.nr) * length <= kLargestSum &&
         static_cast<int>(codec.thresholds().size()) >= codec.iterationCount();
}

bool LaneDecoder::decode(std::span<DecoderStatistics> statistics) {
  const int iterations = codec_.iterationCount();
  // The codec's settings may have changed since construction, so every limit is checked again for
  // this call.
  if (statistics.size() > static_cast<std::size_t>(kLanes) || !codec_.isValid() ||
      iterations > static_cast<int>(settings_.size()) || !supports(codec_, largestMagnitude_)) {
    return false;
  }
  for (const DecoderStatistics& entry : statistics) {
    if (!entry.holds(iterations)) return false;
  }
  const std::int64_t bound = sumBound(codec_, largestMagnitude_);
  for (int it = 0; it < iterations; ++it) {
    const int setMethod = codec_.syndromeWeightMethods()[it];
    // Methods other than 0, 1 and 2 weigh no element: only the own term counts.
    const int method = setMethod >= 0 && setMethod <= 2 ? setMethod : -1;
    // 2 * threshold may not fit in 16 bits; clamping keeps the comparison's outcome. With B = 1270
    // and threshold 900, the limit becomes 1270, which no sum can exceed, just as with 1800.
    const std::int64_t limit = 2 * static_cast<std::int64_t>(codec_.thresholds()[it]);
    settings_[static_cast<std::size_t>(it)] = {
        method,
        method < 0 ? 0 : codec_.checkBranchesUsed()[it],
        codec_.infoBranchesUsed()[it],
        static_cast<std::int16_t>(codec_.weights()[it]),
        static_cast<std::int16_t>(std::clamp(limit, -bound - 1, bound)),
    };
  }
  const Frame frame{nk_,
                    nr_,
                    length_,
                    static_cast<std::int16_t>(largestMagnitude_),
                    taps_.data(),
                    members_.data(),
                    termOffsets_.data(),
                    termCounts_.data(),
                    settings_.data(),
                    iterations,
                    infoIn_.data(),
                    checkIn_.data(),
                    sentIn_.data(),
                    decisions_.data(),
                    ownSigned_.data(),
                    sent_.data(),
                    magnitudes_.data(),
                    syndrome_.data(),
                    checkMagnitudes_.data(),
                    minimum_.data(),
                    second_.data(),
                    signedWeights_.data(),
                    records_.data()};
  // A kernel failure, such as a soft value outside the allowed range, returns before any
  // statistics entry is touched.
  if (!decode_(frame)) return false;
  // Record set number iterations holds the state after the final iteration; its first word is each
  // lane's remaining errors.
  const Word* last = records_.data() + 4 * static_cast<std::size_t>(iterations);
  // All 32 lanes are stored, even those beyond the statistics span.
  for (int lane = 0; lane < kLanes; ++lane)
    remaining_[static_cast<std::size_t>(lane)] = last[0].lane[lane];
  const Count bits = static_cast<Count>(nk_) * length_;
  for (std::size_t lane = 0; lane < statistics.size(); ++lane) {
    DecoderStatistics& out = statistics[lane];
    out.decodedBitCount += bits;
    // it = -1 maps to entry 0, the state before decoding, for errors and syndrome elements only.
    // For inversions, entry 0 instead collects the total over all iterations.
    for (int it = -1; it < iterations; ++it) {
      const Word* record = records_.data() + 4 * static_cast<std::size_t>(it + 1);
      const auto entry = static_cast<std::size_t>(it + 1);
      out.errorCounts[entry] += record[0].lane[lane];
      out.syndromeCounts[entry] += record[1].lane[lane];
      if (it < 0) continue;
      out.flipCounts[entry] += record[2].lane[lane];
      out.flipCounts[0] += record[2].lane[lane];
      out.goodFlipCounts[entry] += record[3].lane[lane];
      out.goodFlipCounts[0] += record[3].lane[lane];
    }
  }
  return true;
}

}  // namespace tsim
