#include "codec/inner_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/codec_settings.h"
#include "codec/multi_threshold_codec.h"
#include "codec_test_support.h"

namespace tsim {
namespace {

using codec_test::Block;
using codec_test::makeCodec;
using Counts = std::vector<Count>;
using Bits = std::vector<std::uint8_t>;

TEST(InnerCodeLayout, LengthensTheBlockToWholeGroups) {
  struct Case {
    int length, q;
    bool parity, hamming;
    int lengthened;
    float rate;
  };
  const std::vector<Case> cases = {
      {96, 16, false, true, 112, 11.0f / 16.0f},  // already whole groups: still one more
      {100, 16, false, true, 112, 11.0f / 16.0f},
      {95, 12, false, true, 96, 4.0f / 8.0f},   // n = 8 inside groups of 12
      {100, 8, true, false, 120, 7.0f / 8.0f},  // 15 groups of 7 positions plus parity
      {98, 8, true, false, 112, 7.0f / 8.0f},
      {95, 16, true, true, 112, 11.0f / 16.0f},  // Hamming 96, then parity 7 x 16; Hamming rate
      {85, 0, false, false, 85, 1.0f},
  };
  for (const Case& c : cases) {
    const InnerCodeLayout layout = innerCodeLayout(c.length, c.q, c.parity, c.hamming);
    EXPECT_EQ(layout.blockLength, c.lengthened) << c.length << " q " << c.q;
    EXPECT_EQ(layout.cascadeRate, c.rate) << c.length << " q " << c.q;
  }
}

// Taps 0 and 47: L = 95 before any inner code.
const char* const kSpan47 = "nk=1\n  nr=1\n  i=0  v=0  2  0  47\n";

TEST(InnerCodes, CodecTakesTheLayout) {
  CodecSettings hamming;
  hamming.cascadeLength = 16;
  hamming.cascadeTypes = {0, 2};
  auto codec = makeCodec(kSpan47, 2, hamming);
  EXPECT_EQ(codec->blockLength(), 96);
  EXPECT_EQ(codec->cascadeRate(), 11.0f / 16.0f);
  EXPECT_DOUBLE_EQ(codec->effectiveRate(), 0.5 * (11.0 / 16.0));

  CodecSettings parity;
  parity.cascadeLength = 8;
  parity.cascadeTypes = {1};
  codec = makeCodec(kSpan47, 1, parity);
  EXPECT_EQ(codec->blockLength(), 112);
  EXPECT_EQ(codec->cascadeRate(), 7.0f / 8.0f);
}

// With every type 0 a cascade length changes nothing: same block, rate and results.
TEST(InnerCodes, TypeZeroDecodesLikeThePlainDecoder) {
  CodecSettings settings;
  settings.cascadeLength = 16;
  settings.cascadeTypes = {0, 0, 0};
  const char* code = codec_test::selfOrthogonalCodes()[6].text;
  const auto plain = makeCodec(code, 3);
  const auto typed = makeCodec(code, 3, settings);
  ASSERT_EQ(typed->blockLength(), plain->blockLength());
  EXPECT_EQ(typed->cascadeRate(), 1.0f);
  std::mt19937 random(3);
  Block a(*plain), b(*typed);
  for (int n = 0; n < 20; ++n) {
    codec_test::fillRandomBlock(a, *plain, random, 0.1);
    b.info = a.info;
    b.infoSoft = a.infoSoft;
    b.checkSoft = a.checkSoft;
    a.decodeWith(*plain);
    b.decodeWith(*typed);
    ASSERT_EQ(a.decoded, b.decoded);
  }
  EXPECT_EQ(a.statistics, b.statistics);
}

// Without check branches every sum is the own term -|soft value|, so a group's largest value is
// its least reliable position and the type-2 values equal the soft values. One group of 8
// (L = 1 lengthened), threshold far out of reach: only the inner code acts.
std::unique_ptr<MultiThresholdCodec> uncheckedGroupCodec(int type) {
  CodecSettings settings;
  settings.cascadeLength = 8;
  settings.cascadeTypes = {type};
  settings.thresholds = {100};
  auto codec = makeCodec("nk=1\n  nr=0\n", 1, settings);
  EXPECT_EQ(codec->blockLength(), 8);
  return codec;
}

TEST(InnerCodes, SingleParityGroup) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> soft;  // the sent block is all zero
    int inverted;                    // position, or -1 for none
    bool good;
  };
  const std::vector<Case> cases = {
      {"even parity", {3, 5, -4, -6, -7, -2, -8, -9}, -1, false},
      {"unique largest on the wrong bit", {1, -5, -4, -6, -7, -2, -8, -9}, 0, true},
      {"unique largest on a right bit", {3, -5, -4, -6, -7, -2, -8, -9}, 5, false},
      {"largest value twice", {3, -5, -2, -6, -7, -2, -8, -9}, -1, false},
  };
  for (const Case& c : cases) {
    const auto codec = uncheckedGroupCodec(1);
    Block block(*codec);
    block.infoSoft[0] = c.soft;
    block.decodeWith(*codec);
    Bits expected(8);
    for (int t = 0; t < 8; ++t)
      expected[t] = c.soft[t] > 0 ? 1 : 0;
    if (c.inverted >= 0) expected[c.inverted] ^= 1;
    EXPECT_EQ(block.decoded[0], expected) << c.name;
    const DecoderStatistics& s = block.statistics;
    const Count flips = c.inverted >= 0 ? 1 : 0;
    const Count good = c.good ? 1 : 0;
    EXPECT_EQ(s.cascadeFlipCounts, (Counts{flips, flips})) << c.name;
    EXPECT_EQ(s.cascadeGoodFlipCounts, (Counts{good, good})) << c.name;
    EXPECT_EQ(s.flipCounts, (Counts{0, 0})) << c.name;  // not a threshold or Hamming flip
  }
}

