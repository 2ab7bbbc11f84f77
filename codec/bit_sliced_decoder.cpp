#include "codec/bit_sliced_decoder.h"

#include "codec/encoding_rule.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "codec/plain_schedule.h"

namespace tsim {

namespace {

using Word = std::uint64_t;

// Counter planes the decoder can hold: u needs bit_width(D) planes and the complement of the
// threshold one more, so D stays below 2^15.
constexpr int kMaxPlanes = 15;
constexpr int kMaxTerms = (1 << kMaxPlanes) - 1;
// Term counts for which the threshold pass is compiled with the count fixed (all usual codes).
constexpr int kFixedTermCounts = 17;

constexpr int bitWidth(int value) {
  return static_cast<int>(std::bit_width(static_cast<unsigned>(value)));
}

std::int64_t floorHalf(std::int64_t value) {
  return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

// Carry-save adder: low receives the sum bit of low + a + b, high the carry.
inline void carrySave(Word& high, Word& low, Word a, Word b) {
  const Word partial = low ^ a;
  high = (low & a) | (partial & b);
  low = partial ^ b;
}

// Population count without relying on a processor instruction (the build targets any x86-64);
// the tallies below need it only once per eight words.
inline Count bitCount(Word x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<Count>((x * 0x0101010101010101u) >> 56);
}

// Number of set bits over many words: eight words at a time are summed in carry-save form into
// the ones, twos and fours planes, and only the carry into the eights is counted.
class BitTally {
 public:
  void addEight(const Word* w) {
    Word twosA = 0;
    Word twosB = 0;
    Word foursA = 0;
    Word foursB = 0;
    Word eightsA = 0;
    carrySave(twosA, ones_, w[0], w[1]);
    carrySave(twosB, ones_, w[2], w[3]);
    carrySave(foursA, twos_, twosA, twosB);
    carrySave(twosA, ones_, w[4], w[5]);
    carrySave(twosB, ones_, w[6], w[7]);
    carrySave(foursB, twos_, twosA, twosB);
    carrySave(eightsA, fours_, foursA, foursB);
    counted_ += 8 * bitCount(eightsA);
  }
  void addOne(Word w) { counted_ += bitCount(w); }
  Count total() const {
    return counted_ + 4 * bitCount(fours_) + 2 * bitCount(twos_) + bitCount(ones_);
  }

 private:
  Word ones_ = 0;
  Word twos_ = 0;
  Word fours_ = 0;
  Count counted_ = 0;
};

// Number of set bits in word(0) .. word(n - 1); runs of eight zero words cost no adding.
template <typename WordAt>
Count countBits(std::size_t n, WordAt word) {
  BitTally tally;
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    Word w[8];
    Word any = 0;
    for (std::size_t j = 0; j < 8; ++j) {
      w[j] = word(k + j);
      any |= w[j];
    }
    if (any != 0) tally.addEight(w);
  }
  for (; k < n; ++k)
    tally.addOne(word(k));
  return tally.total();
}

// u, the number of unsatisfied checks among a bit's syndrome elements, in counter planes (plane b
// holds bit b of every lane's count). Before term k is added the count is at most k, so it fits
// in bit_width(k) planes and the carry out of them starts the next plane.
inline void addTerm(Word* count, Word carry, int width) {
  for (int b = 0; b < width; ++b) {
    const Word next = count[b] & carry;
    count[b] ^= carry;
    carry = next;
  }
  count[width] = carry;
}

// The same with the number of terms known at compile time, so that the adder is straight code
// with the planes in registers. element[index[k]] is term k's syndrome word.
template <int kTerm>
inline void addFixedTerm(Word* count, Word carry) {
  [&]<int... kPlane>(std::integer_sequence<int, kPlane...>) {
    ((carry = std::exchange(count[kPlane], count[kPlane] ^ carry) & carry), ...);
  }
  (std::make_integer_sequence<int, bitWidth(kTerm)>{});
  count[bitWidth(kTerm)] = carry;
}
template <int... kTerm>
inline void countFixed([[maybe_unused]] const Word* element, [[maybe_unused]] const int* index,
                       [[maybe_unused]] Word* count, std::integer_sequence<int, kTerm...>) {
  (addFixedTerm<kTerm>(count, element[index[kTerm]]), ...);
}
inline void countDynamic(const Word* element, const int* index, int terms, Word* count) {
  for (int k = 0; k < terms; ++k)
    addTerm(count, element[index[k]], bitWidth(k));
}

// The inversion mask: the carry out of u + k, where k, the complement of the lane's threshold,
// is `kept` for lanes not inverted so far and kept ^ change for inverted ones (plane `planes` of
// k, set when every u passes, included).
inline Word complementPlane(const Word* kept, const Word* change, Word inverted, int b) {
  return kept[b] ^ (inverted & change[b]);
}
template <int... kPlane>
inline Word thresholdCarry(const Word* count, const Word* kept, const Word* change, Word inverted,
                           std::integer_sequence<int, kPlane...>) {
  Word carry = 0;
  [[maybe_unused]] const auto step = [&](int b) {
    const Word k = complementPlane(kept, change, inverted, b);
    carry = (count[b] & k) | (carry & (count[b] ^ k));
  };
  (step(kPlane), ...);
  return carry | complementPlane(kept, change, inverted, sizeof...(kPlane));
}
inline Word thresholdCarry(const Word* count, int planes, const Word* kept, const Word* change,
                           Word inverted) {
  Word carry = 0;
  for (int b = 0; b < planes; ++b) {
    const Word k = complementPlane(kept, change, inverted, b);
    carry = (count[b] & k) | (carry & (count[b] ^ k));
  }
  return carry | complementPlane(kept, change, inverted, planes);
}

}  // namespace

SlicedBlocks::SlicedBlocks(int nkValue, int nrValue, int lengthValue)
    : nk(nkValue),
      nr(nrValue),
      length(lengthValue),
      info(static_cast<std::size_t>(nkValue) * static_cast<std::size_t>(lengthValue)),
      check(static_cast<std::size_t>(nrValue) * static_cast<std::size_t>(lengthValue)) {}

namespace {

template <typename Branches>
bool branchesFit(Branches branches, int count, int length) {
  if (static_cast<int>(branches.size()) < count) return false;
  for (int b = 0; b < count; ++b) {
    if (static_cast<int>(branches[b].size()) < length) return false;
  }
  return true;
}

bool laneInRange(int lane) {
  return lane >= 0 && lane < SlicedBlocks::kLanes;
}

// Writes bit (value(branch, t) != 0) of `lane` into words[branch * length + t].
template <typename Value>
void storeBits(std::vector<Word>& words, int branches, int length, int lane, Value value) {
  const Word bit = Word{1} << lane;
  for (int b = 0; b < branches; ++b) {
    Word* out = words.data() + static_cast<std::size_t>(b) * length;
    for (int t = 0; t < length; ++t)
      out[t] = value(b, t) ? (out[t] | bit) : (out[t] & ~bit);
  }
}

}  // namespace

void SlicedBlocks::storeLane(int lane, BitBranches infoBits, BitBranches checkBits) {
  if (!laneInRange(lane) || !branchesFit(infoBits, nk, length)) return;
  if (!checkBits.empty() && !branchesFit(checkBits, nr, length)) return;
  storeBits(info, nk, length, lane, [&](int b, int t) { return infoBits[b][t] != 0; });
  if (!checkBits.empty()) {
    storeBits(check, nr, length, lane, [&](int b, int t) { return checkBits[b][t] != 0; });
  }
}

void SlicedBlocks::storeLaneHard(int lane, SoftBranches infoSoft, SoftBranches checkSoft) {
  if (!laneInRange(lane) || !branchesFit(infoSoft, nk, length) ||
      !branchesFit(checkSoft, nr, length)) {
    return;
  }
  storeBits(info, nk, length, lane, [&](int b, int t) { return infoSoft[b][t] > 0; });
  storeBits(check, nr, length, lane, [&](int b, int t) { return checkSoft[b][t] > 0; });
}

void SlicedBlocks::loadLane(int lane, MutableBitBranches infoBits) const {
  if (!laneInRange(lane) || !branchesFit(infoBits, nk, length)) return;
  for (int b = 0; b < nk; ++b) {
    const Word* in = info.data() + static_cast<std::size_t>(b) * length;
    std::uint8_t* out = infoBits[b].data();
    for (int t = 0; t < length; ++t)
      out[t] = static_cast<std::uint8_t>((in[t] >> lane) & 1);
  }
}

BitSlicedDecoder::BitSlicedDecoder(const MultiThresholdCodec& codec) : codec_(codec) {
  if (!codec.isValid()) return;
  const BranchCounts counts = codec.branchCounts();
  nk_ = counts.nk;
  nr_ = counts.nr;
  length_ = codec.blockLength();

  termStart_.push_back(0);
  for (int i = 0; i < nk_; ++i) {
    for (int v = 0; v < nr_; ++v) {
      for (const int tap : codec.taps(i, v))
        terms_.push_back({v, tap});
    }
    termStart_.push_back(static_cast<int>(terms_.size()));
  }

  // The element of tap tau at position t is t - tau, or t - tau + L once t < tau. Going down from
  // L - 1, the positions split into runs at every distinct tap; within a run every term keeps one
  // offset, so the inner loop needs no modulo and no test.
  std::vector<int> breaks;
  for (const Term& term : terms_) {
    if (term.tap > 0 && term.tap < length_) breaks.push_back(term.tap);
  }
  breaks.push_back(0);
  std::sort(breaks.begin(), breaks.end(), std::greater<>());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  int high = length_ - 1;
  for (const int low : breaks) {
    if (high >= low) runs_.push_back({high, low});
    high = low - 1;
  }
  for (const PositionRun& run : runs_) {
    for (const Term& term : terms_) {
      const int wrap = run.low >= term.tap ? 0 : length_;
      runIndex_.push_back(term.checkBranch * length_ + wrap - term.tap);
    }
  }

  plans_.resize(static_cast<std::size_t>(nk_));
  const auto words = static_cast<std::size_t>(length_);
  decisions_.assign(static_cast<std::size_t>(nk_) * words, 0);
  flips_.assign(static_cast<std::size_t>(nk_) * words, 0);
  syndrome_.assign(static_cast<std::size_t>(nr_) * words, 0);
}

bool BitSlicedDecoder::supports(const MultiThresholdCodec& codec) {
  if (!hasPlainSchedule(codec)) return false;
  const BranchCounts counts = codec.branchCounts();
  for (int i = 0; i < counts.nk; ++i) {
    std::size_t terms = 0;
    for (int v = 0; v < counts.nr; ++v)
      terms += codec.taps(i, v).size();
    if (terms > static_cast<std::size_t>(kMaxTerms)) return false;
  }
  return true;
}

SlicedBlocks BitSlicedDecoder::makeBlocks() const {
  return SlicedBlocks(nk_, nr_, length_);
}

void BitSlicedDecoder::encode(SlicedBlocks& blocks) const {
  if (!shapedForCodec(blocks) || blocks.check.size() < static_cast<std::size_t>(nr_) * length_) {
    return;
  }
  for (int v = 0; v < nr_; ++v) {
    Word* check = blocks.check.data() + static_cast<std::size_t>(v) * length_;
    std::fill(check, check + length_, 0);
    for (int i = 0; i < nk_; ++i) {
      addPolynomial(blocks.info.data() + static_cast<std::size_t>(i) * length_, codec_.taps(i, v),
                    length_, check);
    }
  }
}

bool BitSlicedDecoder::shapedForCodec(const SlicedBlocks& blocks) const {
  return blocks.nk == nk_ && blocks.nr == nr_ && blocks.length == length_ &&
         blocks.info.size() >= static_cast<std::size_t>(nk_) * length_;
}

Count BitSlicedDecoder::prepareBatch(const SlicedBlocks& sent, const SlicedBlocks& received,
                                     Word countMask, DecoderStatistics& statistics) {
  const int length = length_;
  const std::size_t infoWords = static_cast<std::size_t>(nk_) * length;
  std::copy_n(received.info.begin(), infoWords, decisions_.begin());
  const Count errors = countBits(
      infoWords, [&](std::size_t k) { return (received.info[k] ^ sent.info[k]) & countMask; });
  statistics.errorCounts[0] += errors;
  statistics.decodedBitCount += static_cast<Count>(nk_) * length * bitCount(countMask);

  // Syndrome = received check bits XOR the re-encoded received information bits.
  for (int v = 0; v < nr_; ++v) {
    Word* syn = syndrome_.data() + static_cast<std::size_t>(v) * length;
    std::copy_n(received.check.begin() + static_cast<std::ptrdiff_t>(v) * length, length, syn);
    for (int i = 0; i < nk_; ++i) {
      addPolynomial(received.info.data() + static_cast<std::size_t>(i) * length, codec_.taps(i, v),
                    length, syn);
    }
  }
  statistics.syndromeCounts[0] +=
      countBits(static_cast<std::size_t>(nr_) * length,
                [&](std::size_t k) { return syndrome_[k] & countMask; });
  return errors;
}

void BitSlicedDecoder::planIteration(int iteration) {
  const int method = codec_.syndromeWeightMethods()[iteration];
  const bool weighsSyndrome = method >= 0 && method <= 2;
  const int checkBranches = codec_.checkBranchesUsed()[iteration];
  const std::int64_t weight = codec_.weights()[iteration];
  const std::int64_t threshold = codec_.thresholds()[iteration];
  for (int i = 0; i < nk_; ++i) {
    BranchPlan& plan = plans_[i];
    int used = 0;
    if (weighsSyndrome) {
      for (int k = termStart_[i]; k < termStart_[i + 1]; ++k)
        used += terms_[k].checkBranch < checkBranches ? 1 : 0;
    }
    plan.usedTerms = used;
    plan.planes = bitWidth(used);
    // S > 2T <=> 2u - D + own > 2T <=> u > floor((2T + D - own) / 2) = c, with own = -w for a
    // decision still equal to the received bit and +w for an inverted one. c is clamped to
    // -1..D (always, never), and u > c <=> u + (2^planes - 1 - c) carries out of the planes.
    const auto complement = [&](std::int64_t own) {
      const std::int64_t c =
          std::clamp<std::int64_t>(floorHalf(2 * threshold + used - own), -1, used);
      return ((std::int64_t{1} << plan.planes) - 1) - c;
    };
    const std::int64_t kept = complement(-weight);
    const std::int64_t inverted = complement(weight);
    for (int b = 0; b <= plan.planes; ++b) {
      const Word keptBit = (kept >> b) & 1;
      const Word invertedBit = (inverted >> b) & 1;
      plan.keptComplement[b] = Word{0} - keptBit;
      plan.complementChange[b] = Word{0} - (keptBit ^ invertedBit);
    }
  }
}

// One threshold pass over positions L - 1 .. 0, the decided branches ascending at each position.
// kTerms >= 0: every decided branch has exactly kTerms syndrome elements in its sum (the count is
// then a constant and the adder unrolls); kTerms < 0: each branch's own count.
template <int kTerms>
void BitSlicedDecoder::thresholdPass(const SlicedBlocks& received, int branches) {
  const int length = length_;
  const int termCount = termStart_[nk_];
  Word* syn = syndrome_.data();
  Word* decided = decisions_.data();
  Word* flipped = flips_.data();
  const Word* receivedInfo = received.info.data();
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    const int* runIndex = runIndex_.data() + r * static_cast<std::size_t>(termCount);
    for (int t = runs_[r].high; t >= runs_[r].low; --t) {
      for (int i = 0; i < branches; ++i) {
        const BranchPlan& plan = plans_[i];
        const int* index = runIndex + termStart_[i];
        const std::size_t at = static_cast<std::size_t>(i) * length + t;
        const Word inverted = decided[at] ^ receivedInfo[at];
        Word count[kMaxPlanes + 1];
        Word flip = 0;
        if constexpr (kTerms >= 0) {
          countFixed(syn + t, index, count, std::make_integer_sequence<int, kTerms>{});
          flip = thresholdCarry(count, plan.keptComplement, plan.complementChange, inverted,
                                std::make_integer_sequence<int, bitWidth(kTerms)>{});
        } else {
          countDynamic(syn + t, index, plan.usedTerms, count);
          flip = thresholdCarry(count, plan.planes, plan.keptComplement, plan.complementChange,
                                inverted);
        }

        flipped[at] = flip;
        if (flip != 0) {
          decided[at] ^= flip;
          // Every check branch's syndrome follows the inversion, used in the sum or not.
          const int all = termStart_[i + 1] - termStart_[i];
          for (int k = 0; k < all; ++k)
            syn[index[k] + t] ^= flip;
        }
      }
    }
  }
}

