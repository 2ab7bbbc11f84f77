/*
 * Exercises simulatePoint and runSweep. simulatePoint runs blocks of a MultiThresholdCodec through
 * a QamChannel at one Eb/N0 and returns a bit error rate, and runSweep repeats it over a range. A
 * RunContext joins the run parameters to a RecordingConsole, keeps the counts of the current point
 * in context.point and sums totalInformationBits over points. A StringTextOut collects the report.
 * Seeds are fixed, so stopping points, counts and printed lines repeat exactly.
 */
#include "driver/point_simulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "channel/error_probability.h"
#include "channel/qam_channel.h"
#include "codec/code_description.h"
#include "driver/sweep.h"

namespace tsim {
namespace {

// It uses EXPECT rather than ASSERT, so a parse or validity failure is recorded but a codec is
// still returned and the test goes on.
std::unique_ptr<MultiThresholdCodec> makeCodec(const std::string& text, int iterations) {
  const CodeFileResult read = parseCodeDescription(text);
  EXPECT_EQ(read.status, CodeFileStatus::ok);
  auto codec = std::make_unique<MultiThresholdCodec>(read.description, iterations);
  EXPECT_TRUE(codec->isValid());
  return codec;
}

// A short code (L = 13, distance 5) and a BPSK channel with hard decisions and a fixed seed.
class PointTest : public ::testing::Test {
 protected:
  // context keeps a reference to console. This works because console is declared before context,
  // and members are built in declaration order.
  PointTest() : context(RunParameters{}, console) {
    codec = makeCodec("nk=1\n  nr=1\n  i=0  v=0  4  0  1  4  6\n", 3);
    channel.setBitsPerSymbol(1);
    channel.setSoftDecisions(0);
    channel.setSeed(1234);
    // Both the channel and the context get seed 1234, so each point starts from the same noise.
    context.channelSeed = 1234;
    // Every erroneous block then prints an "error blocks is" line, which countLines counts.
    context.parameters.printErrorBlocks = true;
  }

  // It counts the occurrences of prefix anywhere in the console text, resuming one character past
  // each hit.
  int countLines(const std::string& prefix) const {
    int lines = 0;
    for (std::size_t at = console.text().find(prefix); at != std::string::npos;
         at = console.text().find(prefix, at + 1)) {
      ++lines;
    }
    return lines;
  }

