#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "codec/hamming_code.h"
#include "codec/multi_threshold_codec.h"
#include "codec/syndrome_member.h"

namespace tsim {

// The multithreshold decoder of a codec for soft values, with every information bit's syndrome
// sum kept up to date instead of formed anew at each visit.
//
// The codec's decode forms, at every visit of bit t of branch i in iteration it, the sum over the
// syndrome elements of the bit's check equations (+e for an unsatisfied one, -e for a satisfied
// one, e chosen by the syndrome weight method). Those sums only change when a syndrome element
// changes, that is at an inversion. This decoder computes all sums once per block (and again
// when an iteration uses another weight method or another number of check branches than the
// sums were formed for), and at each inversion adds +-2e to the sums of the bits that share a
// toggled element. A visit then costs one addition and one comparison, and inversions are rare.
// The error and syndrome counts after each iteration are kept the same way.
//
// The inner codes invert many decisions at low signal-to-noise ratios. In their iterations, with
// weight methods 0 and 1 (an element weighs the same in the sum of every bit that holds it), the
// sums are not kept at all: each element keeps its signed weight (+e when 1, -e when 0), an
// inversion negates those of the elements it toggles, and a sum is formed when a pass needs it,
// from the weights of the bit's elements (contiguous positions for a run of bits, so a group's
// sums are a few vector additions per tap). An inversion then costs a few writes instead of one
// update for every bit that shares a toggled element. Integer sums do not depend on the order of
// their terms, so both forms give the same values.
//
// The whole schedule is followed: the threshold pass visits the positions in the codec's segment
// order, and an iteration with an inner code then stores the kept sums group by group and
// decodes each group (single parity or extended Hamming) as the codec does, its inversions
// updating the sums like any other.
//
// For every block the decisions and the statistics (errorCounts, flipCounts, goodFlipCounts,
// cascadeFlipCounts, cascadeGoodFlipCounts and syndromeCounts at elements 0..iterationCount(),
// decodedBitCount) equal those of the codec's decode, as long as supports(codec) holds. Sums are
// formed in 64-bit arithmetic (in 32-bit lanes only where the block's values bound them below
// 2^31 - 1), so any weight, threshold and soft value is exact (the codec's own 32-bit sum agrees
// wherever it does not overflow; see cascadePass for the inner codes).
//
// The decoder borrows the codec: it reads the code, the inner code's group length and the
// segment count at construction, and the per-iteration settings and the iteration count at every
// decode. Work areas are sized at construction; decode allocates nothing.
class IncrementalDecoder {
 public:
  // The instruction set of the vector code: automatic takes the widest the processor has, and
  // one it does not have is replaced by that (all give the same results).
  enum class Kernel { automatic, portable, avx2, avx512 };
  static bool kernelAvailable(Kernel kernel);

  // The codec must outlive the decoder. An invalid codec gives a decoder whose decode does
  // nothing.
  // The width of the sums formed on demand: 32-bit lanes wherever the block's values bound every
  // sum below 2^31 - 1 in magnitude, or always 64-bit ones (the same results).
  enum class Lanes { narrowWhereBounded, wide };

  explicit IncrementalDecoder(const MultiThresholdCodec& codec, Kernel kernel = Kernel::automatic,
                              Lanes lanes = Lanes::narrowWhereBounded);

  // Whether decode covers the codec's current settings: settings in range (hasSettingsInRange),
  // any segment count of a valid codec, and inner codes of either type in any iteration.
  static bool supports(const MultiThresholdCodec& codec);

  // The codec's decode for one block, with the same arguments and the same size rule (the block's
  // counts are added to `statistics`); does nothing when supports(codec) fails.
  void decode(BitBranches sent, SoftBranches infoSoft, SoftBranches checkSoft,
              MutableBitBranches decoded, DecoderStatistics& statistics);

