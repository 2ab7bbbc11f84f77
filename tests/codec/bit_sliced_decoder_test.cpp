#include "codec/bit_sliced_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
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

constexpr std::uint64_t kAllLanes = ~std::uint64_t{0};

// The shipped example code: one branch of each kind, 8 taps, L = 1281.
const char* const kExampleCode =
    "nk=1\n  nr=1\n  i=0  v=0  8  0  109  193  288  373  452  544  640\n";
// Four branches of each kind (arbitrary taps, not self-orthogonal: exactness needs no
// orthogonality); branch 2 has a doubled tap in g(2, 1) and an empty polynomial g(3, 2).
const char* const kFourByFourCode =
    "nk=4\n  nr=4\n"
    "  i=0 v=0 3 0 1 5  i=1 v=0 2 2 9  i=2 v=0 2 0 4  i=3 v=0 3 1 3 8\n"
    "  i=0 v=1 2 3 7  i=1 v=1 1 0  i=2 v=1 3 6 6 2  i=3 v=1 2 0 10\n"
    "  i=0 v=2 1 11  i=1 v=2 3 1 4 12  i=2 v=2 1 3  i=3 v=2 0\n"
    "  i=0 v=3 2 0 2  i=1 v=3 2 5 6  i=2 v=3 2 1 9  i=3 v=3 1 4\n";
// 19 syndrome elements per bit with both check branches in the sum: more than the term counts
// the decoder compiles for, so the run-time count path is taken (10 with one branch).
const char* const kNineteenTermCode =
    "nk=1\n  nr=2\n  i=0  v=0  10  0  1  6  10  23  26  34  41  53  55\n"
    "  i=0  v=1  9  0  2  7  13  21  30  31  45  60\n";

