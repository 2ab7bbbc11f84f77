#include "codec/hamming_code.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace tsim {
namespace {

using Word = std::vector<std::uint8_t>;
using List = std::vector<int>;

std::unique_ptr<HammingCode> codeOfOrder(int order) {
  auto code = std::make_unique<HammingCode>();
  code->configure(order);
  return code;
}

List softDecode(HammingCode& code, const List& values) {
  const auto list = code.softDecode(values);
  return List(list.begin(), list.end());
}

TEST(HammingCode, OrderForLength) {
  const std::vector<std::pair<int, int>> cases = {{-8, 0}, {0, 0},     {1, 0},    {2, 1},
                                                  {3, 1},  {8, 3},     {15, 3},   {16, 4},
                                                  {12, 3}, {1024, 10}, {2047, 10}};
  for (const auto& [q, m] : cases)
    EXPECT_EQ(HammingCode::orderForLength(q), m) << "q " << q;
}

// m = 3, polynomial x^3 + x + 1: columns 0..6 read 5, 7, 6, 3, 4, 2, 1 (row 0 most significant),
// column 7 reads 0, and the parity row is all ones.
TEST(HammingCode, TablesOfOrder3) {
  const auto code = codeOfOrder(3);
  EXPECT_EQ(code->length(), 8);
  EXPECT_EQ(code->dimension(), 4);
  EXPECT_EQ(code->primitivePolynomial(), 11);
  const List expected = {5, 7, 6, 3, 4, 2, 1, 0};
  for (int column = 0; column < 8; ++column) {
    int value = 0;
    for (int row = 0; row < 3; ++row)
      value = 2 * value + code->matrixEntry(row, column);
    EXPECT_EQ(value, expected[column]) << "column " << column;
    EXPECT_EQ(code->matrixEntry(3, column), 1);
  }
  const List columns = {0, 6, 5, 3, 4, 0, 2, 1};  // syndrome 1..7 -> column
  for (int s = 1; s < 8; ++s)
    EXPECT_EQ(code->syndromeColumn(s), columns[s]) << "syndrome " << s;
}

// For every order the polynomial is primitive: each nonzero syndrome names exactly one column,
// the zero word's single errors are all corrected and its double errors all detected.
TEST(HammingCode, EveryOrderCorrectsSingleAndDetectsDoubleErrors) {
  for (int m = HammingCode::kMinOrder; m <= HammingCode::kMaxOrder; ++m) {
    const auto code = codeOfOrder(m);
    const int n = code->length();
    ASSERT_EQ(n, 1 << m);
    EXPECT_EQ(code->dimension(), n - m - 1);
    std::vector<int> seen(n, 0);
    for (int s = 1; s < n; ++s)
      ++seen[code->syndromeColumn(s)];
    for (int column = 0; column < n - 1; ++column)
      EXPECT_EQ(seen[column], 1) << "m " << m;
    if (m > 6) continue;  // pairs grow quadratically; the small orders suffice for them
    for (int a = 0; a < n; ++a) {
      Word word(n, 0);
      word[a] = 1;
      const auto single = code->hardDecode(word);
      EXPECT_FALSE(single.failed);
      EXPECT_EQ(single.position, a + 1);
      EXPECT_EQ(word, Word(n, 0)) << "m " << m << " error at " << a;
      for (int b = a + 1; b < n; ++b) {
        Word pair(n, 0);
        pair[a] = pair[b] = 1;
        const Word received = pair;
        EXPECT_TRUE(code->hardDecode(pair).failed) << "m " << m << " errors " << a << ", " << b;
        EXPECT_EQ(pair, received);
      }
    }
  }
}

TEST(HammingCode, HardDecoderCases) {
  const auto code = codeOfOrder(3);
  struct Case {
    const char* name;
    Word word;
    int position;
    bool failed;
    Word result;
  };
  const std::vector<Case> cases = {
      {"zero code word", Word(8, 0), 0, false, Word(8, 0)},
      // The columns 0..6 hold every nonzero value once, so their sum is 0: all ones is a word.
      {"all-ones code word", Word(8, 1), 0, false, Word(8, 1)},
      {"one error", {1, 1, 0, 1, 1, 1, 1, 1}, 3, false, Word(8, 1)},
      {"zero syndrome, odd parity", {0, 0, 0, 0, 0, 0, 0, 1}, 8, false, Word(8, 0)},
      {"double error", {1, 1, 0, 0, 0, 0, 0, 0}, 0, true, {1, 1, 0, 0, 0, 0, 0, 0}},
  };
  for (Case c : cases) {
    const auto result = code->hardDecode(c.word);
    EXPECT_EQ(result.position, c.position) << c.name;
    EXPECT_EQ(result.failed, c.failed) << c.name;
    EXPECT_EQ(c.word, c.result) << c.name;
  }
}

// Values +3 +9 -5 -2 -8 -7 -6 -4: received 1 1 0 0 0 0 0 0, syndrome 2 with even parity. The
// least reliable positions are 3, 0, 7, 2; inverting them completes to the pairs (3, 6) score
// -28, (0, 1) -20, (7, 5) -22 and (2, 4) -18, so the list is 3, 6.
TEST(HammingCode, SoftSearchWorkedExample) {
  const auto code = codeOfOrder(3);
  EXPECT_EQ(softDecode(*code, {3, 9, -5, -2, -8, -7, -6, -4}), (List{3, 6}));
}

TEST(HammingCode, SoftDecoderCases) {
  const auto code = codeOfOrder(3);
  struct Case {
    const char* name;
    List values;
    List flips;
  };
  const std::vector<Case> cases = {
      {"code word", {-3, -9, -5, -2, -8, -7, -6, -4}, {}},
      {"one wrong decision, hard decoder alone", {-3, -9, 5, -2, -8, -7, -6, -4}, {2}},
      {"zero syndrome, odd parity", {-3, -9, -5, -2, -8, -7, -6, 4}, {7}},
      // Pairs (3, 6) and (0, 1) both score -26: the earlier pattern, inverting position 3, stays.
      {"equal scores keep the earlier pattern", {3, 9, -5, -2, -8, -9, -10, -4}, {3, 6}},
      // A value of 0 is bit 0 of reliability 0: with seven ones the word lacks a one at index 0.
      {"zero value", {0, 5, 5, 5, 5, 5, 5, 5}, {0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(softDecode(*code, c.values), c.flips) << c.name;
}

// The soft decoder as the search is described: hard decoding of the received word; on a detected
// double error every single inversion of the four least reliable positions (sortByReliability's
// order), completed by the hard decoder, scored over the whole word; the strictly lowest score
// below 100000 wins. The decoder must give the same list for every word.
List searchedFlips(const HammingCode& code, const List& values) {
  const int n = code.length();
  Word received(n);
  List keys(n);
  List positions(n);
  for (int k = 0; k < n; ++k) {
    received[k] = values[k] > 0 ? 1 : 0;
    keys[k] = std::abs(values[k]);
    positions[k] = k;
  }
  Word word = received;
  const auto hard = code.hardDecode(word);
  if (!hard.failed) return hard.position > 0 ? List{hard.position - 1} : List{};
  sortByReliability(keys, positions, 0, n - 1);
  long long bestScore = 100000;
  Word best = received;
  for (int j = 0; j < 4; ++j) {
    Word test = received;
    test[positions[j]] ^= 1;
    if (code.hardDecode(test).failed) continue;
    long long score = 0;
    for (int k = 0; k < n; ++k)
      score += test[k] != received[k] ? std::abs(values[k]) : -std::abs(values[k]);
    if (score < bestScore) {
      bestScore = score;
      best = test;
    }
  }
  List flips;
  for (int k = 0; k < n; ++k) {
    if (best[k] != received[k]) flips.push_back(k);
  }
  return flips;
}

// Random words of every order: few distinct magnitudes (ties in the sort and in the scores, zero
// values), and words near a code word with two or three wrong decisions, where the search runs.
TEST(HammingCode, SoftDecoderMatchesTheSearchOnRandomWords) {
  std::mt19937 random(41);
  for (int m = HammingCode::kMinOrder; m <= HammingCode::kMaxOrder; ++m) {
    const auto code = codeOfOrder(m);
    const int n = code->length();
    int searched = 0;
    for (int trial = 0; trial < 400; ++trial) {
      const int largest = trial % 4 == 0 ? 2 : (trial % 4 == 1 ? 15 : 4000);
      std::uniform_int_distribution<int> magnitude(0, largest);
      // A code word: the zero word or the all-ones word, both in the code.
      const bool ones = trial % 2 == 0;
      List values(n);
      for (int k = 0; k < n; ++k)
        values[k] = (ones ? 1 : -1) * magnitude(random);
      const int wrong = 1 + trial % 3;
      for (int e = 0; e < wrong; ++e)
        values[random() % n] *= -1;
      if (trial % 5 == 0) values[random() % n] = 0;
      const List expected = searchedFlips(*code, values);
      Word word(n);
      for (int k = 0; k < n; ++k)
        word[k] = values[k] > 0 ? 1 : 0;
      searched += code->hardDecode(word).failed ? 1 : 0;
      EXPECT_EQ(softDecode(*code, values), expected) << "m " << m << ", trial " << trial;
    }
    EXPECT_GT(searched, 50) << "m " << m;
  }
}

// The packed word's syndrome is the XOR of the columns of its ones, in every order (one word of
// 64 bits and fewer, and several words).
TEST(HammingCode, SyndromeOfPackedBitsIsTheXorOfTheirColumns) {
  std::mt19937 random(53);
  for (int m = HammingCode::kMinOrder; m <= HammingCode::kMaxOrder; ++m) {
    const auto code = codeOfOrder(m);
    const int n = code->length();
    for (int trial = 0; trial < 50; ++trial) {
      std::vector<std::uint64_t> bits(static_cast<std::size_t>((n + 63) / 64));
      int expected = 0;
      for (int k = 0; k < n; ++k) {
        // Sparse, dense and even words.
        if (random() % 4 >= static_cast<unsigned>(trial % 4)) continue;
        bits[static_cast<std::size_t>(k / 64)] |= std::uint64_t{1} << (k % 64);
        expected ^= code->columnValue(k);
      }
      EXPECT_EQ(code->syndromeOfBits(bits.data()), expected) << "m " << m << ", trial " << trial;
    }
  }
}

TEST(SortByReliability, FollowsTheExchangeOrderOnTies) {
  struct Case {
    List keys;
    List sortedKeys;
    List positions;
  };
  const std::vector<Case> cases = {
      {{3, 9, 5, 2, 8, 7, 6, 4}, {2, 3, 4, 5, 6, 7, 8, 9}, {3, 0, 7, 2, 6, 5, 4, 1}},
      {{5, 1, 5, 1, 5}, {1, 1, 5, 5, 5}, {3, 1, 4, 0, 2}},
      {{2, 2, 2, 2, 2, 2}, {2, 2, 2, 2, 2, 2}, {3, 4, 5, 0, 1, 2}},
      {{3, 1, 2, 1, 3, 1, 0, 0}, {0, 0, 1, 1, 1, 2, 3, 3}, {6, 7, 5, 3, 1, 2, 0, 4}},
  };
  for (Case c : cases) {
    List positions(c.keys.size());
    std::iota(positions.begin(), positions.end(), 0);
    sortByReliability(c.keys, positions, 0, static_cast<int>(c.keys.size()) - 1);
    EXPECT_EQ(c.keys, c.sortedKeys);
    EXPECT_EQ(positions, c.positions);
  }
}

// 1 to `longest` random reliabilities: two trials in three draw from few values (many ties).
List randomKeys(std::mt19937& random, int trial, unsigned longest) {
  const int n = 1 + static_cast<int>(random() % longest);
  const int largest = trial % 3 == 0 ? 1 : (trial % 3 == 1 ? 5 : 1000);
  List keys(static_cast<std::size_t>(n));
  for (int& key : keys)
    key = static_cast<int>(random() % (largest + 1));
  return keys;
}

// The partial sort leaves the first entries exactly as the full sort does, ties included.
TEST(SortByReliability, PartialSortKeepsTheFirstEntriesOfTheFullSort) {
  std::mt19937 random(43);
  for (int trial = 0; trial < 3000; ++trial) {
    List keys = randomKeys(random, trial, 70);
    const int n = static_cast<int>(keys.size());
    List positions(keys.size());
    std::iota(positions.begin(), positions.end(), 0);
    List fullKeys = keys;
    List fullPositions = positions;
    sortByReliability(fullKeys, fullPositions, 0, n - 1);
    const int limit = 1 + static_cast<int>(random() % std::min(n, 6));
    sortFirstByReliability(keys, positions, 0, n - 1, limit);
    for (int k = 0; k < limit; ++k) {
      ASSERT_EQ(keys[k], fullKeys[k]) << "trial " << trial << ", entry " << k;
      ASSERT_EQ(positions[k], fullPositions[k]) << "trial " << trial << ", entry " << k;
    }
  }
}

// The packed sort makes the reference's exchanges: every entry ends where the two-array sort
// leaves its key and position, over ranges within and beyond 64 entries and sub-ranges.
TEST(SortByReliability, PackedEntriesFollowTheSameExchanges) {
  std::mt19937 random(47);
  for (int trial = 0; trial < 3000; ++trial) {
    List keys = randomKeys(random, trial, 150);
    const int n = static_cast<int>(keys.size());
    List positions(keys.size());
    std::iota(positions.begin(), positions.end(), 0);
    std::vector<std::int64_t> entries(keys.size());
    for (int k = 0; k < n; ++k)
      entries[k] = static_cast<std::int64_t>(keys[k]) * (std::int64_t{1} << 32) + k;
    const int lo = static_cast<int>(random() % static_cast<unsigned>(n));
    const int hi = lo + static_cast<int>(random() % static_cast<unsigned>(n - lo));
    const int limit = lo + 1 + static_cast<int>(random() % 6);
    sortFirstByReliability(keys, positions, lo, hi, limit);
    sortFirstPacked(entries, lo, hi, limit);
    for (int k = 0; k < n; ++k) {
      ASSERT_EQ(entries[k] >> 32, keys[k]) << "trial " << trial << ", entry " << k;
      ASSERT_EQ(entries[k] & 0xFFFFFFFF, positions[k]) << "trial " << trial << ", entry " << k;
    }
  }
}

TEST(HammingCode, SmallOperations) {
  EXPECT_EQ(countSetBits(0), 0);
  EXPECT_EQ(countSetBits(15), 4);
  EXPECT_EQ(countSetBits(8), 1);
  EXPECT_EQ(parityOf(Word{1, 0, 1, 1}), 1);
  EXPECT_EQ(parityOf(Word{1, 1}), 0);
  EXPECT_EQ(parityOfWord(0), 0);
  EXPECT_EQ(parityOfWord(std::uint64_t{1} << 63), 1);
  EXPECT_EQ(parityOfWord(0x8000000100010001), 0);
  EXPECT_EQ(parityOfWord(~std::uint64_t{0} ^ 0x10), 1);
}

}  // namespace
}  // namespace tsim
