#include <gtest/gtest.h>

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

// Taps 0, 1 and 3, L = 7: every bit lies in three check equations, any two bits share at most one.
const char* const kSmallCode = "nk=1\n  nr=1\n  i=0  v=0  3  0  1  3\n";

TEST(Decode, ErrorFreeBlockChangesNothing) {
  const auto codec = makeCodec(codec_test::selfOrthogonalCodes()[6].text, 3);
  std::mt19937 random(1);
  Block block(*codec);
  codec_test::fillRandomBlock(block, *codec, random, 0.0);
  block.decodeWith(*codec);
  EXPECT_EQ(block.decoded, block.info);
  for (int v = 0; v < block.nr; ++v) {
    for (const std::uint8_t bit : codec->syndrome(v))
      EXPECT_EQ(bit, 0);
  }
  EXPECT_EQ(codec_test::used(*codec, block.statistics.errorCounts), Counts(4, 0));
  EXPECT_EQ(codec_test::used(*codec, block.statistics.flipCounts), Counts(4, 0));
}

// One wrong bit: its sum is 2 (three unsatisfied checks, own term -1), every other bit's is -2.
// Thresholds 2, 1, 0: only iteration 2 inverts it (2 > 4 and 2 > 2 fail, the test is strict).
TEST(Decode, OneWrongBitIsInvertedInTheThirdIteration) {
  const auto codec = makeCodec(kSmallCode, 3);
  Block block(*codec);
  for (int wrong = 0; wrong < 7; ++wrong) {
    block.info[0].assign(7, 0);
    block.info[0][1] = 1;
    block.encodeWith(*codec);
    block.receiveWithoutNoise();
    block.infoSoft[0][wrong] = -block.infoSoft[0][wrong];
    block.decodeWith(*codec);
    EXPECT_EQ(block.decoded, block.info) << "wrong bit " << wrong;
  }
  EXPECT_EQ(codec_test::used(*codec, block.statistics.errorCounts), (Counts{7, 7, 7, 0}));
  EXPECT_EQ(codec_test::used(*codec, block.statistics.flipCounts), (Counts{7, 0, 0, 7}));
  EXPECT_EQ(codec_test::used(*codec, block.statistics.goodFlipCounts), (Counts{7, 0, 0, 7}));
  EXPECT_EQ(block.statistics.syndromeCounts, (Counts{21, 21, 21, 0}));
  EXPECT_EQ(block.statistics.decodedBitCount, 49);
}

// The running minimum of a check equation: check reliability 5, then information reliabilities 3
// and 4 give minimum 3 and second 5 (the value before the last lowering), not 4.
TEST(Decode, RunningMinimumKeepsTheValueBeforeItsLastLowering) {
  const auto codec = makeCodec("nk=2\n  nr=1\n  i=0  v=0  1  0\n  i=1  v=0  1  0\n", 0);
  Block block(*codec);
  block.checkSoft[0][0] = -5;
  block.infoSoft = {{3}, {-4}};
  block.decodeWith(*codec);
  EXPECT_EQ(codec->minimumMagnitudes(0)[0], 3);
  EXPECT_EQ(codec->secondMagnitudes(0)[0], 5);
  EXPECT_EQ(codec->syndrome(0)[0], 1);
  // An equal value also lowers: the second value then equals the minimum.
  block.infoSoft = {{-3}, {3}};
  block.decodeWith(*codec);
  EXPECT_EQ(codec->minimumMagnitudes(0)[0], 3);
  EXPECT_EQ(codec->secondMagnitudes(0)[0], 3);
}

// A soft example on the small code, all-zero block: bit 0 received wrong with reliability 3, the
// other information bits right with 7, the check bits right with 9. Bit 0's three equations have
// (minimum, second) = (3, 9), (3, 7), (3, 7), so its sum is -3 + 27 with the check reliabilities
// (method 0), -3 + 9 with the minima (method 1) and -3 + 23 with method 2, where the bit that
// holds the minimum sees the second value. Method 3 leaves only the own term.
TEST(Decode, SyndromeWeightMethods) {
  struct Case {
    int method;
    int threshold;
    bool inverted;
  };
  const std::vector<Case> cases = {{0, 11, true}, {0, 12, false}, {1, 2, true}, {1, 3, false},
                                   {2, 9, true},  {2, 10, false}, {3, 0, false}};
  for (const Case& c : cases) {
    CodecSettings settings;
    settings.syndromeWeightMethods = {c.method};
    settings.thresholds = {c.threshold};
    const auto codec = makeCodec(kSmallCode, 1, settings);
    Block block(*codec);
    block.infoSoft[0] = {3, -7, -7, -7, -7, -7, -7};
    block.checkSoft[0].assign(7, -9);
    block.decodeWith(*codec);
    EXPECT_EQ(codec->minimumMagnitudes(0)[0], 3);
    EXPECT_EQ(codec->secondMagnitudes(0)[0], 9);
    EXPECT_EQ(codec->secondMagnitudes(0)[6], 7);
    EXPECT_EQ(codec->secondMagnitudes(0)[4], 7);
    EXPECT_EQ(block.decoded[0][0], c.inverted ? 0 : 1) << "method " << c.method;
    EXPECT_EQ(block.statistics.flipCounts[0], c.inverted ? 1 : 0) << "method " << c.method;
  }
}

