#pragma once

#include <cstdint>
#include <vector>

#include "codec/multi_threshold_codec.h"

namespace tsim {

// A batch of up to 64 blocks of one code held bit-sliced: word [branch * length + t] carries
// position t of a branch for every block of the batch, block j in bit j ("lane" j). Information
// branches and check branches are kept apart, each branch of `length` words.
struct SlicedBlocks {
  static constexpr int kLanes = 64;

  SlicedBlocks() = default;
  SlicedBlocks(int nk, int nr, int length);

  // Sets lane `lane` (0..63) from one block given as bytes (non-zero = 1): nk information
  // branches, and nr check branches unless `check` is empty. Branches shorter than `length`, or
  // fewer than the block holds, leave the lane unchanged.
  void storeLane(int lane, BitBranches info, BitBranches check);
  // Sets lane `lane` from received soft values as hard decisions: 1 where the value is above 0.
  void storeLaneHard(int lane, SoftBranches infoSoft, SoftBranches checkSoft);
  // Copies the information branches of lane `lane` out as bytes 0/1 (same size rule).
  void loadLane(int lane, MutableBitBranches info) const;

  int nk = 0;
  int nr = 0;
  int length = 0;
  std::vector<std::uint64_t> info;   // nk * length words
  std::vector<std::uint64_t> check;  // nr * length words
};

// The multithreshold decoder of a codec for hard decisions, 64 blocks at a time.
//
// With hard decisions every reliability is 1, so the sum of an information bit at position t of
// branch i in iteration it is
//   S = (+w if the decision has been inverted so far, -w otherwise) + 2u - D,
// where w = weights[it], D is the number of syndrome elements of the bit in the first
// checkBranchesUsed[it] check branches (one per tap, a repeated tap counting each time) and u the
// number of them that are 1. (Syndrome weight methods 0, 1 and 2 all weigh an element 1; any
// other method leaves the own term alone, as if D = 0.) The bit is inverted when S > 2T,
// T = thresholds[it], which is u > c with c = floor((2T + D -+ w) / 2) -- one constant for lanes
// whose decision still equals the received bit, another for inverted ones. Per position the
// decoder counts u for all 64 lanes at once in counter planes, adds the per-lane complement of c
// and takes the carry as the inversion mask; inversions update the syndrome as masked XORs right
// away, so later positions of the same iteration see them, exactly as in the codec's own decode.
//
// For every lane the decisions and the statistics equal those of MultiThresholdCodec::decode on
// that block received with soft values +1 / -1, as long as supports(codec) holds. Sums are formed
// in 64-bit arithmetic, so weights and thresholds of any int value are exact (the codec's own
// 32-bit sum agrees wherever it does not overflow).
//
// The decoder borrows the codec: it reads the code at construction and the per-iteration
// settings (weights, thresholds, syndrome weight methods, checkBranchesUsed, infoBranchesUsed)
// and the iteration count at every decode, so the tuning runs' changes take effect as they do in
// the codec. Work areas are sized at construction; decode allocates nothing.
class BitSlicedDecoder {
 public:
  // The codec must outlive the decoder; it is only read. An invalid codec gives a decoder whose
  // decode does nothing.
  explicit BitSlicedDecoder(const MultiThresholdCodec& codec);

  // True when the codec's current settings can be decoded bit-sliced: a valid codec, one segment
  // in the schedule, no inner code in any of the first iterationCount() iterations, and
  // checkBranchesUsed / infoBranchesUsed of those iterations within 0..nr / 0..nk (and taps in
  // 0..L - 1, fewer than 2^15 per information branch, as every valid codec has). Any syndrome
  // weight method, weight and threshold is covered.
  static bool supports(const MultiThresholdCodec& codec);

  // An empty batch shaped for the codec (nk, nr, block length).
  SlicedBlocks makeBlocks() const;

  // Sets the check words of every lane of `blocks` (shaped for the codec) from its information
  // words, by the code's encoding rule.
  void encode(SlicedBlocks& blocks) const;

  // Decodes the 64 lanes of `received` (hard decisions of the received information and check
  // bits) into `decoded.info` (the final decisions; decoded.check is left alone). `sent` holds the
  // sent information bits, used only for the statistics. `statistics` receives what the codec's
  // decode would add for each lane whose bit is set in `countMask`: errorCounts, flipCounts,
  // goodFlipCounts and syndromeCounts at elements 0..iterationCount(), decodedBitCount grown by
  // nk * L per counted lane. Lanes outside countMask are decoded all the same (their content may
  // be anything) but add nothing. Decoding is deterministic, so a caller whose point stops at a
  // block inside a batch can decode the batch again with countMask holding only the lanes up to
  // that block.
  //
  // Does nothing when supports(codec) fails, when a batch is not shaped for the codec (see
  // makeBlocks), or when the statistics vectors hold fewer than iterationCount() + 1 elements:
  // all are a caller's error.
  void decode(const SlicedBlocks& sent, const SlicedBlocks& received, SlicedBlocks& decoded,
              std::uint64_t countMask, DecoderStatistics& statistics);

 private:
  // One syndrome element of an information branch: check branch v, tap tau (file order).
  struct Term {
    int checkBranch;
    int tap;
  };
  // A run of positions high..low (descending) in which no index t - tau wraps differently.
  struct PositionRun {
    int high;
    int low;
  };
  // Per-iteration constants of one information branch.
  struct BranchPlan {
    int usedTerms = 0;  // D
    int planes = 0;     // counter planes for u: bit width of D
    // Per plane b = 0..planes: the bit b of the complement k = 2^planes - 1 - c as a lane mask,
    // for lanes not inverted so far (kept) and its XOR with the value for inverted lanes.
    std::uint64_t keptComplement[16] = {};
    std::uint64_t complementChange[16] = {};
  };

  bool shapedForCodec(const SlicedBlocks& blocks) const;
  // Returns the counted lanes' channel errors, which each iteration then updates.
  Count prepareBatch(const SlicedBlocks& sent, const SlicedBlocks& received,
                     std::uint64_t countMask, DecoderStatistics& statistics);
  void planIteration(int iteration);
  // Runs the threshold pass compiled for the branches' common term count, if there is one.
  void runPass(const SlicedBlocks& received, int branches, int commonTerms);
  template <int kTerms>
  void thresholdPass(const SlicedBlocks& received, int branches);
  void countIteration(const SlicedBlocks& sent, int iteration, int branches,
                      std::uint64_t countMask, Count& errors, DecoderStatistics& statistics) const;

  const MultiThresholdCodec& codec_;
  int nk_ = 0;
  int nr_ = 0;
  int length_ = 0;
  // Terms of every information branch, check branches ascending and taps in file order, so that
  // the terms of the first checkBranchesUsed branches are a prefix. termStart_[i] is the first
  // term of branch i; termStart_[nk] the total.
  std::vector<Term> terms_;
  std::vector<int> termStart_;
  // Positions split where some tap starts to wrap; runIndex_[r * terms + k] is the word index of
  // term k's syndrome element at position 0 for the positions of run r (t is added to it).
  std::vector<PositionRun> runs_;
  std::vector<int> runIndex_;

  std::vector<BranchPlan> plans_;         // one per information branch
  std::vector<std::uint64_t> decisions_;  // nk * L
  std::vector<std::uint64_t> flips_;      // nk * L, inversions of the current iteration
  std::vector<std::uint64_t> syndrome_;   // nr * L
};

}  // namespace tsim
