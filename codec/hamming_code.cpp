#include "codec/hamming_code.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TSIM_HAMMING_X86 1
#endif

namespace tsim {
namespace {

// Primitive polynomials of degree 3..10 (bit i = coefficient of x^i).
constexpr std::array<int, HammingCode::kMaxOrder + 1> kPrimitivePolynomials = {
    0, 0, 0, 11, 19, 37, 67, 137, 285, 529, 1033};

// A candidate that no pattern can beat; every real score lies far below it.
constexpr int kNoScore = 100000;

// Bit k of `up` for entries[k] >= below, of `down` for entries[k] <= above (count <= 64).
using StopMaskFunction = void (*)(const std::int64_t* entries, int count, std::int64_t below,
                                  std::int64_t above, std::uint64_t& up, std::uint64_t& down);

void stopMasksPortable(const std::int64_t* entries, int count, std::int64_t below,
                       std::int64_t above, std::uint64_t& up, std::uint64_t& down) {
  up = 0;
  down = 0;
  for (int k = 0; k < count; ++k) {
    up |= static_cast<std::uint64_t>(entries[k] >= below) << k;
    down |= static_cast<std::uint64_t>(entries[k] <= above) << k;
  }
}

#ifdef TSIM_HAMMING_X86
// Eight entries per comparison; the loads of the last ones are masked, so nothing past the
// range is read.
__attribute__((target("avx512f"))) void stopMasksAvx512(const std::int64_t* entries, int count,
                                                        std::int64_t below, std::int64_t above,
                                                        std::uint64_t& up, std::uint64_t& down) {
  const __m512i lower = _mm512_set1_epi64(below);
  const __m512i upper = _mm512_set1_epi64(above);
  up = 0;
  down = 0;
  for (int k = 0; k < count; k += 8) {
    const int rest = count - k;
    const auto valid = static_cast<__mmask8>(rest >= 8 ? 0xFF : (1u << rest) - 1);
    const __m512i x = _mm512_maskz_loadu_epi64(valid, entries + k);
    up |= static_cast<std::uint64_t>(_mm512_mask_cmpge_epi64_mask(valid, x, lower)) << k;
    down |= static_cast<std::uint64_t>(_mm512_mask_cmple_epi64_mask(valid, x, upper)) << k;
  }
}
#endif

// The widest the processor has, chosen once (and never changed).
StopMaskFunction stopMaskFunction() {
  static const StopMaskFunction chosen = [] {
#ifdef TSIM_HAMMING_X86
    if (__builtin_cpu_supports("avx512f")) return stopMasksAvx512;
#endif
    return stopMasksPortable;
  }();
  return chosen;
}

}  // namespace

int HammingCode::orderForLength(int q) {
  if (q < 2) return 0;
  int m = 1;
  while ((q >> (m + 1)) != 0)
    ++m;
  return m;
}

int HammingCode::primitivePolynomialFor(int order) {
  if (order < kMinOrder || order > kMaxOrder) return 0;
  return kPrimitivePolynomials[order];
}

void HammingCode::configure(int order) {
  for (auto& row : matrix_)
    row.fill(0);
  syndromeColumns_.fill(0);
  polynomial_ = primitivePolynomialFor(order);
  if (polynomial_ == 0) {
    order_ = 0;
    length_ = 0;
    return;
  }
  order_ = order;
  length_ = 1 << order;
  const int m = order_;
  const int n = length_;
  // Column n-2-i holds alpha^i: the powers of alpha run from the last Hamming column backwards.
  int power = 1;
  for (int i = 0; i <= n - 2; ++i) {
    const int column = n - 2 - i;
    for (int j = 0; j < m; ++j)
      matrix_[m - 1 - j][column] = static_cast<std::uint8_t>((power >> j) & 1);
    power <<= 1;
    if ((power >> m) & 1) power ^= polynomial_;
  }
  // Column n-1 stays zero in the Hamming part; the parity row covers every column.
  for (int column = 0; column < n; ++column)
    matrix_[m][column] = 1;
  columnValues_.fill(0);
  for (int column = 0; column <= n - 2; ++column) {
    int value = 0;
    for (int row = 0; row < m; ++row)
      value = 2 * value + matrix_[row][column];
    syndromeColumns_[value] = column;
    columnValues_[column] = value;
  }
  for (auto& row : rowBits_)
    row.fill(0);
  for (int column = 0; column < n; ++column) {
    for (int r = 0; r < m; ++r) {
      const auto bit = static_cast<std::uint64_t>((columnValues_[column] >> r) & 1);
      rowBits_[r][column / 64] |= bit << (column % 64);
    }
  }
}

int HammingCode::syndromeOfBits(const std::uint64_t* bits) const {
  // Parity is linear: the parity of the row's ones in every word is that of their XOR.
  const int words = (length_ + 63) / 64;
  int syndrome = 0;
  for (int r = 0; r < order_; ++r) {
    std::uint64_t ones = 0;
    for (int w = 0; w < words; ++w)
      ones ^= bits[w] & rowBits_[r][w];
    syndrome |= parityOfWord(ones) << r;
  }
  return syndrome;
}

HammingCode::HardResult HammingCode::hardDecode(std::span<std::uint8_t> word) const {
  const int n = length_;
  HardResult result;
  if (n == 0) return result;
  // Division by the primitive polynomial: the syndrome of positions 0..n-2, position 0 carrying
  // alpha^(n-2). The last position lies outside the Hamming part.
  int s = 0;
  for (int i = 0; i <= n - 2; ++i) {
    s = 2 * s + (word[i] != 0 ? 1 : 0);
    if ((s >> order_) & 1) s ^= polynomial_;
  }
  const int parity = parityOf(word.first(static_cast<std::size_t>(n)));
  if (s != 0 && parity == 1) {
    const int column = syndromeColumns_[s];
    word[column] ^= 1;
    result.position = column + 1;
  } else if (s != 0) {
    result.failed = true;
  } else if (parity == 1) {
    word[n - 1] ^= 1;
    result.position = n;
  }
  return result;
}

std::span<const int> HammingCode::softDecode(std::span<const int> values) {
  const int n = length_;
  int flipCount = 0;
  if (n == 0) return {};
  // The received word's syndrome and parity. The division of hardDecode computes the sum of
  // alpha^(n-2-i) over the ones at positions i <= n-2, and that is the XOR of their column
  // values; position n-1 adds nothing. Both are linear in the word.
  // n is a power of two of at least 8: eight positions at a time, a fixed count the compiler
  // turns into vector instructions.
  int syndrome = 0;
  int parity = 0;
  for (int k = 0; k < n; k += 8) {
    for (int j = 0; j < 8; ++j) {
      const int bit = values[k + j] > 0 ? 1 : 0;
      syndrome ^= columnValues_[k + j] & -bit;
      parity ^= bit;
    }
  }
  const HardOutcome hard = hardOutcome(syndrome, parity);
  if (hard.doubleError) return searchDoubleError(values, syndrome);
  if (hard.position >= 0) flips_[flipCount++] = hard.position;
  return std::span<const int>(flips_.data(), flipCount);
}

HammingCode::HardOutcome HammingCode::hardOutcome(int syndrome, int parity) const {
  // The hard decoder's three outcomes.
  HardOutcome outcome;
  if (syndrome != 0 && parity == 1) {
    outcome.position = syndromeColumns_[syndrome];
  } else if (syndrome == 0) {
    if (parity == 1) outcome.position = length_ - 1;
  } else {
    outcome.doubleError = true;
  }
  return outcome;
}

std::span<const int> HammingCode::searchDoubleError(std::span<const int> values, int syndrome) {
  std::int64_t total = 0;  // sum of the reliabilities
  for (int k = 0; k < length_; ++k) {
    const int reliability = std::abs(values[k]);
    total += reliability;
    reliabilities_[k] = reliability;
    sortEntries_[k] = static_cast<std::int64_t>(reliability) * (std::int64_t{1} << 32) + k;
  }
  return searchPrepared(syndrome, total);
}

std::span<const int> HammingCode::searchPrepared(int syndrome, std::int64_t total) {
  const int n = length_;
  int flipCount = 0;

  // A detected double error (syndrome s != 0, even parity): try inverting each of the least
  // reliable positions and let the hard decoder complete the word; keep the candidate that
  // disagrees least with the received values. Inverting position p gives syndrome s ^ col(p) and
  // odd parity, so the hard decoder never fails and inverts c: the column of that syndrome, or
  // n - 1 when it is 0. c differs from p (c = p would need s = 0), so the candidate differs from
  // the received word at exactly p and c, and its score, reliability of the inverted positions
  // minus that of the kept ones, is 2 (r_p + r_c) - total. (The sum over the word in int that
  // this replaces has the same value wherever it does not overflow.) Only single inversions are
  // tried, patterns in ascending order, so equal scores keep the earlier candidate.
  static_assert(kMaxTestWeight == 1, "the search below tries single inversions only");
  // Only the first `tested` entries of the sorted order are used (sortFirstByReliability's
  // exchanges on the reliabilities with the positions).
  const int tested = std::min(n, kTestPositions);
  sortFirstPacked(std::span(sortEntries_.data(), n), 0, n - 1, tested);
  std::int64_t bestScore = kNoScore;
  int bestFirst = -1;
  int bestSecond = -1;
  for (int j = 0; j < tested; ++j) {
    const int p = static_cast<int>(sortEntries_[j] & 0xFFFFFFFF);
    const int completed = syndrome ^ columnValues_[p];
    const int c = completed != 0 ? syndromeColumns_[completed] : n - 1;
    const std::int64_t score =
        2 * (static_cast<std::int64_t>(reliabilities_[p]) + reliabilities_[c]) - total;
    if (score < bestScore) {
      bestScore = score;
      bestFirst = std::min(p, c);
      bestSecond = std::max(p, c);
    }
  }
  if (bestFirst >= 0) {
    flips_[flipCount++] = bestFirst;
    flips_[flipCount++] = bestSecond;
  }
  return std::span<const int>(flips_.data(), flipCount);
}

void sortFirstByReliability(std::span<int> keys, std::span<int> positions, int lo, int hi,
                            int limit) {
  while (true) {
    int i = lo;
    int j = hi;
    const int pivot = keys[(lo + hi) / 2];
    do {
      while (keys[i] < pivot)
        ++i;
      while (keys[j] > pivot)
        --j;
      if (i <= j) {
        std::swap(keys[i], keys[j]);
        std::swap(positions[i], positions[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (lo < j) sortFirstByReliability(keys, positions, lo, j, limit);
    if (i >= hi || i >= limit) return;
    lo = i;
  }
}

void sortFirstPacked(std::span<std::int64_t> entries, int lo, int hi, int limit) {
  // With P = pivot x 2^32, key < pivot exactly when entry < P, and key > pivot exactly when
  // entry > P + 2^32 - 1, since the low bits lie in 0..2^32 - 1.
  while (true) {
    int i = lo;
    int j = hi;
    const std::int64_t below =
        static_cast<std::int64_t>(entries[(lo + hi) / 2] >> 32) * (std::int64_t{1} << 32);
    const std::int64_t above = below + 0xFFFFFFFF;
    if (hi - lo < 64) {
      // The partition without its scans' branches. Between the two scans' positions i and j
      // every entry is still the one the partition started with: exchanges only touch entries
      // the scans have passed. So with a bit per entry of the range for "not below P" (where
      // the upward scan stops) and "not above" (where the downward one stops), each scan is the
      // lowest or highest such bit between i and j. Where there is none, the scan runs onto the
      // entry last exchanged beyond j (not below P) or before i (not above); in the first round
      // the pivot's own entry stops both.
      const int count = hi - lo + 1;
      std::uint64_t stopsUp = 0;
      std::uint64_t stopsDown = 0;
      stopMaskFunction()(entries.data() + lo, count, below, above, stopsUp, stopsDown);
      // Each scan takes its stops in order, so the bits it has passed are cleared as it goes:
      // the upward scan's next stop is then the lowest bit left (a stop beyond b, or none, meets
      // the entry at b + 1 first), the downward scan's the highest (one below a, or none, meets
      // a - 1). The bits left of stopsDown all lie at or below b, those of stopsUp at or above a,
      // so the lowest and highest bits left cross exactly when the scans do: the test needs
      // neither bound (which only place the scans after they cross), and the two chains of bit
      // operations do not wait for each other.
      std::int64_t* range = entries.data() + lo;
      int a = 0;
      int b = count - 1;
      while (true) {
        const int up = std::countr_zero(stopsUp);
        const int down = 63 - std::countl_zero(stopsDown);
        if (up > down) {
          const int stopUp = std::min(up, b + 1);
          b = std::max(down, a - 1);
          a = stopUp;
          break;
        }
        std::swap(range[up], range[down]);
        stopsUp &= stopsUp - 1;
        stopsDown ^= std::uint64_t{1} << down;
        a = up + 1;
        b = down - 1;
        if (a > b) break;
      }
      i = lo + a;
      j = lo + b;
    } else {
      do {
        while (entries[i] < below)
          ++i;
        while (entries[j] > above)
          --j;
        if (i <= j) {
          std::swap(entries[i], entries[j]);
          ++i;
          --j;
        }
      } while (i <= j);
    }
    if (lo < j) sortFirstPacked(entries, lo, j, limit);
    if (i >= hi || i >= limit) return;
    lo = i;
  }
}

void sortByReliability(std::span<int> keys, std::span<int> positions, int lo, int hi) {
  // With the limit past hi no part is ever left unsorted.
  sortFirstByReliability(keys, positions, lo, hi, hi + 1);
}

int parityOfWord(std::uint64_t bits) {
  // Folded to four bits (each fold keeps the parity), then looked up in 0x6996, whose bit x is
  // the parity of x: no population count, which the baseline instruction set lacks.
  bits ^= bits >> 32;
  bits ^= bits >> 16;
  bits ^= bits >> 8;
  bits ^= bits >> 4;
  return static_cast<int>((0x6996u >> (bits & 0xF)) & 1u);
}

int countSetBits(int value) {
  int count = 0;
  for (unsigned bits = static_cast<unsigned>(value); bits != 0; bits &= bits - 1)
    ++count;
  return count;
}

int parityOf(std::span<const std::uint8_t> bits) {
  int parity = 0;
  for (const std::uint8_t bit : bits)
    parity ^= bit != 0 ? 1 : 0;
  return parity;
}

}  // namespace tsim
