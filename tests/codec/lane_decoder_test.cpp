#include "codec/lane_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/codec_settings.h"
#include "codec/incremental_decoder.h"
#include "codec_test_support.h"

namespace tsim {
namespace {

using codec_test::Block;
using codec_test::makeCodec;

// The shipped example's long span (L = 1281) beside the short codes of the codec tests.
constexpr const char* kLongSpan =
    "nk=1\n  nr=1\n  i=0  v=0  8  0  109  193  288  373  452  544  640\n";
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
  codes.push_back(kLongSpan);
  return codes;
}

// Random encoded blocks with values in -largest..largest (0 and both ends included) whose sign is
// wrong with a rate drawn per block from 0 to `worstRate`.
void fillBlock(Block& block, const MultiThresholdCodec& codec, std::mt19937& random, int largest,
               double worstRate) {
  std::bernoulli_distribution bit(0.5);
  std::bernoulli_distribution wrong(std::uniform_real_distribution<double>(0.0, worstRate)(random));
  std::uniform_int_distribution<int> magnitude(0, largest);
  for (auto& branch : block.info) {
    for (auto& b : branch)
      b = bit(random) ? 1 : 0;
  }
  block.encodeWith(codec);
  const auto soft = [&](std::uint8_t sentBit) {
    const int a = magnitude(random);
    return ((sentBit != 0) != wrong(random)) ? a : -a;
  };
  for (int i = 0; i < block.nk; ++i) {
    for (int t = 0; t < block.length; ++t)
      block.infoSoft[i][t] = soft(block.info[i][t]);
  }
  for (int v = 0; v < block.nr; ++v) {
    for (int t = 0; t < block.length; ++t)
      block.checkSoft[v][t] = soft(block.check[v][t]);
  }
}

// Decodes `groups` groups of 32 random blocks in lanes and block by block with the incremental
// decoder, comparing every lane's decisions, remaining errors and statistics; only the first
// `counted` lanes receive statistics.
void expectSameAsIncremental(MultiThresholdCodec& codec, std::mt19937& random, int largest,
                             double worstRate, int groups, int counted, const std::string& label) {
  ASSERT_TRUE(LaneDecoder::supports(codec, largest)) << label;
  IncrementalDecoder incremental(codec);
  // Every instruction set this processor has (an unavailable one runs as the widest available).
  for (const LaneDecoder::Kernel kernel :
       {LaneDecoder::Kernel::portable, LaneDecoder::Kernel::avx2, LaneDecoder::Kernel::avx512}) {
    LaneDecoder lanes(codec, largest, kernel);
    std::vector<Block> blocks(LaneDecoder::kLanes, Block(codec));
    std::vector<DecoderStatistics> laneStatistics(LaneDecoder::kLanes, codec.makeStatistics());
    for (int group = 0; group < groups; ++group) {
      for (int lane = 0; lane < LaneDecoder::kLanes; ++lane) {
        Block& block = blocks[static_cast<std::size_t>(lane)];
        fillBlock(block, codec, random, largest, worstRate);
        for (int i = 0; i < block.nk; ++i) {
          for (int t = 0; t < block.length; ++t) {
            lanes.infoValues(i, t).lane[lane] = static_cast<std::int16_t>(block.infoSoft[i][t]);
            lanes.sentBits(i, t).lane[lane] = block.info[i][t];
          }
        }
        for (int v = 0; v < block.nr; ++v) {
          for (int t = 0; t < block.length; ++t)
            lanes.checkValues(v, t).lane[lane] = static_cast<std::int16_t>(block.checkSoft[v][t]);
        }
        block.statistics.reset();
        incremental.decode(block.info, block.infoSoft, block.checkSoft, block.decoded,
                           block.statistics);
      }
      for (DecoderStatistics& statistics : laneStatistics)
        statistics.reset();
      ASSERT_TRUE(lanes.decode(std::span(laneStatistics).first(counted))) << label;
      for (int lane = 0; lane < LaneDecoder::kLanes; ++lane) {
        const Block& block = blocks[static_cast<std::size_t>(lane)];
        const std::string where = label + " group " + std::to_string(group) + " lane " +
                                  std::to_string(lane) + " kernel " +
                                  std::to_string(static_cast<int>(lanes.kernel()));
        int errors = 0;
        for (int i = 0; i < block.nk; ++i) {
          for (int t = 0; t < block.length; ++t) {
            ASSERT_EQ(lanes.decision(lane, i, t), block.decoded[i][t]) << where << " bit " << t;
            errors += block.decoded[i][t] != block.info[i][t] ? 1 : 0;
          }
        }
        EXPECT_EQ(lanes.remainingErrors(lane), errors) << where;
        const DecoderStatistics& actual = laneStatistics[static_cast<std::size_t>(lane)];
        if (lane < counted) {
          EXPECT_EQ(actual, block.statistics) << where;
        } else {
          EXPECT_EQ(actual, codec.makeStatistics()) << where;
        }
      }
    }
  }
}

TEST(LaneDecoder, MatchesTheIncrementalDecoderWithDefaultSettings) {
  std::mt19937 random(5);
  for (const std::string& code : codesToTest()) {
    auto codec = makeCodec(code, 10);
    expectSameAsIncremental(*codec, random, 15, 0.35, 2, LaneDecoder::kLanes, code);
  }
}

// Every syndrome weight method (including ones that weigh nothing), weights and thresholds over
// their range, fewer check and information branches in some iterations, and statistics of a
// first part of the group (as when a point's stop falls inside it).
TEST(LaneDecoder, MatchesTheIncrementalDecoderUnderRandomSettings) {
  std::mt19937 random(11);
  const std::vector<std::string> codes = codesToTest();
  const int methods[] = {0, 1, 2, 3, -1};
  const int weights[] = {0, 1, 2, 3, 5, -2, 40};
  const int thresholds[] = {0, 1, 2, 4, -1, -50, 30, 1 << 24, -(1 << 24)};
  const int counted[] = {32, 1, 17, 0, 31};
  for (int run = 0; run < 30; ++run) {
    const std::string& code = codes[static_cast<std::size_t>(run) % codes.size()];
    const CodeDescription description = codec_test::parseOrFail(code);
    const int nk = std::min(description.nk, 4);
    const int nr = std::min(description.nr, 4);
    const int iterations = 3 + static_cast<int>(random() % 8);
    CodecSettings settings;
    codec_test::drawIterationSettings(random, iterations, nk, nr, methods, weights, thresholds,
                                      settings);
    auto codec = makeCodec(code, iterations, settings);
    expectSameAsIncremental(*codec, random, 15, 0.4, 1, counted[run % std::size(counted)],
                            "run " + std::to_string(run));
  }
}

// Sums at the edge of 16 bits: with magnitudes up to 31 and (|weight| + terms) x 31 = 32767 the
// totals reach +-32767 and the limits sit next to them; one more unit of weight leaves the
// group to the caller.
TEST(LaneDecoder, ExactAtTheEdgeOfSixteenBitsAndRefusesBeyond) {
  std::mt19937 random(17);
  struct Case {
    const char* code;
    int terms;  // syndrome terms of the bit with the most
  };
  const Case cases[] = {{codec_test::selfOrthogonalCodes()[2].text, 8}, {kFourByFour, 8}};
  constexpr int kLargest = 31;  // 32767 = 31 x 1057
  for (const Case& c : cases) {
    const int weight = 1057 - c.terms;
    struct Setting {
      int weight;
      int threshold;
      int method;
    };
    const Setting settingsList[] = {
        {weight, 16383, 0},  {-weight, -16384, 1}, {weight, 16300, 2}, {weight, -16383, 0},
        {1, -16384, 2},      {weight, 0, 1},       {-weight, 5, 2},    {weight, 16384, 0},
        {-weight, 16000, 1}, {weight, -5, 2},
    };
    CodecSettings settings;
    for (const Setting& s : settingsList) {
      settings.weights.push_back(s.weight);
      settings.thresholds.push_back(s.threshold);
      settings.syndromeWeightMethods.push_back(s.method);
    }
    const int iterations = static_cast<int>(std::size(settingsList));
    auto codec = makeCodec(c.code, iterations, settings);
    EXPECT_EQ(LaneDecoder::sumBound(*codec, kLargest), 32767) << c.code;
    expectSameAsIncremental(*codec, random, kLargest, 0.5, 2, LaneDecoder::kLanes, c.code);

    codec->weights()[3] = weight + 1;
    EXPECT_EQ(LaneDecoder::sumBound(*codec, kLargest), 32767 + kLargest);
    EXPECT_FALSE(LaneDecoder::supports(*codec, kLargest));
    LaneDecoder lanes(*codec, kLargest);
    std::vector<DecoderStatistics> statistics(1, codec->makeStatistics());
    EXPECT_FALSE(lanes.decode(statistics));
    EXPECT_EQ(statistics[0], codec->makeStatistics());
    // Not decoding iteration 3 any more brings the group back.
    codec->setIterationCount(3);
    EXPECT_TRUE(LaneDecoder::supports(*codec, kLargest));
  }
}

// What the lanes do not take: inner codes, several segments, a value out of range, statistics
// too small; nothing is counted then.
TEST(LaneDecoder, RefusesWhatItDoesNotCover) {
  const std::string code = codec_test::selfOrthogonalCodes()[0].text;
  EXPECT_TRUE(LaneDecoder::supports(*makeCodec(code, 5), 15));
  // Reliabilities are kept in 8 bits.
  EXPECT_TRUE(LaneDecoder::supports(*makeCodec(code, 5), 127));
  EXPECT_FALSE(LaneDecoder::supports(*makeCodec(code, 5), 128));
  CodecSettings parity;
  parity.cascadeLength = 4;
  parity.cascadeTypes = {0, 1};
  EXPECT_FALSE(LaneDecoder::supports(*makeCodec(code, 5, parity), 15));
  CodecSettings segments;
  segments.segmentCount = 2;
  EXPECT_FALSE(LaneDecoder::supports(*makeCodec(code, 5, segments), 15));

  auto codec = makeCodec(code, 5);
  LaneDecoder lanes(*codec, 15);
  std::vector<DecoderStatistics> statistics(2, codec->makeStatistics());
  for (const std::int16_t value : {16, -16, -32768}) {
    lanes.infoValues(0, 3).lane[7] = value;
    EXPECT_FALSE(lanes.decode(statistics)) << value;
  }
  lanes.infoValues(0, 3).lane[7] = 15;
  lanes.checkValues(0, 0).lane[31] = -17;
  EXPECT_FALSE(lanes.decode(statistics));
  lanes.checkValues(0, 0).lane[31] = -15;
  std::vector<DecoderStatistics> tooSmall(1, DecoderStatistics(2));
  EXPECT_FALSE(lanes.decode(tooSmall));
  EXPECT_EQ(statistics[0], codec->makeStatistics());
  EXPECT_TRUE(lanes.decode(statistics));
  EXPECT_EQ(statistics[0].decodedBitCount, codec->blockLength());
}

}  // namespace
}  // namespace tsim