// A code description shipped in examples/codes.
std::string codeFile(const std::string& name) {
  std::ifstream file(std::string(THRESHOLDSIM_SOURCE_DIR) + "/examples/codes/" + name);
  EXPECT_TRUE(file.good()) << name;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs batches through the bit-sliced decoder (on `subject`) and through the codec's own decode
// (on `oracle` for counted lanes, on `uncounted` for the others, so that the oracle's statistics
// hold the counted lanes only), comparing every decision of every lane; the statistics are
// compared by expectSameStatistics.
class Comparison {
 public:
  Comparison(const std::string& code, int iterations, const CodecSettings& settings)
      : subject_(makeCodec(code, iterations, settings)),
        oracle_(makeCodec(code, iterations, settings)),
        uncounted_(makeCodec(code, iterations, settings)),
        decoder_(*subject_),
        block_(*oracle_),
        expected_(SlicedBlocks::kLanes, block_.decoded),
        sent_(decoder_.makeBlocks()),
        received_(decoder_.makeBlocks()),
        decoded_(decoder_.makeBlocks()),
        subjectStatistics_(subject_->makeStatistics()),
        oracleStatistics_(oracle_->makeStatistics()),
        uncountedStatistics_(uncounted_->makeStatistics()) {}

  // Applies to all three codecs (the tuning runs change these between points).
  void setIterationCount(int count) {
    for (MultiThresholdCodec* codec : {subject_.get(), oracle_.get(), uncounted_.get()})
      codec->setIterationCount(count);
  }
  MultiThresholdCodec& subject() { return *subject_; }

  // One batch: random codewords received with hard decisions, each bit wrong with probability
  // `density`; lanes outside countMask get random junk instead when `junkOutside` is set.
  void runBatch(std::mt19937& random, double density, std::uint64_t countMask, bool junkOutside,
                const std::string& label) {
    ASSERT_TRUE(BitSlicedDecoder::supports(*subject_)) << label;
    for (int lane = 0; lane < SlicedBlocks::kLanes; ++lane) {
      const bool counted = ((countMask >> lane) & 1) != 0;
      codec_test::fillRandomBlock(block_, *oracle_, random,
                                  !counted && junkOutside ? 0.5 : density);
      hardenSoftValues();
      sent_.storeLane(lane, block_.info, {});
      received_.storeLaneHard(lane, block_.infoSoft, block_.checkSoft);
      (counted ? *oracle_ : *uncounted_)
          .decode(block_.info, block_.infoSoft, block_.checkSoft, block_.decoded,
                  counted ? oracleStatistics_ : uncountedStatistics_);
      expected_[lane] = block_.decoded;
    }
    decoder_.decode(sent_, received_, decoded_, countMask, subjectStatistics_);
    for (int lane = 0; lane < SlicedBlocks::kLanes; ++lane) {
      decoded_.loadLane(lane, block_.decoded);
      ASSERT_EQ(block_.decoded, expected_[lane]) << label << ", lane " << lane;
    }
  }

  void expectSameStatistics(const std::string& label) const {
    const DecoderStatistics& got = subjectStatistics_;
    const DecoderStatistics& want = oracleStatistics_;
    EXPECT_EQ(got.errorCounts, want.errorCounts) << label;
    EXPECT_EQ(got.flipCounts, want.flipCounts) << label;
    EXPECT_EQ(got.goodFlipCounts, want.goodFlipCounts) << label;
    EXPECT_EQ(got.cascadeFlipCounts, want.cascadeFlipCounts) << label;
    EXPECT_EQ(got.cascadeGoodFlipCounts, want.cascadeGoodFlipCounts) << label;
    EXPECT_EQ(got.syndromeCounts, want.syndromeCounts) << label;
    EXPECT_EQ(got.decodedBitCount, want.decodedBitCount) << label;
  }

 private:
  // Hard decisions: the sign of the channel's soft value, magnitude 1.
  void hardenSoftValues() {
    for (auto& branch : block_.infoSoft) {
      for (auto& value : branch)
        value = value > 0 ? 1 : -1;
    }
    for (auto& branch : block_.checkSoft) {
      for (auto& value : branch)
        value = value > 0 ? 1 : -1;
    }
  }

  std::unique_ptr<MultiThresholdCodec> subject_;
  std::unique_ptr<MultiThresholdCodec> oracle_;
  std::unique_ptr<MultiThresholdCodec> uncounted_;
  BitSlicedDecoder decoder_;
  Block block_;
  std::vector<std::vector<std::vector<std::uint8_t>>> expected_;
  SlicedBlocks sent_;
  SlicedBlocks received_;
  SlicedBlocks decoded_;
  DecoderStatistics subjectStatistics_;
  DecoderStatistics oracleStatistics_;
  DecoderStatistics uncountedStatistics_;
};

struct CountMaskCase {
  const char* name;
  std::uint64_t mask;
  bool junkOutside;
};
const CountMaskCase kCountMasks[] = {
    {"all lanes", kAllLanes, false},
    {"lanes 0..36 (a point stopping inside a batch)", (std::uint64_t{1} << 37) - 1, true},
    {"scattered lanes", 0x9248'1200'F00F'0421, true},
    {"no lane", 0, false},
};
const double kDensities[] = {0.001, 0.01, 0.05, 0.15};

struct DecodeCase {
  const char* name;
  std::string code;
  int iterations;
  CodecSettings settings;
  int batchesPerDensity;
};

std::vector<DecodeCase> decodeCases() {
  const auto& named = codec_test::selfOrthogonalCodes();
  const auto& multi = codec_test::multiCheckCodes();
  CodecSettings tuned;
  tuned.weights = {0, 2, -1, 3, 1, 5, -2, 1, 0, 4};
  tuned.thresholds = {1, 3, -1, 0, 2, -3, 5, 0, 1, -2};
  CodecSettings methods;
  methods.syndromeWeightMethods = {0, 1, 2, 3, -1, 2, 7, 0, 1, 0};
  methods.thresholds = {2, 1, 0, 0, -1, 0, 1, 0, 0, 0};
  CodecSettings branchesUsed;
  branchesUsed.checkBranchesUsed = {4, 2, 0, 1, 3, 4, 4, 2, 1, 4};
  branchesUsed.infoBranchesUsed = {4, 3, 4, 0, 2, 1, 4, 4, 3, 4};
  branchesUsed.thresholds = {1, 0, -1, 0, 1, 0, 0, 0, -1, 0};
  CodecSettings oneCheckBranch;
  oneCheckBranch.checkBranchesUsed = {2, 1, 1};
  oneCheckBranch.infoBranchesUsed = {1, 1, 0};
  CodecSettings extreme;
  extreme.weights = {1000000000, -1000000000, 7, 1};
  extreme.thresholds = {-1000000000, 1000000000, 2, 0};
  return {
      {"r12_d5_ogr, defaults", codeFile("r12_d5_ogr.txt"), 3, {}, 20},
      {"r12_d5_ogr, 10 iterations", named[0].text, 10, {}, 10},
      {"r12_d9_spread, defaults", codeFile("r12_d9_spread.txt"), 10, {}, 1},
      {"example code, 3 iterations", kExampleCode, 3, {}, 1},
      {"r23_d5_short, weights and thresholds", codeFile("r23_d5_short.txt"), 10, tuned, 8},
      {"r34_d5_short, syndrome weight methods", codeFile("r34_d5_short.txt"), 10, methods, 8},
      {"r12_d11_et, syndrome weight methods", codeFile("r12_d11_et.txt"), 10, methods, 2},
      {"nk2_nr2 with a doubled tap", multi[0].text, 10, tuned, 15},
      {"nk1_nr3", multi[1].text, 3, {}, 15},
      {"4 x 4 branches, defaults", kFourByFourCode, 10, {}, 10},
      {"4 x 4 branches, branches used", kFourByFourCode, 10, branchesUsed, 10},
      {"19 terms, one check branch in later iterations", kNineteenTermCode, 3, oneCheckBranch, 10},
      {"extreme weights and thresholds", codeFile("r23_d5_short.txt"), 4, extreme, 5},
      {"no iteration", codeFile("r34_d5_short.txt"), 0, {}, 3},
  };
}

// Every lane's decisions and every counter equal the codec's own decode, for each count mask.
TEST(BitSlicedDecoder, MatchesTheCodecsDecodeLaneForLane) {
  std::mt19937 random(20240611);
  for (const DecodeCase& c : decodeCases()) {
    for (const CountMaskCase& mask : kCountMasks) {
      Comparison comparison(c.code, c.iterations, c.settings);
      const std::string label = std::string(c.name) + ", " + mask.name;
      for (const double density : kDensities) {
        for (int batch = 0; batch < c.batchesPerDensity; ++batch) {
          comparison.runBatch(random, density, mask.mask, mask.junkOutside,
                              label + ", density " + std::to_string(density));
          if (HasFatalFailure()) return;
        }
      }
      comparison.expectSameStatistics(label);
    }
  }
}

// Random per-iteration settings: thresholds and weights around the values where the test flips,
// every syndrome weight method class, every count of used branches.
TEST(BitSlicedDecoder, MatchesTheCodecsDecodeUnderRandomSettings) {
  std::mt19937 random(77);
  const std::vector<std::string> codes = {codeFile("r23_d5_short.txt"), kFourByFourCode,
                                          codec_test::multiCheckCodes()[0].text, kNineteenTermCode,
                                          codeFile("r12_d7_ogr.txt")};
  for (std::size_t code = 0; code < codes.size(); ++code) {
    for (int draw = 0; draw < 4; ++draw) {
      const CodeDescription description = codec_test::parseOrFail(codes[code]);
      const int nk = std::min(description.nk, 4);
      const int nr = std::min(description.nr, 4);
      const int iterations = 6;
      CodecSettings settings;
      for (int it = 0; it < iterations; ++it) {
        settings.thresholds.push_back(std::uniform_int_distribution<int>(-4, 8)(random));
        settings.weights.push_back(std::uniform_int_distribution<int>(-3, 5)(random));
        settings.syndromeWeightMethods.push_back(std::uniform_int_distribution<int>(-1, 4)(random));
        settings.checkBranchesUsed.push_back(std::uniform_int_distribution<int>(0, nr)(random));
        settings.infoBranchesUsed.push_back(std::uniform_int_distribution<int>(0, nk)(random));
      }
      Comparison comparison(codes[code], iterations, settings);
      const std::string label = "code " + std::to_string(code) + ", draw " + std::to_string(draw);
      for (const double density : kDensities) {
        for (int batch = 0; batch < 3; ++batch) {
          comparison.runBatch(random, density, kAllLanes, false, label);
          if (HasFatalFailure()) return;
        }
      }
      comparison.expectSameStatistics(label);
    }
  }
}

// The tuning runs lower the iteration count and change weights and thresholds between points;
// the decoder reads them at every decode.
TEST(BitSlicedDecoder, FollowsSettingsChangedBetweenBatches) {
  std::mt19937 random(5);
  Comparison comparison(codeFile("r12_d7_ogr.txt"), 6, {});
  comparison.setIterationCount(2);
  comparison.runBatch(random, 0.05, kAllLanes, false, "2 iterations");
  comparison.setIterationCount(6);
  comparison.runBatch(random, 0.05, kAllLanes, false, "6 iterations");
  comparison.expectSameStatistics("after changing the iteration count");
}

// One wrong information bit of the code with taps 0, 1, 3 (L = 7): its sum is 2, every other
// bit's -2, so with thresholds 2, 1, 0 it is inverted in the third iteration only (the test is
// strict). Lane j carries the error at position j; lanes 7..63 are error-free and not counted.
TEST(BitSlicedDecoder, OneWrongBitIsInvertedInTheThirdIteration) {
  const auto codec = makeCodec("nk=1\n  nr=1\n  i=0  v=0  3  0  1  3\n", 3);
  DecoderStatistics s = codec->makeStatistics();
  BitSlicedDecoder decoder(*codec);
  SlicedBlocks sent = decoder.makeBlocks();
  SlicedBlocks received = decoder.makeBlocks();
  SlicedBlocks decoded = decoder.makeBlocks();
  // Sent: bit 1 set, so the check branch holds bits 0 (tap 1) and 1 (tap 0) at positions 0, 1.
  Block block(*codec);
  block.info[0] = {0, 1, 0, 0, 0, 0, 0};
  block.encodeWith(*codec);
  for (int lane = 0; lane < SlicedBlocks::kLanes; ++lane) {
    sent.storeLane(lane, block.info, block.check);
    std::vector<std::vector<std::uint8_t>> wrong = block.info;
    if (lane < 7) wrong[0][lane] ^= 1;
    received.storeLane(lane, wrong, block.check);
  }
  decoder.decode(sent, received, decoded, 0x7F, s);
  for (int lane = 0; lane < SlicedBlocks::kLanes; ++lane) {
    decoded.loadLane(lane, block.decoded);
    EXPECT_EQ(block.decoded, block.info) << "lane " << lane;
  }
  EXPECT_EQ(s.errorCounts, (Counts{7, 7, 7, 0}));
  EXPECT_EQ(s.flipCounts, (Counts{7, 0, 0, 7}));
  EXPECT_EQ(s.goodFlipCounts, (Counts{7, 0, 0, 7}));
  EXPECT_EQ(s.syndromeCounts, (Counts{21, 21, 21, 0}));
  EXPECT_EQ(s.decodedBitCount, 49);
}

// The encoding rule on whole words gives every lane the check bits the codec's encoder gives
// that lane's block.
TEST(BitSlicedDecoder, EncodesEveryLaneAsTheCodecEncodesItsBlock) {
  for (const std::string& code : {codeFile("r23_d5_short.txt"), std::string(kFourByFourCode)}) {
    const auto codec = makeCodec(code, 1);
    const BitSlicedDecoder decoder(*codec);
    SlicedBlocks blocks = decoder.makeBlocks();
    Block block(*codec);
    std::mt19937 random(11);
    std::vector<std::vector<std::vector<std::uint8_t>>> expected;
    for (int lane = 0; lane < SlicedBlocks::kLanes; ++lane) {
      codec_test::fillRandomBlock(block, *codec, random, 0.0);
      blocks.storeLane(lane, block.info, {});
      expected.push_back(block.check);
    }
    std::fill(blocks.check.begin(), blocks.check.end(), ~std::uint64_t{0});
    decoder.encode(blocks);
    for (int lane = 0; lane < SlicedBlocks::kLanes; ++lane) {
      for (int v = 0; v < blocks.nr; ++v) {
        for (int t = 0; t < blocks.length; ++t) {
          const auto bit = static_cast<std::uint8_t>(
              (blocks.check[static_cast<std::size_t>(v) * blocks.length + t] >> lane) & 1u);
          ASSERT_EQ(bit, expected[lane][v][t]) << "lane " << lane << ", branch " << v << ", " << t;
        }
      }
    }
  }
}

TEST(BitSlicedDecoder, SupportsHardDecisionSettingsWithoutInnerCodesOrSegments) {
  const std::string code = codeFile("r12_d5_ogr.txt");
  EXPECT_TRUE(BitSlicedDecoder::supports(*makeCodec(code, 10)));
  EXPECT_TRUE(BitSlicedDecoder::supports(*makeCodec(code, 0)));

  CodecSettings parity;
  parity.cascadeLength = 4;
  parity.cascadeTypes = {0, 0, 1};
  const auto cascaded = makeCodec(code, 3, parity);
  EXPECT_FALSE(BitSlicedDecoder::supports(*cascaded));
  // An inner code only in iterations beyond the current count takes no part.
  cascaded->setIterationCount(2);
  EXPECT_TRUE(BitSlicedDecoder::supports(*cascaded));

  CodecSettings segments;
  segments.segmentCount = 2;
  EXPECT_FALSE(BitSlicedDecoder::supports(*makeCodec(code, 3, segments)));

  const MultiThresholdCodec invalid(CodeDescription{}, 3);
  ASSERT_FALSE(invalid.isValid());
  EXPECT_FALSE(BitSlicedDecoder::supports(invalid));
}

// Batches of the wrong shape, statistics too short for the iteration count, or an invalid codec:
// nothing is decoded and nothing counted.
TEST(BitSlicedDecoder, CallerErrorsChangeNothing) {
  const auto codec = makeCodec(codeFile("r23_d5_short.txt"), 3);
  DecoderStatistics statistics = codec->makeStatistics();
  BitSlicedDecoder decoder(*codec);
  const SlicedBlocks good = decoder.makeBlocks();
  SlicedBlocks decoded = decoder.makeBlocks();
  decoded.info.assign(decoded.info.size(), 0x5A);
  const SlicedBlocks wrongLength(good.nk, good.nr, good.length + 1);
  const SlicedBlocks wrongBranches(good.nk, good.nr + 1, good.length);
  SlicedBlocks noChecks = good;
  noChecks.check.clear();

  decoder.decode(wrongLength, good, decoded, kAllLanes, statistics);
  decoder.decode(good, wrongBranches, decoded, kAllLanes, statistics);
  decoder.decode(good, noChecks, decoded, kAllLanes, statistics);
  DecoderStatistics shortStatistics;
  shortStatistics.errorCounts.assign(3, 0);
  shortStatistics.flipCounts = shortStatistics.goodFlipCounts = shortStatistics.errorCounts;
  shortStatistics.syndromeCounts = shortStatistics.errorCounts;
  decoder.decode(good, good, decoded, kAllLanes, shortStatistics);
  EXPECT_EQ(shortStatistics.errorCounts, Counts(3, 0));
  EXPECT_EQ(statistics.decodedBitCount, 0);
  for (const std::uint64_t word : decoded.info)
    EXPECT_EQ(word, 0x5Au);

  MultiThresholdCodec invalid(CodeDescription{}, 3);
  BitSlicedDecoder none(invalid);
  const SlicedBlocks empty = none.makeBlocks();
  SlicedBlocks emptyOut = none.makeBlocks();
  none.decode(empty, empty, emptyOut, kAllLanes, statistics);
  EXPECT_EQ(statistics.decodedBitCount, 0);
}

}  // namespace
}  // namespace tsim
