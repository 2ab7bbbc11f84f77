#include "codec/incremental_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/codec_settings.h"
#include "codec/plain_schedule.h"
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
  EXPECT_EQ(a, e) << label;
}

// Decodes `blocks` random blocks with the codec's decode and with the decoder (on a second codec
// of the same settings), comparing the decisions of every block and the statistics at the end.
// Error rates run from a clean channel to a very noisy one; `hard` gives every value magnitude 1
// (hard decisions) instead of odd soft values up to 15.
void expectSameAsCodec(
    MultiThresholdCodec& oracle, MultiThresholdCodec& subject, std::mt19937& random, int blocks,
    const std::string& label, bool hard = false,
    IncrementalDecoder::Kernel kernel = IncrementalDecoder::Kernel::automatic,
    IncrementalDecoder::Lanes lanes = IncrementalDecoder::Lanes::narrowWhereBounded) {
  IncrementalDecoder decoder(subject, kernel, lanes);
  Block expected(oracle);
  Block actual(subject);
  std::uniform_real_distribution<double> rate(0.0, 0.35);
  std::bernoulli_distribution zero(0.02);
  for (int b = 0; b < blocks; ++b) {
    codec_test::fillRandomBlock(expected, oracle, random, rate(random));
    for (auto* branches : {&expected.infoSoft, &expected.checkSoft}) {
      for (auto& branch : *branches) {
        for (auto& value : branch) {
          if (hard) value = value > 0 ? 1 : -1;
        }
      }
    }
    // Some received values exactly 0 (decision 0, reliability 0).
    if (!hard) {
      for (auto& branch : expected.infoSoft) {
        for (auto& value : branch)
          value = zero(random) ? 0 : value;
      }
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
    codec_test::drawIterationSettings(random, iterations, nk, nr, methods, weights, thresholds,
                                      settings);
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

// Inner codes after some iterations and several segments: the schedule's order, the groups
// decoded as soon as their last position is stored, the Hamming word taken from the first n
// entries of a group. Each case draws per-iteration settings (every weight method, weights,
// thresholds, fewer branches) and decodes blocks from clean to very noisy.
struct ScheduleCase {
  const char* label;
  std::string code;
  std::vector<int> cascadeTypes;  // per iteration; its length is the iteration count
  int cascadeLength;
  int segments;  // 0: as many segments as the code's block length
  bool hard;
  int blocks;
};

std::vector<ScheduleCase> scheduleCases() {
  const auto& ogr = codec_test::selfOrthogonalCodes();
  const auto& multi = codec_test::multiCheckCodes();
  const std::string d5 = ogr[0].text;   // one branch each, span 6
  const std::string d11 = ogr[3].text;  // span 55
  const std::string et = ogr[5].text;   // span 74
  const std::string r23 = ogr[6].text;
  const std::string r34 = ogr[7].text;
  const std::string twoByTwo = multi[0].text;
  const std::string oneByThree = multi[1].text;
  // Taps far apart: no two bits within a run of the threshold pass share an element (the pass
  // then skips forming its run again after an inversion); the shipped example's code, and two
  // branches whose bits share elements of the first check branch only at distances of 20 and
  // more, but those of the second at the same position (summed in iterations that use it).
  const std::string spread = "nk=1\n  nr=1\n  i=0  v=0  8  0  109  193  288  373  452  544  640\n";
  const std::string spreadTwo =
      "nk=2\n  nr=2\n  i=0  v=0  2  0  40\n  i=1  v=0  2  20  90\n"
      "  i=0  v=1  1  0\n  i=1  v=1  1  0\n";
  std::vector<ScheduleCase> cases = {
      {"parity q=2 after every iteration", d5, {1, 1, 1, 1}, 2, 1, false, 60},
      {"parity q=3 mixed", r23, {0, 1, 0, 1, 1}, 3, 1, true, 60},
      {"parity q=8 on four branches", kFourByFour, {1, 0, 1, 0, 1, 0}, 8, 1, false, 40},
      {"parity q=13 hard", d11, {0, 0, 1, 0, 1}, 13, 1, true, 60},
      {"parity q=16 three check branches", oneByThree, {1, 1, 0, 1}, 16, 1, false, 60},
      {"parity q=100", r34, {0, 1, 1, 0, 1, 0, 1}, 100, 1, false, 30},
      {"parity q=1024", twoByTwo, {1, 0, 1}, 1024, 1, false, 8},
      {"parity q=2047 hard", et, {0, 1, 1}, 2047, 1, true, 6},
      {"hamming q=8", d5, {2, 2, 2, 2}, 8, 1, false, 60},
      {"hamming q=13 hard mixed", r23, {0, 2, 0, 2, 2}, 13, 1, true, 60},
      {"hamming q=16 on four branches", kFourByFour, {2, 0, 2, 0, 2, 0}, 16, 1, false, 30},
      {"hamming q=100 (n=64 of the group)", et, {2, 0, 2, 2}, 100, 1, false, 30},
      {"hamming q=1024", oneByThree, {0, 2, 2}, 1024, 1, false, 8},
      {"hamming q=2047 (n=1024) hard", r34, {2, 0, 2}, 2047, 1, true, 4},
      // One branch, an even number of taps and hard decisions: every sum is odd, so the hard
      // word comes from the decisions alone (with weight 1; drawn weights may be even).
      {"hamming q=32 after every iteration, hard", d11, {2, 2, 2, 2, 2, 2}, 32, 1, true, 40},
      {"hamming q=8 one branch of two, hard", twoByTwo, {2, 2, 2}, 8, 1, true, 40},
      {"hamming q=64 after every iteration, spread taps, hard",
       spread,
       {2, 2, 2, 2, 2, 2},
       64,
       1,
       true,
       12},
      {"hamming q=16, two branches of spread taps", spreadTwo, {2, 0, 2, 2}, 16, 1, false, 40},
      {"parity q=10, spread taps, hard", spread, {1, 1, 0, 1}, 10, 1, true, 12},
      {"both inner codes, q=16", twoByTwo, {1, 2, 0, 2, 1, 0}, 16, 1, false, 40},
      {"both inner codes, q=100, hard", d11, {2, 1, 1, 0, 2}, 100, 1, true, 30},
      {"two segments", et, {0, 0, 0, 0, 0, 0}, 0, 2, false, 60},
      {"three segments hard", kFourByFour, {0, 0, 0, 0, 0}, 0, 3, true, 40},
      {"segments = L", r23, {0, 0, 0, 0, 0, 0, 0}, 0, 0, false, 60},
      {"segments = L hard", oneByThree, {0, 0, 0, 0}, 0, 0, true, 60},
      {"three segments with parity q=5", d11, {1, 0, 1, 1, 0}, 5, 3, false, 40},
      {"two segments with hamming q=32", twoByTwo, {0, 2, 2, 0}, 32, 2, true, 40},
      {"segments = L with both inner codes q=8", d5, {2, 1, 0, 1, 2}, 8, 0, false, 60},
  };
  return cases;
}

TEST(IncrementalDecoder, MatchesTheCodecsDecodeWithInnerCodesAndSegments) {
  std::mt19937 random(23);
  const int methods[] = {0, 1, 2, 3};
  const int weights[] = {0, 1, 2, 3, -1, 40};
  const int thresholds[] = {0, 1, 2, 4, -1, -20, 30};
  for (const ScheduleCase& c : scheduleCases()) {
    const CodeDescription description = codec_test::parseOrFail(c.code);
    const int nk = std::min(description.nk, 4);
    const int nr = std::min(description.nr, 4);
    const int iterations = static_cast<int>(c.cascadeTypes.size());
    // Default settings first, then two draws of per-iteration settings.
    for (int draw = 0; draw < 3; ++draw) {
      CodecSettings settings;
      settings.cascadeTypes = c.cascadeTypes;
      settings.cascadeLength = c.cascadeLength;
      settings.segmentCount = c.segments;
      if (c.segments == 0) {
        // The code's own block length L = 2 x span + 1.
        settings.segmentCount = makeCodec(c.code, 0)->blockLength();
      }
      if (draw > 0) {
        codec_test::drawIterationSettings(random, iterations, nk, nr, methods, weights, thresholds,
                                          settings);
      }
      auto oracle = makeCodec(c.code, iterations, settings);
      auto subject = makeCodec(c.code, iterations, settings);
      ASSERT_TRUE(IncrementalDecoder::supports(*subject)) << c.label;
      expectSameAsCodec(*oracle, *subject, random, c.blocks,
                        std::string(c.label) + ", draw " + std::to_string(draw), c.hard);
    }
  }
}

// The vector code in every instruction set the processor has (the comparison above runs the
// widest), with sums in 32-bit lanes where bounded (as above) and in 64-bit ones always (which
// the values the codec can sum without overflow rarely need): each schedule case once, with
// drawn per-iteration settings.
TEST(IncrementalDecoder, EveryInstructionSetMatchesTheCodecsDecode) {
  using Kernel = IncrementalDecoder::Kernel;
  using Lanes = IncrementalDecoder::Lanes;
  std::mt19937 random(31);
  const int methods[] = {0, 1, 2, 3};
  const int weights[] = {0, 1, 2, 3, -1, 40};
  const int thresholds[] = {0, 1, 2, 4, -1, -20, 30};
  for (const auto& [kernel, lanes] : {std::pair{Kernel::portable, Lanes::narrowWhereBounded},
                                      {Kernel::portable, Lanes::wide},
                                      {Kernel::avx2, Lanes::narrowWhereBounded},
                                      {Kernel::avx2, Lanes::wide},
                                      {Kernel::avx512, Lanes::narrowWhereBounded},
                                      {Kernel::avx512, Lanes::wide}}) {
    if (!IncrementalDecoder::kernelAvailable(kernel)) continue;
    for (const ScheduleCase& c : scheduleCases()) {
      const CodeDescription description = codec_test::parseOrFail(c.code);
      const int iterations = static_cast<int>(c.cascadeTypes.size());
      CodecSettings settings;
      settings.cascadeTypes = c.cascadeTypes;
      settings.cascadeLength = c.cascadeLength;
      settings.segmentCount = c.segments != 0 ? c.segments : makeCodec(c.code, 0)->blockLength();
      codec_test::drawIterationSettings(random, iterations, std::min(description.nk, 4),
                                        std::min(description.nr, 4), methods, weights, thresholds,
                                        settings);
      auto oracle = makeCodec(c.code, iterations, settings);
      auto subject = makeCodec(c.code, iterations, settings);
      expectSameAsCodec(*oracle, *subject, random, c.blocks / 3 + 1,
                        std::string(c.label) + ", kernel " +
                            std::to_string(static_cast<int>(kernel)) + ", lanes " +
                            std::to_string(static_cast<int>(lanes)),
                        c.hard, kernel, lanes);
    }
  }
}

// The inner codes must actually act in the comparison above, or it would not see their faults:
// with default settings on a noisy channel both kinds of correction happen.
TEST(IncrementalDecoder, InnerCodesCorrectInTheComparedBlocks) {
  std::mt19937 random(29);
  const std::string code = codec_test::selfOrthogonalCodes()[1].text;
  CodecSettings settings;
  settings.cascadeTypes = {1, 2, 1, 2};
  settings.cascadeLength = 16;
  auto oracle = makeCodec(code, 4, settings);
  auto subject = makeCodec(code, 4, settings);
  IncrementalDecoder decoder(*subject);
  Block expected(*oracle);
  Block actual(*subject);
  for (int b = 0; b < 40; ++b) {
    codec_test::fillRandomBlock(expected, *oracle, random, 0.12);
    actual.info = expected.info;
    actual.infoSoft = expected.infoSoft;
    actual.checkSoft = expected.checkSoft;
    expected.decodeWith(*oracle);
    decoder.decode(actual.info, actual.infoSoft, actual.checkSoft, actual.decoded,
                   actual.statistics);
    ASSERT_EQ(actual.decoded, expected.decoded) << "block " << b;
  }
  EXPECT_EQ(actual.statistics, expected.statistics);
  // Iterations 1 and 3 decode single parity, 2 and 4 extended Hamming (its corrections counted
  // as flips, beyond those of the threshold pass).
  EXPECT_GT(expected.statistics.cascadeFlipCounts[1], 0);
  EXPECT_GT(expected.statistics.cascadeFlipCounts[3], 0);
  EXPECT_GT(expected.statistics.cascadeGoodFlipCounts[0], 0);
  codec_test::expectCountersAddUp(*subject, actual.statistics);
}

// The incremental decoder takes every schedule; the bit-sliced and lane decoders, which read
// hasPlainSchedule, still only the plain one.
TEST(IncrementalDecoder, SupportsEveryScheduleThePlainDecodersDoNot) {
  const std::string code = codec_test::selfOrthogonalCodes()[0].text;
  CodecSettings parity;
  parity.cascadeLength = 4;
  parity.cascadeTypes = {0, 1};
  CodecSettings hamming;
  hamming.cascadeLength = 2047;
  hamming.cascadeTypes = {2, 0, 1};
  CodecSettings segments;
  segments.segmentCount = 13;  // L of the code
  struct Case {
    const char* label;
    int iterations;
    CodecSettings settings;
    bool plain;
  };
  const Case cases[] = {
      {"defaults", 5, {}, true},
      {"parity in iteration 2", 5, parity, false},
      {"parity only in an iteration not decoded", 1, parity, true},
      {"hamming and parity", 5, hamming, false},
      {"L segments", 5, segments, false},
  };
  for (const Case& c : cases) {
    auto codec = makeCodec(code, c.iterations, c.settings);
    EXPECT_TRUE(IncrementalDecoder::supports(*codec)) << c.label;
    EXPECT_EQ(hasPlainSchedule(*codec), c.plain) << c.label;
  }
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
