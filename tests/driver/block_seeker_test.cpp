#include "driver/block_seeker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/code_description.h"
#include "driver/block_engine.h"
#include "driver/channel_setup.h"
#include "driver/point_simulation.h"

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

// The position of block b equals the one the straightforward engine reaches after b blocks from
// the point's start, for hard and soft decisions, QAM and PSK, symbols that pad the last bits of
// a branch, and block counts from 1 up; found from the point's start and from an earlier block.
TEST(BlockSeekerTest, EqualsThePositionTheEngineReaches) {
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
    for (const std::int32_t seed : {1, 29999}) {
      std::unique_ptr<Channel> channel = createConfiguredChannel(parameters, seed);
      configurePoint(1.0f, *codec, *channel);
      const std::unique_ptr<BlockEngine> engine = makeBlockEngine(*codec, *channel, 0, false);
      const BlockPosition pointStart = engine->position();
      const BranchCounts branches = codec->branchCounts();
      BlockSeeker seeker(blockDraws(branches.nk, branches.nr, codec->blockLength(), c.bps));
      BlockPosition previous = pointStart;
      std::vector<BlockCounts> counts(1);
      for (std::int64_t blocks = 1; blocks <= 40; ++blocks) {
        engine->simulate(counts);
        if (blocks % 7 != 1) continue;
        const BlockPosition reached = engine->position();
        ASSERT_EQ(reached.block, blocks);
        EXPECT_TRUE(seeker.seek(pointStart, blocks) == reached)
            << "modulation " << c.modulationType << " bps " << c.bps << " seed " << seed
            << " blocks " << blocks;
        EXPECT_TRUE(seeker.seek(previous, blocks) == reached);
        previous = reached;
      }
    }
  }
}

}  // namespace
}  // namespace tsim