  // The vector code, in the widest instruction set the processor has (public for its maker).
  struct Kernels {
    // The sums of kRun positions: own terms, element weights (at the run's first position),
    // the offsets of the bit's elements, how many, out.
    void (*formRun)(const std::int64_t*, const std::int64_t*, const int*, int, std::int64_t*);
    // An extended Hamming group's hard word from its kept sums and decisions: syndrome * 2 +
    // parity, over the first n (a multiple of 8) entries, with the code's column values.
    int (*hardWord)(const std::int64_t*, const std::uint8_t*, const int*, int);
    // Bit k set for each of kRun sums above the limit.
    std::uint32_t (*runAbove)(const std::int64_t*, std::int64_t);
    // The Hamming search's reliabilities from a group's kept sums (HammingCode::searchPrepared):
    // sums, n, entries, reliabilities; returns their total.
    std::int64_t (*prepareSearch)(const std::int64_t*, int, std::int64_t*, int*);
    // runAbove of the sums formRun would form (own terms, weights, offsets, how many, limit).
    std::uint32_t (*formRunAbove)(const std::int64_t*, const std::int64_t*, const int*, int,
                                  std::int64_t);
    // formRun and formRunAbove on 32-bit own terms and weights, for sums below 2^31 - 1 in
    // magnitude.
    void (*formRun32)(const std::int32_t*, const std::int32_t*, const int*, int, std::int64_t*);
    std::uint32_t (*formRunAbove32)(const std::int32_t*, const std::int32_t*, const int*, int,
                                    std::int32_t);
    // prepareSearch on the 32-bit sums of a group (own terms, weights, offsets, how many, n a
    // multiple of kRun, entries, reliabilities).
    std::int64_t (*prepareSearch32)(const std::int32_t*, const std::int32_t*, const int*, int, int,
                                    std::int64_t*, int*);
    // A branch's received values split into decisions, magnitudes (and sent bits), 16 at a time
    // in vector registers: values, sent, decisions, magnitudes, sent 0/1, count, even, largest;
    // returns the decisions that differ from the sent bits.
    std::int64_t (*splitInfo)(const std::int32_t*, const std::uint8_t*, std::uint8_t*, int*,
                              std::uint8_t*, int, int&, int&);
    void (*splitCheck)(const std::int32_t*, std::uint8_t*, int*, int, int&, int&);
  };

 private:
  // The bits that hold a syndrome element in their sums: information branch and tap.
  using Member = SyndromeMember;
  // Index of the bit of `member` that holds the element at position p: p + tap, wrapped without
  // a branch (the wrap follows the position, which the noise decides).
  std::size_t memberIndex(const Member& member, int p) const {
    const int q = p + member.tap;
    const int wrapped = q - (q >= length_ ? length_ : 0);
    return static_cast<std::size_t>(member.branch) * static_cast<std::size_t>(length_) +
           static_cast<std::size_t>(wrapped);
  }
  // Weight method of the iterations whose elements weigh nothing (sums all 0).
  static constexpr int kNoWeight = -1;
  // Positions the threshold pass tests at once, and the run length sums are formed in.
  static constexpr int kRun = 16;
  // What the kept sums were formed for.
  struct SumSetting {
    int method = -2;  // 0, 1, 2 or kNoWeight; -2: not formed
    int checkBranches = 0;
  };

  void prepareBlock(BitBranches sent, SoftBranches infoSoft, SoftBranches checkSoft);
  // The minima of weight methods 1 and 2, formed for a block when an iteration first needs them.
  void formMinima();
  // Forms the kept totals, or with `onDemand` (methods other than 2) the element weights.
  void formSums(int method, int checkBranches, bool onDemand, std::int64_t weight);
  // The current total (own term plus sum) of bit (branch, t), and of bits lo..lo + count - 1 of a
  // branch: a view of the kept totals, or formed into `scratch` (count entries).
  std::int64_t totalAt(int branch, int t) const;
  const std::int64_t* totalsAt(int branch, int lo, int count, std::int64_t* scratch) const;
  // With sums formed on demand: bit k set for each of the kRun totals of bits lo.. of a branch
  // that lies above the limit.
  std::uint32_t runAboveAt(int branch, int lo, std::int64_t limit) const;
  // With sums formed on demand (offsetsUsed_ set) for own terms of weight w: whether every sum
  // is provably below 2^31 - 1 in magnitude, so that 32-bit lanes hold them.
  bool sumsFitInt32(std::int64_t weight) const;
  // Forms the sums on demand for the iteration's method and check branches.
  void formElementWeights(int method, int checkBranches, std::int64_t weight);
  // Inverts a decision and every syndrome element it enters, keeping the sums, the own term and
  // the error and syndrome counts up to date; true when the decision now equals the sent bit.
  bool invert(int branch, int position, int method, int checkBranches);
  // invert's syndrome and sum updates, for sums formed on demand and for kept sums.
  void invertOnDemand(int branch, int position, int checkBranches);
  // The nonzero syndrome elements, counted.
  Count countSyndromeBits() const;
  void invertKept(int branch, int position, int method, int checkBranches);
  // An inversion of the threshold pass or the Hamming decoder, counted as a flip.
  void flip(int branch, int position, int iteration, int method, int checkBranches,
            DecoderStatistics& statistics);
  // The threshold pass, positions L - 1 down to 0 (one segment), passing over groups of positions
  // without a candidate.
  void plainPass(int iteration, int method, int checkBranches, DecoderStatistics& statistics);
  // The threshold pass over several segments, bit by bit in the codec's order from `offset`.
  void segmentedPass(int iteration, int offset, int method, int checkBranches,
                     DecoderStatistics& statistics);
  // The inner code's pass of an iteration of type 1 or 2.
  void cascadePass(int iteration, int type, int method, int checkBranches,
                   DecoderStatistics& statistics);
  void correctParityGroup(int branch, int start, int iteration, int method, int checkBranches,
                          DecoderStatistics& statistics);
  void correctHammingGroup(int branch, int start, int iteration, int method, int checkBranches,
                           DecoderStatistics& statistics);
  // Whether every sum of branch 0 is odd in this iteration, and the Hamming decoding of a group of
  // branch 0 when it is and branch 0 is the only one decided (the hard word from the decisions).
  bool sumsAreOdd(int iteration, int checkBranches) const;
  void correctHammingGroupOfOddSums(int start, int iteration, int method, int checkBranches,
                                    DecoderStatistics& statistics);
  // The Hamming word of branch 0's decisions in the group at `start` (syndrome * 2 + parity),
  // and that of every group, kept up to date by invert from then on for the rest of the block.
  int decisionWord(int start);
  void formGroupWords();