void BitSlicedDecoder::countIteration(const SlicedBlocks& sent, int iteration, int branches,
                                      Word countMask, Count& errors,
                                      DecoderStatistics& statistics) const {
  // Inversions and good inversions of the decided branches. Late iterations invert little and
  // leave the syndrome mostly clear, so runs of eight zero words are skipped.
  const std::size_t decidedWords = static_cast<std::size_t>(branches) * length_;
  const Word* flipped = flips_.data();
  const Word* decided = decisions_.data();
  const Word* sentInfo = sent.info.data();
  BitTally flipTally;
  BitTally goodTally;
  std::size_t k = 0;
  for (; k + 8 <= decidedWords; k += 8) {
    Word flip[8];
    Word good[8];
    Word any = 0;
    for (std::size_t j = 0; j < 8; ++j) {
      flip[j] = flipped[k + j] & countMask;
      good[j] = flip[j] & ~(decided[k + j] ^ sentInfo[k + j]);
      any |= flip[j];
    }
    if (any == 0) continue;
    flipTally.addEight(flip);
    goodTally.addEight(good);
  }
  for (; k < decidedWords; ++k) {
    const Word flip = flipped[k] & countMask;
    flipTally.addOne(flip);
    goodTally.addOne(flip & ~(decided[k] ^ sentInfo[k]));
  }
  const Count flips = flipTally.total();
  const Count goodFlips = goodTally.total();
  // A good inversion removes an error, any other adds one: no sweep over the decisions needed.
  errors += flips - 2 * goodFlips;
  const Count syndromeBits = countBits(static_cast<std::size_t>(nr_) * length_,
                                       [&](std::size_t n) { return syndrome_[n] & countMask; });
  statistics.flipCounts[iteration + 1] += flips;
  statistics.flipCounts[0] += flips;
  statistics.goodFlipCounts[iteration + 1] += goodFlips;
  statistics.goodFlipCounts[0] += goodFlips;
  statistics.errorCounts[iteration + 1] += errors;
  statistics.syndromeCounts[iteration + 1] += syndromeBits;
}

