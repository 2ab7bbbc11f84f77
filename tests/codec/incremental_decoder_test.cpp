#include "codec/incremental_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/codec_settings.h"
#include "codec_test_support.h"

namespace tsim {
namespace {

using codec_test::Block;
using codec_test::makeCodec;

// Four information and four check branches with arbitrary taps (a repeated one included): the
// widest code the decoder takes.
constexpr const char* kFourByFour =
    "nk=4\n  nr=4\n"
    "  i=0  v=0  3  0  2  9\n  i=1  v=0  2  1  5\n  i=2  v=0  2  3  11\n  i=3  v=0  1  4\n"
    "  i=0  v=1  2  0  7\n  i=1  v=1  3  2  2  13\n  i=2  v=1  1  6\n  i=3  v=1  2  1  10\n"
    "  i=0  v=2  1  8\n  i=1  v=2  2  0  4\n  i=2  v=2  3  1  5  12\n  i=3  v=2  1  3\n"
    "  i=0  v=3  2  5  6\n  i=1  v=3  1  9\n  i=2  v=3  2  0  14\n  i=3  v=3  3  2  7  11\n";

std::vector<std::string> codesToTest() {
  std::vector<std::string> codes;
  for (const auto& named : codec_test::selfOrthogonalCodes())
    codes.push_back(named.text);
  for (const auto& named : codec_test::multiCheckCodes())
    codes.push_back(named.text);
  codes.push_back(kFourByFour);
  return codes;
}

void expectSameStatistics(const DecoderStatistics& e, const DecoderStatistics& a,
                          const std::string& label) {
  EXPECT_EQ(a.errorCounts, e.errorCounts) << label;
  EXPECT_EQ(a.flipCounts, e.flipCounts) << label;
  EXPECT_EQ(a.goodFlipCounts, e.goodFlipCounts) << label;
  EXPECT_EQ(a.syndromeCounts, e.syndromeCounts) << label;
  EXPECT_EQ(a.decodedBitCount, e.decodedBitCount) << label;
}

// Decodes `blocks` random blocks with the codec's decode and with the decoder (on a second codec
// of the same settings), comparing the decisions of every block and the statistics at the end.
void expectSameAsCodec(MultiThresholdCodec& oracle, MultiThresholdCodec& subject,
                       std::mt19937& random, int blocks, const std::string& label) {
  IncrementalDecoder decoder(subject);
  Block expected(oracle);
  Block actual(subject);
  std::uniform_real_distribution<double> rate(0.0, 0.35);
  std::bernoulli_distribution zero(0.02);
  for (int b = 0; b < blocks; ++b) {
    codec_test::fillRandomBlock(expected, oracle, random, rate(random));
    // Some received values exactly 0 (decision 0, reliability 0).
    for (auto& branch : expected.infoSoft) {
      for (auto& value : branch)
        value = zero(random) ? 0 : value;
    }
    actual.info = expected.info;
    actual.infoSoft = expected.infoSoft;
    actual.checkSoft = expected.checkSoft;
    expected.decodeWith(oracle);
    decoder.decode(actual.info, actual.infoSoft, actual.checkSoft, actual.decoded,
                   actual.statistics);
    ASSERT_EQ(actual.decoded, expected.decoded) << label << " block " << b;
  }
  expectSameStatistics(expected.statistics, actual.statistics, label);
}

TEST(IncrementalDecoder, MatchesTheCodecsDecodeWithDefaultSettings) {
  std::mt19937 random(5);
  for (const std::string& code : codesToTest()) {
    for (const int iterations : {3, 10}) {
      auto oracle = makeCodec(code, iterations);
      auto subject = makeCodec(code, iterations);
      ASSERT_TRUE(IncrementalDecoder::supports(*subject));
      expectSameAsCodec(*oracle, *subject, random, 150, code);
    }
  }
}

// Every syndrome weight method (including ones that weigh nothing), weights and thresholds from
// the extremes of their useful range, and fewer check and information branches in some
// iterations.
TEST(IncrementalDecoder, MatchesTheCodecsDecodeUnderRandomSettings) {
  std::mt19937 random(11);
  const std::vector<std::string> codes = codesToTest();
  const int methods[] = {0, 1, 2, 3, -1, 7};
  const int weights[] = {0, 1, 2, 3, 5, -2, 100, 1 << 20};
  const int thresholds[] = {0, 1, 2, 4, -1, -50, 30, 1 << 24};
  for (int run = 0; run < 60; ++run) {
    const std::string& code = codes[static_cast<std::size_t>(run) % codes.size()];
    const CodeDescription description = codec_test::parseOrFail(code);
    const int nk = std::min(description.nk, 4);
    const int nr = std::min(description.nr, 4);
    const int iterations = 3 + static_cast<int>(random() % 8);
    CodecSettings settings;
    for (int it = 0; it < iterations; ++it) {
      settings.syndromeWeightMethods.push_back(methods[random() % std::size(methods)]);
      settings.weights.push_back(weights[random() % std::size(weights)]);
      settings.thresholds.push_back(thresholds[random() % std::size(thresholds)]);
      settings.checkBranchesUsed.push_back(random() % 3 == 0 ? static_cast<int>(random() % (nr + 1))
                                                             : nr);
      settings.infoBranchesUsed.push_back(random() % 3 == 0 ? static_cast<int>(random() % (nk + 1))
                                                            : nk);
    }
    auto oracle = makeCodec(code, iterations, settings);
    auto subject = makeCodec(code, iterations, settings);
    ASSERT_TRUE(IncrementalDecoder::supports(*subject));
    expectSameAsCodec(*oracle, *subject, random, 40, "run " + std::to_string(run));
  }
}

// The tuning runs change weights, thresholds and the iteration count of the live codec between
// points; the decoder reads them at every decode.
TEST(IncrementalDecoder, FollowsSettingsChangedBetweenBlocks) {
  std::mt19937 random(3);
  const std::string code = codec_test::selfOrthogonalCodes()[2].text;
  auto oracle = makeCodec(code, 10);
  auto subject = makeCodec(code, 10);
  for (int round = 0; round < 6; ++round) {
    for (MultiThresholdCodec* codec : {oracle.get(), subject.get()}) {
      codec->setIterationCount(4 + round);
      codec->weights()[static_cast<std::size_t>(round)] = round;
      codec->thresholds()[static_cast<std::size_t>(round)] = 3 - round;
    }
    expectSameAsCodec(*oracle, *subject, random, 30, "round " + std::to_string(round));
  }
}

TEST(IncrementalDecoder, SupportsSettingsWithoutInnerCodesOrSegments) {
  const std::string code = codec_test::selfOrthogonalCodes()[0].text;
  EXPECT_TRUE(IncrementalDecoder::supports(*makeCodec(code, 5)));
  CodecSettings parity;
  parity.cascadeLength = 4;
  parity.cascadeTypes = {0, 1};
  EXPECT_FALSE(IncrementalDecoder::supports(*makeCodec(code, 5, parity)));
  EXPECT_TRUE(IncrementalDecoder::supports(*makeCodec(code, 1, parity)));  // iteration 1 unused
  CodecSettings segments;
  segments.segmentCount = 2;
  EXPECT_FALSE(IncrementalDecoder::supports(*makeCodec(code, 5, segments)));
}

// Branches too few or too short, or an unsupported codec: nothing is decoded or counted.
TEST(IncrementalDecoder, CallerErrorsChangeNothing) {
  const std::string code = codec_test::multiCheckCodes()[0].text;
  auto codec = makeCodec(code, 5);
  IncrementalDecoder decoder(*codec);
  Block block(*codec);
  block.encodeWith(*codec);
  block.receiveWithoutNoise();
  block.decoded[0].assign(block.length, 7);
  std::vector<std::vector<std::int32_t>> shortCheck(1, std::vector<std::int32_t>(block.length));
  decoder.decode(block.info, block.infoSoft, shortCheck, block.decoded, block.statistics);
  EXPECT_EQ(block.decoded[0], std::vector<std::uint8_t>(block.length, 7));
  EXPECT_EQ(block.statistics.decodedBitCount, 0);
  DecoderStatistics tooSmall(2);  // the codec decodes 5 iterations
  decoder.decode(block.info, block.infoSoft, block.checkSoft, block.decoded, tooSmall);
  EXPECT_EQ(block.decoded[0], std::vector<std::uint8_t>(block.length, 7));
  EXPECT_EQ(tooSmall.decodedBitCount, 0);
}

}  // namespace
}  // namespace tsim
