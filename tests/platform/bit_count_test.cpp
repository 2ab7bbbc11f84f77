/*
 * Compares countSetBits with a bit-by-bit reference on an empty span and on 37 all-ones words (37
 * × 32 = 1184 bits). It also uses random words of several lengths from a fixed seed, so each run
 * sees the same words.
 */
#include "platform/bit_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace tsim {
namespace {

// Against a bit-by-bit count, on empty, single-word, all-ones and random stretches of words.
TEST(CountSetBits, CountsEveryBitOfEveryWord) {
  EXPECT_EQ(countSetBits({}), 0u);
  const std::vector<std::uint32_t> ones(37, 0xFFFFFFFFu);
  EXPECT_EQ(countSetBits(ones), 37u * 32u);
  std::mt19937 random(5);
  for (const std::size_t length :
       {std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{1000}}) {
    std::vector<std::uint32_t> words(length);
    std::uint64_t expected = 0;
    for (auto& word : words) {
      word = static_cast<std::uint32_t>(random());
      for (int bit = 0; bit < 32; ++bit)
        expected += (word >> bit) & 1u;
    }
    EXPECT_EQ(countSetBits(words), expected) << length << " words";
  }
}

}  // namespace
}  // namespace tsim
