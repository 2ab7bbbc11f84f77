#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tsim {

// Extended Hamming code of length n = 2^m, m = 3..10, used as an inner code over groups of
// decisions. Parity-check matrix: rows 0..m-1 hold the Hamming part (row 0 the most significant
// syndrome bit), column h holding alpha^(n-2-h) for a root alpha of the code's primitive
// polynomial, and column n-1 all zero; row m is the overall parity row (all ones). Length k of the
// information part is n - m - 1.
//
// All tables and work areas are fixed-size members sized for words of kCapacity positions, so
// decoding never allocates.
class HammingCode {
 public:
  static constexpr int kCapacity = 1024;
  static constexpr int kMinOrder = 3;
  static constexpr int kMaxOrder = 10;
  // The soft search tries inversions of the kTestPositions least reliable positions, at most
  // kMaxTestWeight of them at once, each completed by the hard decoder.
  static constexpr int kTestPositions = 4;
  static constexpr int kMaxTestWeight = 1;

  // floor(log2 q) for q >= 2 (the largest m with 2^m <= q), 0 for q < 2.
  static int orderForLength(int q);
  // Coefficient bit i = coefficient of x^i; 0 for an order outside 3..10.
  static int primitivePolynomialFor(int order);

  HammingCode() = default;
  // Selects the order (3..10) and builds the tables; any other order leaves the code empty
  // (order 0, length 0).
  void configure(int order);

  int order() const { return order_; }
  int length() const { return length_; }
  int dimension() const { return length_ == 0 ? 0 : length_ - order_ - 1; }
  int primitivePolynomial() const { return polynomial_; }
  // Entry (row, column) of the parity-check matrix, 0 or 1; rows 0..m, columns 0..n-1.
  int matrixEntry(int row, int column) const { return matrix_[row][column]; }
  // The column (0..n-2) whose Hamming part reads as `syndrome` (1..n-1).
  int syndromeColumn(int syndrome) const { return syndromeColumns_[syndrome]; }

  struct HardResult {
    int position = 0;     // corrected position, 1-based; 0 when nothing was changed
    bool failed = false;  // a double error was detected; the word is unchanged
  };
  // Corrects word[0..n-1] (bytes 0/1) in place: a nonzero syndrome with odd parity inverts the
  // syndrome's column, a zero syndrome with odd parity the last position, a nonzero syndrome with
  // even parity is a detected double error.
  HardResult hardDecode(std::span<std::uint8_t> word) const;

  // Soft decoding of one group: values[0..n-1] are signed reliabilities (positive = bit 1, the
  // magnitude the confidence; 0 counts as bit 0 of reliability 0). Returns the group indices to
  // invert, ascending; the view stays valid until the next call. Hard decoding first; on a
  // detected double error, a search over single inversions of the four least reliable positions
  // keeps the candidate whose score (reliability of the inverted positions minus that of the
  // kept ones) is strictly lowest, so equal scores keep the earlier candidate.
  std::span<const int> softDecode(std::span<const int> values);

  // softDecode in two steps, for a caller that knows the hard word's syndrome and parity without
  // forming the values: the syndrome is the XOR of columnValue(k) over the word's ones (bit k is
  // values[k] > 0), the parity their count mod 2. The hard decoder inverts one position, or none
  // (-1), or detects a double error; only then does searchDoubleError need the values (all n).
  int columnValue(int column) const { return columnValues_[column]; }
  const std::array<int, kCapacity>& columnValues() const { return columnValues_; }
  struct HardOutcome {
    int position = -1;  // the group index to invert, -1 for none
    bool doubleError = false;
  };
  HardOutcome hardOutcome(int syndrome, int parity) const;
  // The syndrome of the word whose ones are the set bits of `bits` (position k at bit k % 64 of
  // bits[k / 64], positions n and beyond clear; n / 64 words, at least one): for a caller that
  // holds the word's bits packed.
  int syndromeOfBits(const std::uint64_t* bits) const;
  std::span<const int> searchDoubleError(std::span<const int> values, int syndrome);
  // searchDoubleError on reliabilities the caller has placed: for k < n, searchReliabilities()[k]
  // = |values[k]| and searchEntries()[k] = |values[k]| x 2^32 + k; `total` their sum.
  int* searchReliabilities() { return reliabilities_.data(); }
  std::int64_t* searchEntries() { return sortEntries_.data(); }
  std::span<const int> searchPrepared(int syndrome, std::int64_t total);

 private:
  int order_ = 0;
  int length_ = 0;
  int polynomial_ = 0;
  std::array<std::array<std::uint8_t, kCapacity>, kMaxOrder + 1> matrix_{};
  std::array<int, kCapacity> syndromeColumns_{};
  // The Hamming part of each column as a number (alpha^(n-2-h) for column h, 0 for column n-1):
  // a word's syndrome is the XOR of the columns of its ones.
  std::array<int, kCapacity> columnValues_{};
  // rowBits_[r][k / 64] bit k % 64: bit r of columnValues_[k]. Bit r of a word's syndrome is the
  // parity of its ones in that row.
  std::array<std::array<std::uint64_t, kCapacity / 64>, kMaxOrder> rowBits_{};
  // Work areas of the soft search: reliabilities, and reliability x 2^32 + position.
  std::array<int, kCapacity> reliabilities_{};
  std::array<std::int64_t, kCapacity> sortEntries_{};
  std::array<int, kCapacity> flips_{};
};

// Sorts keys[lo..hi] ascending and applies the same exchanges to positions. Among equal keys the
// result depends on this exact exchange order (a quicksort with the middle element as pivot), and
// the soft search relies on it to pick its least reliable positions.
void sortByReliability(std::span<int> keys, std::span<int> positions, int lo, int hi);

// The same exchanges, but only those that can still reach entries lo..limit - 1 (lo < limit):
// those entries end exactly as sortByReliability leaves them, the rest in some order. A
// partition splits its range into a left and a right part that later exchanges never mix; a part
// that starts at limit or beyond holds none of the wanted entries and is left unsorted.
void sortFirstByReliability(std::span<int> keys, std::span<int> positions, int lo, int hi,
                            int limit);

// sortFirstByReliability's exchanges on entries that carry the key in their high 32 bits and the
// position (0..2^32 - 1) in their low ones (key x 2^32 + position): the same entries end in the
// same places, one array moved instead of two.
void sortFirstPacked(std::span<std::int64_t> entries, int lo, int hi, int limit);

// The parity (0 or 1) of the set bits of a word.
int parityOfWord(std::uint64_t bits);

// Number of set bits of a non-negative integer.
int countSetBits(int value);

// XOR of a run of bytes, each nonzero byte counting as 1.
int parityOf(std::span<const std::uint8_t> bits);

}  // namespace tsim
