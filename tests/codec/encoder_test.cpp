/*
 * Tests the tail-biting encoder of MultiThresholdCodec. makeCodec builds a codec from a code
 * description text, and Block sizes the information and check branches to that codec. Each test
 * sets information bits, calls encodeWith, and compares the check branches with values traced by
 * hand: a tap d puts information bit t into check position (t - d) mod L. The tests cover
 * wrap-around, repeated taps, taps per branch, nonzero bytes read as ones, linearity and rotation,
 * and wrongly sized input.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codec/multi_threshold_codec.h"
#include "codec_test_support.h"

namespace tsim {
namespace {

using codec_test::Block;
using codec_test::makeCodec;
using Bits = std::vector<std::uint8_t>;

TEST(Encode, ATapLooksForwardFromTheCheckPosition) {
  // Taps 0 and 3, L = 7: information bit 5 enters the check bits at 5 and (5 - 3) = 2.
  const auto codec = makeCodec("nk=1\n  nr=1\n  i=0  v=0  2  0  3\n", 1);
  ASSERT_EQ(codec->blockLength(), 7);
  Block block(*codec);
  block.info[0][5] = 1;
  block.encodeWith(*codec);
  EXPECT_EQ(block.check[0], (Bits{0, 0, 1, 0, 0, 1, 0}));
  // Bit 1 wraps: check positions 1 and (1 - 3) mod 7 = 5.
  block.info[0] = {0, 1, 0, 0, 0, 0, 0};
  // The check bits from the first encode are not cleared beforehand, so the expected result shows
  // encode overwrites the branch rather than XORing into it.
  block.encodeWith(*codec);
  EXPECT_EQ(block.check[0], (Bits{0, 1, 0, 0, 0, 1, 0}));
}

TEST(Encode, ZeroInformationGivesZeroChecks) {
  const auto codec = makeCodec(codec_test::multiCheckCodes()[0].text, 1);
  Block block(*codec);
  for (auto& branch : block.check)
    branch.assign(branch.size(), 1);
  // Every check position starts at 1, so an all-zero result shows encode writes each position.
  block.encodeWith(*codec);
  for (const auto& branch : block.check)
    EXPECT_EQ(branch, Bits(branch.size(), 0));
}

TEST(Encode, DoubledTapCancels) {
  // Taps 0, 3, 3 with span 3 give L = 7; the two tap-3 copies of bit 5 both land at position 2 and
  // cancel mod 2, leaving position 5 only.
  const auto codec = makeCodec("nk=1\n  nr=1\n  i=0  v=0  3  0  3  3\n", 1);
  Block block(*codec);
  block.info[0][5] = 1;
  block.encodeWith(*codec);
  EXPECT_EQ(block.check[0], (Bits{0, 0, 0, 0, 0, 1, 0}));
}

TEST(Encode, EachCheckBranchHasItsOwnTaps) {
  // g(0,0) = {0, 1}, g(0,1) = {0, 2}, L = 5.
  const auto codec = makeCodec("nk=1\n  nr=2\n  i=0  v=0  2  0  1\n  i=0  v=1  2  0  2\n", 1);
  Block block(*codec);
  block.info[0][3] = 1;
  // Taps {0, 1} send bit 3 to check positions 3 and 2; taps {0, 2} send it to 3 and 1.
  block.encodeWith(*codec);
  EXPECT_EQ(block.check[0], (Bits{0, 0, 1, 1, 0}));
  EXPECT_EQ(block.check[1], (Bits{0, 1, 0, 1, 0}));
}

TEST(Encode, NonzeroBytesActAsOnes) {
  const auto codec = makeCodec("nk=2\n  nr=1\n  i=0  v=0  2  0  3\n  i=1  v=0  1  1\n", 1);
  Block ones(*codec);
  Block bytes(*codec);
  ones.info = {{1, 0, 1, 1, 0, 0, 1}, {0, 1, 1, 0, 0, 0, 1}};
  // Same nonzero pattern as ones, with values such as 7, 255 and 128.
  bytes.info = {{7, 0, 255, 2, 0, 0, 1}, {0, 9, 1, 0, 0, 0, 128}};
  ones.encodeWith(*codec);
  bytes.encodeWith(*codec);
  EXPECT_EQ(bytes.check, ones.check);
  for (const std::uint8_t b : bytes.check[0])
    EXPECT_LE(b, 1);
}

// The code is linear and, in tail-biting form, cyclic: the encoding of a sum is the sum of the
// encodings, and rotating every information branch rotates every check branch.
TEST(Encode, IsLinearAndShiftInvariant) {
  std::mt19937 random(7);
  for (const auto& code : codec_test::multiCheckCodes()) {
    const auto codec = makeCodec(code.text, 1);
    const int length = codec->blockLength();
    Block a(*codec), b(*codec), sum(*codec), rotated(*codec);
    codec_test::fillRandomBlock(a, *codec, random, 0.0);
    codec_test::fillRandomBlock(b, *codec, random, 0.0);
    for (int i = 0; i < a.nk; ++i) {
      for (int t = 0; t < length; ++t) {
        sum.info[i][t] = a.info[i][t] ^ b.info[i][t];
        // Rotation by 3 modulo L: with L = 7, bit 5 moves to position 1.
        rotated.info[i][(t + 3) % length] = a.info[i][t];
      }
    }
    sum.encodeWith(*codec);
    rotated.encodeWith(*codec);
    for (int v = 0; v < a.nr; ++v) {
      for (int t = 0; t < length; ++t) {
        EXPECT_EQ(sum.check[v][t], a.check[v][t] ^ b.check[v][t]) << code.name;
        EXPECT_EQ(rotated.check[v][(t + 3) % length], a.check[v][t]) << code.name;
      }
    }
  }
}

TEST(Encode, WrongSizedBranchesAreLeftAlone) {
  const auto codec = makeCodec("nk=1\n  nr=1\n  i=0  v=0  2  0  3\n", 1);
  std::vector<Bits> info = {Bits(6, 1)};  // one element short
  std::vector<Bits> check = {Bits(7, 9)};
  // Six entries against L = 7: encode returns without writing, so the 9s survive.
  codec->encode(info, check);
  EXPECT_EQ(check[0], Bits(7, 9));
}

}  // namespace
}  // namespace tsim
