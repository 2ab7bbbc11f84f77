#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "codec/multi_threshold_codec.h"
#include "codec/syndrome_member.h"

namespace tsim {

// The multithreshold decoder of a codec for soft values, 32 blocks at a time: block b of a group
// lives in lane b of every 16-bit lane word, and the codec's rule runs on all lanes at once. At
// each visit (positions L - 1 down to 0, branches ascending, as the codec goes) the sum of the
// bit is formed in every lane from its syndrome as it stands: the own term plus the signed weight
// of every element the bit enters (methods 0 and 1 keep each element's signed weight in a table
// negated at an inversion; method 2 weighs the bit that holds an equation's minimum by the value
// before the last lowering). The lanes whose sum is above the limit invert together; the others
// take the same updates masked to nothing. The blocks share the code, so the positions a visit or
// an inversion touches are the same in every lane, and each lane sees exactly its own block's
// visits, sums and inversions: its decisions and statistics are those of the codec's decode (and
// of IncrementalDecoder).
//
// Why 16 bits are enough. With A the largest magnitude of a soft value, T the largest number of
// syndrome terms of one bit (over information branches i: the tap count of g(i, 0) .. g(i, nr - 1),
// a repeated tap counted each time) and W the largest |weight| of the iterations to decode, every
// element weight e (a check reliability, an equation minimum or the value before its last
// lowering) lies in 0..A and a bit's sum is its own term (+-weight * magnitude) plus at most T
// terms +-e, so every partial sum on the way is within B = (W + T) * A. So B <= 32767 keeps every
// sum exact in 16 bits (supports() checks it for the codec's current settings), and the own-term
// product too. A threshold test sum > 2 * threshold then gives the same answer with the limit
// clamped to -B - 1 .. B: above B no sum passes, below -B every sum does. The per-lane counts fit
// too: supports() asks nk * L and nr * L to be at most 32767, which bounds the errors and syndrome
// elements of a block and the inversions of one iteration (each bit at most once). Magnitudes and
// signed weights (within -A..A) are kept in 8 bits, so A must be at most 127.
//
// Soft values must lie in -A..A (decode checks it and leaves the group to the caller otherwise).
// The vector code is compiled for AVX-512, AVX2 and the baseline instruction set and chosen at run
// time, each working on pieces of the 32 lanes as wide as its registers; all give identical
// results. Work areas are sized at construction; decode allocates nothing.
class LaneDecoder {
 public:
  static constexpr int kLanes = 32;
  static constexpr std::int64_t kLargestSum = 32767;

  // One 16-bit value per lane.
  struct alignas(64) Word {
    std::int16_t lane[kLanes];
  };
  // One 8-bit value per lane (work areas of values within -127..127).
  struct alignas(32) ByteWord {
    std::int8_t lane[kLanes];
  };
  enum class Kernel { automatic, portable, avx2, avx512 };

  // The codec must outlive the decoder; soft values will lie in -largestMagnitude..
  // largestMagnitude. An invalid codec gives a decoder whose decode does nothing.
  LaneDecoder(const MultiThresholdCodec& codec, int largestMagnitude,
              Kernel kernel = Kernel::automatic);

  // B of the codec's current settings (see above), or -1 without the plain schedule.
  static std::int64_t sumBound(const MultiThresholdCodec& codec, int largestMagnitude);
  // Whether decode covers the codec's current settings: the plain schedule, B <= 32767,
  // A <= 127 and nk * L, nr * L <= 32767.
  static bool supports(const MultiThresholdCodec& codec, int largestMagnitude);

  // The input of a group, filled by the caller before decode: the received value of lane b for
  // bit t of information branch i is infoValues(i, t).lane[b], of check branch v
  // checkValues(v, t).lane[b], and the sent information bit (0 or 1) sentBits(i, t).lane[b].
  Word& infoValues(int branch, int position) { return infoIn_[index(branch, position)]; }
  Word& checkValues(int branch, int position) { return checkIn_[index(branch, position)]; }
  Word& sentBits(int branch, int position) { return sentIn_[index(branch, position)]; }