// With check branches the parity inversion keeps the syndrome consistent: one wrong bit of the
// small code (taps 0, 1, 3, L = 7 lengthened to one group of 8) has the unique largest sum.
TEST(InnerCodes, SingleParityInversionUpdatesTheSyndrome) {
  CodecSettings settings;
  settings.cascadeLength = 8;
  settings.cascadeTypes = {1};
  settings.thresholds = {100};
  const auto codec = makeCodec("nk=1\n  nr=1\n  i=0  v=0  3  0  1  3\n", 1, settings);
  ASSERT_EQ(codec->blockLength(), 8);
  Block block(*codec);
  block.info[0] = {0, 1, 1, 0, 0, 0, 0, 0};  // even parity, as the inner code assumes
  block.encodeWith(*codec);
  block.receiveWithoutNoise();
  block.infoSoft[0][5] = 1;
  block.decodeWith(*codec);
  EXPECT_EQ(block.decoded, block.info);
  EXPECT_EQ(block.statistics.cascadeGoodFlipCounts, (Counts{1, 1}));
  EXPECT_EQ(block.statistics.syndromeCounts, (Counts{3, 0}));
  codec_test::expectConsistentBlockState(*codec, block);
}

TEST(InnerCodes, HammingGroup) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> soft;
    Bits sent;
    Bits decoded;
  };
  const std::vector<Case> cases = {
      {"code word", {-3, -9, -5, -2, -8, -7, -6, -4}, Bits(8, 0), Bits(8, 0)},
      {"one wrong decision", {-3, -9, 5, -2, -8, -7, -6, -4}, Bits(8, 0), Bits(8, 0)},
      // The worked search inverts group indices 3 and 6, here also block positions 3 and 6.
      {"worked search",
       {3, 9, -5, -2, -8, -7, -6, -4},
       {1, 1, 0, 0, 0, 0, 0, 0},
       {1, 1, 0, 1, 0, 0, 1, 0}},
      // A value of 0 is bit 0 to the inner decoder; the flip inverts the current decision.
      {"zero value", {0, 5, 5, 5, 5, 5, 5, 5}, Bits(8, 1), Bits(8, 1)},
  };
  for (const Case& c : cases) {
    const auto codec = uncheckedGroupCodec(2);
    Block block(*codec);
    block.info[0] = c.sent;
    block.infoSoft[0] = c.soft;
    block.decodeWith(*codec);
    EXPECT_EQ(block.decoded[0], c.decoded) << c.name;
    // Hamming flips are counted like threshold flips of the iteration.
    Count flips = 0, good = 0;
    for (int t = 0; t < 8; ++t) {
      const bool flipped = block.decoded[0][t] != (c.soft[t] > 0 ? 1 : 0);
      flips += flipped;
      good += flipped && block.decoded[0][t] == c.sent[t];
    }
    EXPECT_EQ(block.statistics.flipCounts[1], flips) << c.name;
    EXPECT_EQ(block.statistics.goodFlipCounts[1], good) << c.name;
    EXPECT_EQ(block.statistics.cascadeFlipCounts[0], 0) << c.name;
  }
}

// Short noisy runs with each inner code, mixed per iteration and with group lengths that are not
// powers of two: the syndrome stays consistent and the counters add up.
TEST(InnerCodes, KeepTheDecoderInvariantsOnRandomBlocks) {
  struct Variant {
    const char* name;
    int cascadeLength;
    std::vector<int> types;
    bool innerCodeOnly = false;  // thresholds out of reach: every flip is the inner code's
  };
  const std::vector<Variant> variants = {
      {"parity 8", 8, {1, 1, 1}},           {"parity 5", 5, {0, 1, 0, 1}},
      {"Hamming 16", 16, {2, 2, 2}},        {"Hamming 12", 12, {0, 2, 2}},
      {"Hamming 8 alone", 8, {2, 2}, true}, {"mixed 32", 32, {1, 2, 0, 2, 1}},
  };
  std::vector<codec_test::NamedCode> codes = codec_test::multiCheckCodes();
  codes.push_back(codec_test::selfOrthogonalCodes()[2]);
  codes.push_back(codec_test::selfOrthogonalCodes()[6]);
  std::mt19937 random(11);
  for (const auto& code : codes) {
    for (const Variant& variant : variants) {
      SCOPED_TRACE(std::string(code.name) + ", " + variant.name);
      CodecSettings settings;
      settings.cascadeLength = variant.cascadeLength;
      settings.cascadeTypes = variant.types;
      if (variant.innerCodeOnly) settings.thresholds.assign(variant.types.size(), 100);
      const auto codec = makeCodec(code.text, static_cast<int>(variant.types.size()), settings);
      EXPECT_EQ(codec->blockLength() % variant.cascadeLength, 0);
      Block block(*codec);
      for (int n = 0; n < 20; ++n) {
        codec_test::fillRandomBlock(block, *codec, random, 0.1);
        block.decodeWith(*codec);
        codec_test::expectConsistentBlockState(*codec, block);
      }
      codec_test::expectCountersAddUp(*codec, block.statistics);
      const DecoderStatistics& s = block.statistics;
      // The information bits are not parity-encoded, so odd groups are common.
      if (std::find(variant.types.begin(), variant.types.end(), 1) != variant.types.end()) {
        EXPECT_GT(s.cascadeFlipCounts[0], 0);
      }
      if (variant.innerCodeOnly) {
        EXPECT_GT(s.flipCounts[0], 0);
      }
    }
  }
}

}  // namespace
}  // namespace tsim