  RecordingConsole console;
  StringTextOut report;
  RunContext context;
  std::unique_ptr<MultiThresholdCodec> codec;
  QamChannel channel;
};

TEST_F(PointTest, StopsRightAfterTheBlockThatReachesMinBlockErr) {
  context.parameters.volume = 1000000;
  context.parameters.minBlockErr = 3;
  // At 0 dB errors come quickly; the point must end on the third erroneous block, long before the
  // volume of a million bits.
  simulatePoint(context, report, 0.0f, *codec, channel);
  EXPECT_EQ(countLines("error blocks is"), 3);
  EXPECT_NE(console.text().find("error blocks is 3 "), std::string::npos);
  EXPECT_LT(context.point.transmittedBits, 1000000);
  // With one information branch of L = 13, each block adds 13 bits.
  EXPECT_EQ(context.point.transmittedBits, context.point.transmittedBlocks * 13);
  EXPECT_EQ(report.text(), "");
}

TEST_F(PointTest, StopsOnTheSmallestWholeNumberOfBlocksReachingVolume) {
  context.parameters.volume = 1000;
  const double ber = simulatePoint(context, report, 20.0f, *codec, channel);
  EXPECT_EQ(context.point.transmittedBlocks, 77);  // 77 * 13 = 1001 >= 1000 > 76 * 13
  EXPECT_EQ(context.point.transmittedBits, 1001);
  // At 20 dB the channel makes no error in 77 blocks.
  EXPECT_EQ(context.point.channelBer(), 0.0);
  // No decoder error: the rate is floored at one error.
  EXPECT_EQ(ber, 1.0 / 1001.0);
  // totalInformationBits is not reset by a new point: a second identical point brings it to 2002.
  EXPECT_EQ(context.totalInformationBits, 1001);
  simulatePoint(context, report, 20.0f, *codec, channel);
  EXPECT_EQ(context.totalInformationBits, 2002);
}

TEST_F(PointTest, ProgressLinesShowTheZeroBasedBlockIndex) {
  // Volume 117 is exactly 9 blocks. With printblocks 3, progress lines appear after zero-based
  // blocks 2, 5 and 8.
  context.parameters.volume = 13 * 9;
  context.parameters.printProgress = true;
  context.parameters.printblocks = 3;
  simulatePoint(context, report, 20.0f, *codec, channel);
  EXPECT_EQ(console.text(),
            "- blocks is 2  :  error blocks is 0  :  BER is 0.00e+00\n"
            "- blocks is 5  :  error blocks is 0  :  BER is 0.00e+00\n"
            "- blocks is 8  :  error blocks is 0  :  BER is 0.00e+00\n");
  // The last progress line is repeated in the report, just ahead of the results.
  EXPECT_NE(report.text().find("\n- blocks is 2  :  error blocks is 0  :  BER is 0.00e+00"
                               "\nSimulation results\nNumber of the iteration:\n"),
            std::string::npos);
}

TEST_F(PointTest, EveryPointReplaysTheSameBitsAndNoise) {
  context.parameters.volume = 2000;
  const double first = simulatePoint(context, report, 1.0f, *codec, channel);
  const double channelFirst = context.point.channelBer();
  // A point at another Eb/N0 in between must not move the noise of a later point at 1 dB.
  simulatePoint(context, report, 6.0f, *codec, channel);
  const double again = simulatePoint(context, report, 1.0f, *codec, channel);
  EXPECT_EQ(first, again);
  EXPECT_EQ(channelFirst, context.point.channelBer());
}

// With two information branches of L = 1001 a point that meets no error runs 250 blocks.
TEST(PointVolumeTest, TwoBranchesOfLength1001) {
  RecordingConsole console;
  StringTextOut report;
  RunContext context(RunParameters{}, console);
  auto codec = makeCodec("nk=2\n  nr=1\n  i=0 v=0 2 0 500\n  i=1 v=0 2 0 3\n", 3);
  ASSERT_EQ(codec->blockLength(), 1001);
  QamChannel channel;
  channel.setSoftDecisions(0);
  simulatePoint(context, report, 25.0f, *codec, channel);
  // transmittedBits counts both information branches: 250 blocks of L = 1001 give 250 × 2002 bits.
  EXPECT_EQ(context.point.transmittedBlocks, 250);
  EXPECT_EQ(context.point.transmittedBits, 250 * 2002);
}

// The channel error rate of hard-decision BPSK follows Q(sqrt(2 R Eb/N0)).
TEST(PointChannelTest, ChannelErrorRateMatchesTheory) {
  RecordingConsole console;
  StringTextOut report;
  RunContext context(RunParameters{}, console);
  context.parameters.volume = 200000;
  // A minBlockErr this large leaves the volume as the only limit that ends each point.
  context.parameters.minBlockErr = 1000000;
  auto codec = makeCodec("nk=1\n  nr=1\n  i=0  v=0  4  0  11  24  34\n", 3);
  QamChannel channel;
  channel.setSoftDecisions(0);
  channel.setSeed(77);
  for (const float ebN0 : {0.0f, 2.0f, 4.0f}) {
    simulatePoint(context, report, ebN0, *codec, channel);
    // Rate 0.5 enters the argument. At 0 dB this is Q(1), about 0.159.
    const double p =
        static_cast<double>(gaussianTail(std::sqrt(2.0 * 0.5 * std::pow(10.0, ebN0 / 10.0))));
    // The tolerance uses twice the information bits, which are the coded bits at rate 1/2.
    const double bits = static_cast<double>(context.point.transmittedBits * 2);
    // Five standard errors of a binomial proportion over that many bits.
    const double tolerance = 5.0 * std::sqrt(p * (1.0 - p) / bits);
    EXPECT_NEAR(context.point.channelBer(), p, tolerance) << "Eb/N0 " << ebN0;
  }
}

struct SweepCase {
  float low, high, step;
  int points;
  const char* lastLine;
};

TEST(SweepTest, AccumulatesTheStepInSinglePrecision) {
  // Stepping 1 to 3.5 by 0.1 in float gives 26 points whose last prints as 3.50. Stepping by 0.25
  // gives 11. Equal ends give one point, and a low end above the high end gives none and an empty
  // report.
  const SweepCase cases[] = {
      {1.0f, 3.5f, 0.1f, 26, "EbN0 is   3.50"},
      {1.0f, 3.5f, 0.25f, 11, "EbN0 is   3.50"},
      {2.0f, 2.0f, 0.5f, 1, "EbN0 is   2.00"},
      {3.0f, 2.0f, 0.5f, 0, ""},
  };
  for (const SweepCase& c : cases) {
    RecordingConsole console;
    StringTextOut report;
    RunContext context(RunParameters{}, console);
    // Volume 1 makes each point a single block, so only the number of points matters.
    context.parameters.volume = 1;
    auto codec = makeCodec("nk=1\n  nr=1\n  i=0  v=0  2  0  1\n", 3);
    QamChannel channel;
    channel.setSoftDecisions(0);
    runSweep(context, report, c.low, c.high, c.step, *codec, channel);
    int lines = 0;
    std::size_t last = 0;
    for (std::size_t at = console.text().find("EbN0 is"); at != std::string::npos;
         at = console.text().find("EbN0 is", at + 1)) {
      ++lines;
      last = at;
    }
    EXPECT_EQ(lines, c.points) << c.low << ".." << c.high << " by " << c.step;
    if (c.points > 0) {
      // 14 characters is the width of "EbN0 is   3.50".
      EXPECT_EQ(console.text().substr(last, 14), c.lastLine);
    } else {
      EXPECT_EQ(report.text(), "");
    }
  }
}

TEST(SweepTest, LastPointOfTheDefaultSweepIsJustBelowTheBound) {
  float x = 1.0f;
  for (int k = 0; k < 25; ++k)
    x = static_cast<float>(static_cast<double>(x) + 0.1f);
  EXPECT_FLOAT_EQ(x, 3.4999988f);
  EXPECT_LT(x, 3.5f);
}

}  // namespace
}  // namespace tsim