  // Decodes all lanes and adds the counts of lane b to statistics[b] for b < statistics.size()
  // (at most kLanes; each must hold the iteration count). Returns false, with nothing counted,
  // when supports() fails, a statistics entry is too small or a value of a lane lies outside
  // -largestMagnitude..largestMagnitude.
  bool decode(std::span<DecoderStatistics> statistics);

  // After a successful decode: the decoded information bits of lane b that differ from the sent
  // ones, and a decoded bit.
  int remainingErrors(int lane) const { return remaining_[static_cast<std::size_t>(lane)]; }
  std::uint8_t decision(int lane, int branch, int position) const {
    return decisions_[index(branch, position)].lane[lane] != 0 ? 1 : 0;
  }

  Kernel kernel() const { return kernel_; }

  // The bits that hold a syndrome element in their sums: information branch and tap.
  using Member = SyndromeMember;
  // One iteration's settings as the lanes use them.
  struct Setting {
    int method;         // 0, 1, 2 or -1 (no element weight)
    int checkBranches;  // 0 when method is -1
    int infoBranches;
    std::int16_t weight;
    std::int16_t limit;  // 2 * threshold clamped to -B - 1 .. B
  };
  // Everything one decode hands to the vector code.
  struct Frame {
    int nk;
    int nr;
    int length;
    std::int16_t largestMagnitude;
    const std::vector<int>* taps;        // [i * nr + v]
    const std::vector<Member>* members;  // [v]
    // [i]: 2 v L + L - tap for every tap of g(i, 0), g(i, 1), ... in order, and [i][c] how many
    // of them belong to the first c check branches: bit t finds the signed weight of its element
    // (v, t - tap) at entry t + offset of signedWeights.
    const std::vector<std::ptrdiff_t>* termOffsets;
    const std::vector<int>* termCounts;
    const Setting* settings;
    int iterations;
    const Word* infoIn;
    const Word* checkIn;
    const Word* sentIn;
    Word* decisions;      // 0 or -1 (all bits set) per lane, like every mask below
    ByteWord* ownSigned;  // -magnitude while the decision agrees with the received one, else +
    Word* sent;
    Word* magnitudes;
    Word* syndrome;
    Word* checkMagnitudes;
    Word* minimum;
    Word* second;
    ByteWord* signedWeights;  // per check branch, 2 L entries: element p at p and p + L
    // Per iteration it = -1 .. iterations - 1, at 4 (it + 1): errors, syndrome elements, inversions
    // and good inversions of each lane after the iteration.
    Word* records;
  };
  using DecodeFunction = bool (*)(const Frame&);

 private:
  std::size_t index(int branch, int position) const {
    return static_cast<std::size_t>(branch) * static_cast<std::size_t>(length_) +
           static_cast<std::size_t>(position);
  }

  const MultiThresholdCodec& codec_;
  Kernel kernel_;
  DecodeFunction decode_;
  int largestMagnitude_;
  int nk_ = 0;
  int nr_ = 0;
  int length_ = 0;
  std::vector<std::vector<int>> taps_;
  std::vector<std::vector<Member>> members_;
  std::vector<std::vector<std::ptrdiff_t>> termOffsets_;
  std::vector<std::vector<int>> termCounts_;
  std::vector<Setting> settings_;
  std::vector<Word> infoIn_;
  std::vector<Word> checkIn_;
  std::vector<Word> sentIn_;
  std::vector<Word> decisions_;
  std::vector<ByteWord> ownSigned_;
  std::vector<Word> sent_;
  std::vector<Word> magnitudes_;
  std::vector<Word> syndrome_;
  std::vector<Word> checkMagnitudes_;
  std::vector<Word> minimum_;
  std::vector<Word> second_;
  std::vector<ByteWord> signedWeights_;
  std::vector<Word> records_;
  std::vector<int> remaining_;
};

}  // namespace tsim