void BitSlicedDecoder::runPass(const SlicedBlocks& received, int branches, int commonTerms) {
  using Pass = void (BitSlicedDecoder::*)(const SlicedBlocks&, int);
  static constexpr auto kFixed = []<int... kCounts>(std::integer_sequence<int, kCounts...>) {
    return std::array<Pass, sizeof...(kCounts)>{&BitSlicedDecoder::thresholdPass<kCounts>...};
  }
  (std::make_integer_sequence<int, kFixedTermCounts>{});
  if (commonTerms >= 0 && commonTerms < kFixedTermCounts) {
    (this->*kFixed[static_cast<std::size_t>(commonTerms)])(received, branches);
  } else {
    thresholdPass<-1>(received, branches);
  }
}

void BitSlicedDecoder::decode(const SlicedBlocks& sent, const SlicedBlocks& received,
                              SlicedBlocks& decoded, Word countMask,
                              DecoderStatistics& statistics) {
  if (!supports(codec_) || length_ == 0 || !shapedForCodec(sent) || !shapedForCodec(received) ||
      !shapedForCodec(decoded) || received.check.size() < static_cast<std::size_t>(nr_) * length_) {
    return;
  }
  const int iterations = codec_.iterationCount();
  if (!statistics.holds(iterations)) return;

  Count errors = prepareBatch(sent, received, countMask, statistics);
  for (int it = 0; it < iterations; ++it) {
    planIteration(it);
    const int branches = codec_.infoBranchesUsed()[it];
    int common = branches > 0 ? plans_[0].usedTerms : 0;
    for (int i = 1; i < branches; ++i) {
      if (plans_[i].usedTerms != common) common = -1;
    }
    runPass(received, branches, common);
    countIteration(sent, it, branches, countMask, errors, statistics);
  }
  std::copy_n(decisions_.begin(), static_cast<std::size_t>(nk_) * length_, decoded.info.begin());
}

}  // namespace tsim
