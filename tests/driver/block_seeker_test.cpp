#include "driver/block_seeker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "codec/code_description.h"
#include "driver/channel_setup.h"
#include "driver/point_simulation.h"
#include "platform/console.h"
#include "platform/text_out.h"

namespace tsim {
namespace {

std::unique_ptr<MultiThresholdCodec> makeCodec(const std::string& text) {
  const CodeFileResult read = parseCodeDescription(text);
  EXPECT_EQ(read.status, CodeFileStatus::ok);
  return std::make_unique<MultiThresholdCodec>(read.description, 3);
}

TEST(BlockDrawsTest, CountsDrawsOfInformationBitsAndSymbols) {
  EXPECT_EQ(blockDraws(1, 1, 13, 1).randomDraws, 13u);
  EXPECT_EQ(blockDraws(1, 1, 13, 1).gaussians, 2u * 2 * 13);
  // 13 bits in symbols of 3: five symbols per branch, the last one padded.
  EXPECT_EQ(blockDraws(2, 1, 13, 3).randomDraws, 26u);
  EXPECT_EQ(blockDraws(2, 1, 13, 3).gaussians, 2u * 3 * 5);
  EXPECT_EQ(blockDraws(4, 4, 1999, 8).gaussians, 2u * 8 * 250);
}

// The start of block b equals the generators as the block-by-block loop leaves them after b
// blocks, for hard and soft decisions, QAM and PSK, symbols that pad the last bits of a branch,
// and block counts from 1 up.
TEST(BlockSeekerTest, EqualsTheStateTheSequentialLoopReaches) {
  struct Case {
    int modulationType;
    int bps;
    int mq;
    const char* code;
  };
  const char* shortCode = "nk=1\n  nr=1\n  i=0  v=0  4  0  1  4  6\n";  // L = 13
  const char* rateTwoThirds =
      "nk=2\n  nr=1\n  i=0  v=0  4  0  1  10  13\n  i=1  v=0  4  0  4  6  11\n";  // L = 27
  const Case cases[] = {{1, 1, 2, shortCode},      {1, 1, 2, rateTwoThirds},  {1, 3, 16, shortCode},
                        {1, 4, 16, rateTwoThirds}, {2, 3, 16, rateTwoThirds}, {2, 2, 2, shortCode}};
  for (const Case& c : cases) {
    auto codec = makeCodec(c.code);
    ASSERT_TRUE(codec->isValid());
    RunParameters parameters;
    parameters.modulationType = c.modulationType;
    parameters.bps = c.bps;
    parameters.MQ = c.mq;
    parameters.minBlockErr = 1000000;
    for (const std::int32_t seed : {1, 29999}) {
      std::unique_ptr<Channel> channel = createConfiguredChannel(parameters, seed);
      const BranchCounts branches = codec->branchCounts();
      const int length = codec->blockLength();
      BlockStart pointStart;
      pointStart.noise.seed(seed);
      BlockSeeker seeker(blockDraws(branches.nk, branches.nr, length, c.bps));
      BlockStart previous = pointStart;
      for (const std::int64_t blocks : {1, 2, 7, 40}) {
        RecordingConsole console;
        StringTextOut report;
        RunContext context(parameters, console);
        context.channelSeed = seed;
        context.useFastPaths = false;
        context.parameters.volume = blocks * branches.nk * length;
        simulatePoint(context, report, 1.0f, *codec, *channel);
        ASSERT_EQ(context.point.transmittedBlocks, blocks);
        // From the point's start, and from the start of an earlier block.
        const BlockStart start = seeker.seek(pointStart, blocks);
        EXPECT_EQ(start.block, blocks);
        const BlockStart later = seeker.seek(previous, blocks);
        EXPECT_EQ(later.informationState, start.informationState);
        EXPECT_TRUE(later.noise.state1 == start.noise.state1 &&
                    later.noise.state2 == start.noise.state2);
        previous = start;
        const UniformGenerator& noise = channel->generator();
        EXPECT_EQ(start.informationState, context.random.state())
            << "modulation " << c.modulationType << " bps " << c.bps << " blocks " << blocks;
        EXPECT_TRUE(start.noise.state1 == noise.state1 && start.noise.state2 == noise.state2)
            << "modulation " << c.modulationType << " bps " << c.bps << " seed " << seed
            << " blocks " << blocks;
      }
    }
  }
}

}  // namespace
}  // namespace tsim
