/*
 * Tests the arithmetic of DecoderStatistics. += adds each counter vector entry by entry, and adds
 * the decoded bit counts. holds tells whether the vectors fit an iteration count. reset zeroes the
 * values but keeps the sizes.
 */
#include "codec/decoder_statistics.h"

#include <gtest/gtest.h>

namespace tsim {
namespace {

using Counts = std::vector<Count>;

TEST(DecoderStatistics, AddsEntryByEntryAndResetsToZeroKeepingTheSizes) {
  // Sized for two iterations: each counter holds three entries, iteration 0 plus two.
  DecoderStatistics total(2);
  EXPECT_TRUE(total.holds(2));
  EXPECT_FALSE(total.holds(3));
  DecoderStatistics block(2);
  block.errorCounts = {5, 3, 1};
  block.flipCounts = {4, 2, 2};
  block.goodFlipCounts = {3, 2, 1};
  block.cascadeFlipCounts = {1, 0, 1};
  block.cascadeGoodFlipCounts = {1, 0, 1};
  block.syndromeCounts = {9, 4, 2};
  block.decodedBitCount = 100;
  total += block;
  // Adding the block twice doubles each entry: {5, 3, 1} becomes {10, 6, 2}.
  total += block;
  EXPECT_EQ(total.errorCounts, (Counts{10, 6, 2}));
  EXPECT_EQ(total.flipCounts, (Counts{8, 4, 4}));
  EXPECT_EQ(total.goodFlipCounts, (Counts{6, 4, 2}));
  EXPECT_EQ(total.cascadeFlipCounts, (Counts{2, 0, 2}));
  EXPECT_EQ(total.cascadeGoodFlipCounts, (Counts{2, 0, 2}));
  EXPECT_EQ(total.syndromeCounts, (Counts{18, 8, 4}));
  EXPECT_EQ(total.decodedBitCount, 200);

  // Values sized for different iteration counts add over the entries both hold.
  DecoderStatistics shorter(1);
  // The two-entry counters take only the first two entries of the three-entry block.
  shorter += block;
  EXPECT_EQ(shorter.errorCounts, (Counts{5, 3}));

  total.reset();
  // Equal to a fresh two-iteration object, so the values are zero and the three-entry sizes
  // remain.
  EXPECT_EQ(total, DecoderStatistics(2));
}

}  // namespace
}  // namespace tsim