// Method 3 weighs only the bit's own reliability: an inverted bit is inverted back once
// weight x reliability exceeds twice the threshold.
TEST(Decode, OwnTermAloneInvertsAnInvertedBitBack) {
  CodecSettings settings;
  settings.thresholds = {0, 0};
  settings.syndromeWeightMethods = {0, 3};
  const auto codec = makeCodec(kSmallCode, 2, settings);
  Block block(*codec);
  block.receiveWithoutNoise();
  block.infoSoft[0][2] = 1;
  block.decodeWith(*codec);
  EXPECT_EQ(block.decoded[0][2], 1);
  EXPECT_EQ(codec_test::used(*codec, block.statistics.errorCounts), (Counts{1, 0, 1}));
  EXPECT_EQ(codec_test::used(*codec, block.statistics.flipCounts), (Counts{2, 1, 1}));
  EXPECT_EQ(codec_test::used(*codec, block.statistics.goodFlipCounts), (Counts{1, 1, 0}));
  codec_test::expectConsistentBlockState(*codec, block);
}

TEST(Decode, WithoutIterationsGivesTheHardDecisions) {
  const auto codec = makeCodec(kSmallCode, 0);
  Block block(*codec);
  block.info[0] = {1, 1, 0, 1, 0, 0, 1};
  block.infoSoft[0] = {5, 0, -3, 1, 1, -1, 7};  // 0 reads as bit 0
  block.decodeWith(*codec);
  EXPECT_EQ(block.decoded[0], (std::vector<std::uint8_t>{1, 0, 0, 1, 1, 0, 1}));
  EXPECT_EQ(codec_test::used(*codec, block.statistics.errorCounts), Counts{2});
}

TEST(Decode, WrongSizedBranchesAreLeftAlone) {
  const auto codec = makeCodec(kSmallCode, 3);
  Block block(*codec);
  block.checkSoft[0].resize(6);
  block.decoded[0].assign(7, 5);
  block.decodeWith(*codec);
  EXPECT_EQ(block.decoded[0], std::vector<std::uint8_t>(7, 5));
  EXPECT_EQ(block.statistics.decodedBitCount, 0);
}

// Settings variants for the invariants; entries are per iteration.
struct Variant {
  const char* name;
  int iterations;
  CodecSettings settings;
};

std::vector<Variant> decoderVariants() {
  std::vector<Variant> variants;
  variants.push_back({"defaults", 4, {}});
  CodecSettings methods;
  methods.syndromeWeightMethods = {1, 2, 0, 3, 2};
  methods.thresholds = {6, 3, 1, 0, -1};
  methods.weights = {2, 1, 0, 1, 3};
  variants.push_back({"methods, weights, thresholds", 5, methods});
  CodecSettings fewer;
  fewer.checkBranchesUsed = {1, 0, 1};
  fewer.infoBranchesUsed = {1, 1, 0};
  variants.push_back({"fewer branches", 3, fewer});
  CodecSettings segments;
  segments.segmentCount = 3;  // divides no block length here
  variants.push_back({"three segments", 4, segments});
  return variants;
}