  const MultiThresholdCodec& codec_;
  Kernels kernels_;
  int nk_ = 0;
  int nr_ = 0;
  int length_ = 0;
  // taps_[i * nr + v]: the taps of g(i, v) in file order; members_[v]: the (branch, tap) pairs of
  // check branch v, branches ascending and taps in file order.
  std::vector<std::vector<int>> taps_;
  std::vector<std::vector<Member>> members_;
  // The schedule: segment ends as the codec forms them, the inner code's group length and, when
  // an iteration uses it, the extended Hamming code of the codec's layout.
  std::vector<int> segmentEnds_;
  int cascadeLength_ = 0;
  HammingCode hamming_;

  // Block state, branch-major: [branch * L + position].
  std::vector<std::uint8_t> decisions_;
  std::vector<std::uint8_t> differences_;
  std::vector<std::uint8_t> sent_;
  std::vector<int> magnitudes_;
  // Whether every information and check magnitude of the block is odd, and the largest ones.
  bool oddMagnitudes_ = false;
  int largestInfoMagnitude_ = 0;
  int largestCheckMagnitude_ = 0;
  std::vector<std::int64_t> totals_;    // own term plus syndrome sum of every bit
  std::vector<std::int64_t> ownTerms_;  // +wa once the decision differs, -wa before
  std::int64_t ownWeight_ = 0;          // the w of ownTerms_
  bool ownFormed_ = false;
  std::vector<std::int64_t> signedWeights_;  // one check branch's +-e, while sums are formed
  // Sums formed on demand: the signed weight of element (v, p) at [v * 2L + p] and again at
  // [v * 2L + L + p], so that bit t of a tap finds its element at t - tap + L without a wrap;
  // per branch, the offsets v * 2L + L - tap of its taps, check branches ascending, and how many
  // of them belong to check branches below c ([c]); the number the current iteration sums.
  bool onDemand_ = false;
  std::vector<std::int64_t> elementWeights_;
  std::vector<std::vector<int>> elementOffsets_;
  std::vector<std::vector<int>> offsetsBelow_;
  std::vector<int> offsetsUsed_;
  // The own terms and element weights in 32-bit lanes while narrow_ (sumsFitInt32); the element
  // weights are then kept up to date only there.
  bool narrowAllowed_ = true;
  bool narrow_ = false;
  std::vector<std::int32_t> ownTerms32_;
  std::vector<std::int32_t> elementWeights32_;
  // Sums formed for a run of positions of every branch, [branch * runStride_ + k]; in the inner
  // codes' pass each branch's group as the codec stores it (q entries, runStride_ >= q).
  std::vector<std::int64_t> runTotals_;
  int runStride_ = 0;
  std::vector<std::uint32_t> candidates_;  // the threshold pass's group, per branch
  // Per branch, with sums formed on demand: whether no other bit within kRun - 1 positions (on
  // any branch) shares a summed element with a bit of the branch.
  std::vector<std::uint8_t> aloneInRun_;
  // Branch 0's decision words per group while groupWordsFormed_, and per position t of branch
  // 0 its group << kWordChangeBits | the change an inversion makes to the group's word (its
  // column * 2 + 1, or 0 beyond the first n positions of the group; taps below 1000 and groups
  // of at most 2047 keep L, and so the group, far below 2^20).
  static constexpr int kWordChangeBits = 11;
  bool groupWordsFormed_ = false;
  std::vector<int> groupWords_;
  std::vector<int> wordChanges_;
  // A Hamming word's decisions as bits, position k at bit k % 64 of word k / 64.
  std::array<std::uint64_t, HammingCode::kCapacity / 64> wordBits_{};
  std::vector<std::uint8_t> syndrome_;
  std::vector<int> checkMagnitudes_;
  std::vector<int> minimumMagnitudes_;
  std::vector<int> secondMagnitudes_;
  bool minimaFormed_ = false;
  SumSetting formed_;
  Count errors_ = 0;        // decisions that differ from the sent bits
  Count syndromeBits_ = 0;  // nonzero syndrome elements
};

}  // namespace tsim