// Random noisy blocks over several codes and settings: after every decode the syndrome equals the
// received check bits XOR the re-encoded decisions, the differences equal the decisions XOR the
// received bits, and the counters add up.
TEST(Decode, KeepsItsInvariantsOnRandomBlocks) {
  std::vector<codec_test::NamedCode> codes = codec_test::multiCheckCodes();
  codes.push_back(codec_test::selfOrthogonalCodes()[1]);
  codes.push_back(codec_test::selfOrthogonalCodes()[7]);
  std::mt19937 random(2024);
  for (const auto& code : codes) {
    for (Variant variant : decoderVariants()) {
      const int nk = parseCodeDescription(code.text).description.nk;
      const int nr = parseCodeDescription(code.text).description.nr;
      for (int& used : variant.settings.checkBranchesUsed)
        used = std::min(used, nr);
      for (int& used : variant.settings.infoBranchesUsed)
        used = std::min(used, nk);
      SCOPED_TRACE(std::string(code.name) + ", " + variant.name);
      const auto codec = makeCodec(code.text, variant.iterations, variant.settings);
      Block block(*codec);
      Count channelErrors = 0;
      const int blocks = 30;
      for (int n = 0; n < blocks; ++n) {
        codec_test::fillRandomBlock(block, *codec, random, 0.08);
        block.decodeWith(*codec);
        codec_test::expectConsistentBlockState(*codec, block);
        for (int i = 0; i < block.nk; ++i) {
          for (int t = 0; t < block.length; ++t) {
            channelErrors += (block.infoSoft[i][t] > 0) != (block.info[i][t] != 0);
          }
        }
      }
      const DecoderStatistics& s = block.statistics;
      EXPECT_EQ(s.errorCounts[0], channelErrors);
      EXPECT_EQ(s.decodedBitCount, Count{blocks} * block.nk * block.length);
      codec_test::expectCountersAddUp(*codec, block.statistics);
    }
  }
}

TEST(Decode, RowsOfOneBlockCountItsErrorsAndSyndromeBits) {
  const auto codec = makeCodec(codec_test::multiCheckCodes()[0].text, 3);
  std::mt19937 random(5);
  Block block(*codec);
  for (int n = 0; n < 10; ++n) {
    block.statistics.reset();
    codec_test::fillRandomBlock(block, *codec, random, 0.1);
    block.decodeWith(*codec);
    Count errors = 0;
    Count syndromeBits = 0;
    for (int i = 0; i < block.nk; ++i) {
      for (int t = 0; t < block.length; ++t)
        errors += block.decoded[i][t] != block.info[i][t];
    }
    for (int v = 0; v < block.nr; ++v) {
      for (const std::uint8_t bit : codec->syndrome(v))
        syndromeBits += bit;
    }
    EXPECT_EQ(block.statistics.errorCounts[3], errors);
    EXPECT_EQ(block.statistics.syndromeCounts[3], syndromeBits);
  }
}

// A threshold decoder with hard decisions corrects every pattern of at most (d - 1)/2 errors
// among the bits of a self-orthogonal code: any two bits share at most one check equation, so a
// wrong bit keeps a positive sum and a right one a negative sum until the errors are gone.
TEST(Decode, CorrectsEveryPatternWithinHalfTheDistance) {
  std::mt19937 random(99);
  for (const auto& code : codec_test::selfOrthogonalCodes()) {
    SCOPED_TRACE(code.name);
    const auto codec = makeCodec(code.text, 3);
    const int radius = (codec->codeDistance() - 1) / 2;
    Block block(*codec);
    const int bits = (block.nk + block.nr) * block.length;
    std::uniform_int_distribution<int> place(0, bits - 1);
    for (int n = 0; n < 200; ++n) {
      codec_test::fillRandomBlock(block, *codec, random, 0.0);
      block.receiveWithoutNoise();
      // Distinct positions over information and check bits together; the pattern size varies.
      std::vector<int> positions;
      const int errors = n % (radius + 1) == 0 ? radius : n % (radius + 1);
      while (static_cast<int>(positions.size()) < errors) {
        const int p = place(random);
        if (std::find(positions.begin(), positions.end(), p) == positions.end()) {
          positions.push_back(p);
        }
      }
      for (const int p : positions) {
        const int branch = p / block.length;
        const int t = p % block.length;
        auto& soft =
            branch < block.nk ? block.infoSoft[branch][t] : block.checkSoft[branch - block.nk][t];
        soft = -soft;
      }
      block.decodeWith(*codec);
      ASSERT_EQ(block.decoded, block.info) << "block " << n;
    }
    EXPECT_EQ(block.statistics.errorCounts[3], 0);
    EXPECT_EQ(block.statistics.flipCounts[0], block.statistics.goodFlipCounts[0]);
  }
}

TEST(Decode, LoweringTheIterationCountLeavesLaterRowsAlone) {
  const auto codec = makeCodec(kSmallCode, 3);
  Block block(*codec);
  block.receiveWithoutNoise();
  block.infoSoft[0][4] = 1;
  block.decodeWith(*codec);
  EXPECT_EQ(block.statistics.flipCounts[3], 1);
  codec->setIterationCount(2);
  block.decodeWith(*codec);
  EXPECT_EQ(codec_test::used(*codec, block.statistics.errorCounts), (Counts{2, 2, 2}));
  EXPECT_EQ(block.decoded[0][4], 1);  // the third iteration did not run
  EXPECT_EQ(block.statistics.errorCounts[3], 0);
  EXPECT_EQ(block.statistics.flipCounts[3], 1);  // from the first block only
}

}  // namespace
}  // namespace tsim
