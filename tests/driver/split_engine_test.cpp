#include "driver/split_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/code_description.h"
#include "driver/block_engine.h"
#include "driver/channel_setup.h"
#include "driver/point_simulation.h"
#include "platform/console.h"
#include "platform/text_out.h"

namespace tsim {
namespace {

std::unique_ptr<MultiThresholdCodec> makeCodec(const std::string& text, int iterations) {
  const CodeFileResult read = parseCodeDescription(text);
  EXPECT_EQ(read.status, CodeFileStatus::ok);
  return std::make_unique<MultiThresholdCodec>(read.description, iterations);
}

const char* const kShortCode = "nk=1\n  nr=1\n  i=0  v=0  4  0  1  4  6\n";  // L = 13
const char* const kRate23 =
    "nk=2\n  nr=1\n  i=0  v=0  4  0  1  10  13\n  i=1  v=0  4  0  4  6  11\n";  // L = 27

// A configuration of a point: the shipped fast path, the same on the straightforward path, soft
// 16-QAM (straightforward only) and soft BPSK on its fast path (blocks decoded in lanes).
struct PointSetup {
  const char* name;
  const char* code;
  int bps;
  int mq;
  bool fast;
  float ebN0;
};

// What a point leaves: its counts and every line it wrote.
struct PointRun {
  PointCounts counts;
  double decoderBer = 0;
  std::string console;
  std::string report;
};

class SplitPointTest : public ::testing::TestWithParam<PointSetup> {
 protected:
  SplitPointTest() {
    const PointSetup& s = GetParam();
    codec = makeCodec(s.code, 4);
    parameters.bps = s.bps;
    parameters.MQ = s.mq;
    channel = createConfiguredChannel(parameters, kSeed);
  }

  // A run of this setup's channel on `jobs` threads in chunks of `chunkBlocks` (0: automatic).
  void prepare(RunContext& context, int jobs, int chunkBlocks) const {
    context.channelSeed = kSeed;
    context.useFastPaths = GetParam().fast;
    context.jobs = jobs;
    context.chunkBlocks = chunkBlocks;
  }

  PointRun run(const RunParameters& p, int jobs, int chunkBlocks) {
    RecordingConsole console;
    StringTextOut report;
    RunContext context(p, console);
    prepare(context, jobs, chunkBlocks);
    PointRun result;
    result.decoderBer = simulatePoint(context, report, GetParam().ebN0, *codec, *channel);
    result.counts = context.point;
    result.console = console.text();
    result.report = report.text();
    return result;
  }

  // Indices of the erroneous blocks among the first `blocks` of the point.
  std::vector<std::int64_t> erroneousBlocks(int blocks) {
    configurePoint(GetParam().ebN0, *codec, *channel);
    auto engine = makeBlockEngine(*codec, *channel, 0, false);
    std::vector<BlockCounts> counts(1);
    std::vector<std::int64_t> indices;
    for (int b = 0; b < blocks; ++b) {
      engine->simulate(counts);
      if (counts[0].erroneous()) indices.push_back(b);
    }
    return indices;
  }

  static void expectSame(const PointRun& split, const PointRun& reference) {
    EXPECT_EQ(split.counts.transmittedBlocks, reference.counts.transmittedBlocks);
    EXPECT_EQ(split.counts.transmittedBits, reference.counts.transmittedBits);
    EXPECT_EQ(split.counts.channelBits, reference.counts.channelBits);
    EXPECT_EQ(split.counts.channelErrors, reference.counts.channelErrors);
    EXPECT_EQ(split.counts.decoderErrors, reference.counts.decoderErrors);
    EXPECT_EQ(split.counts.errorBlocks, reference.counts.errorBlocks);
    EXPECT_TRUE(split.counts.statistics == reference.counts.statistics);
    EXPECT_EQ(split.decoderBer, reference.decoderBer);
    EXPECT_EQ(split.console, reference.console);
    EXPECT_EQ(split.report, reference.report);
  }

  static constexpr std::int32_t kSeed = 4321;
  RunParameters parameters;
  std::unique_ptr<MultiThresholdCodec> codec;
  std::unique_ptr<Channel> channel;
};

// The split point against the single engine, for every way the point can end relative to the
// chunks: the error stop on the first block of a chunk, in its middle, on its last block and on
// the last block of the run (where the volume ends too), and no stop at all; with chunks of one
// block, a few blocks, a batch and more blocks than the point has; on 2 and 3 threads; with the
// error-block lines and with progress lines (which cut chunks of their own).
TEST_P(SplitPointTest, SameCountsAndLinesAsOneEngine) {
  const int informationPerBlock = codec->branchCounts().nk * codec->blockLength();
  constexpr int kBlocks = 150;
  const std::vector<std::int64_t> erroneous = erroneousBlocks(kBlocks);
  ASSERT_GE(erroneous.size(), 12u) << "the point needs erroneous blocks to stop on";

  for (const int chunk : {1, 3, 7, 64, 1000}) {
    // minBlockErr values putting the stop where wanted in this chunk size.
    std::vector<std::int64_t> stops;
    const auto stopWhere = [&](auto where) {
      for (std::size_t k = 0; k < erroneous.size(); ++k) {
        if (where(erroneous[k] % chunk)) {
          stops.push_back(static_cast<std::int64_t>(k + 1));
          return;
        }
      }
    };
    stopWhere([&](std::int64_t offset) { return offset == 0; });
    stopWhere([&](std::int64_t offset) { return offset > 0 && offset < chunk - 1; });
    stopWhere([&](std::int64_t offset) { return offset == chunk - 1; });
    stops.push_back(1000000);  // no stop
    for (const std::int64_t minBlockErr : stops) {
      for (const bool lines : {false, true}) {
        RunParameters p = parameters;
        p.volume = static_cast<std::int64_t>(kBlocks) * informationPerBlock - 5;
        p.minBlockErr = minBlockErr;
        p.printErrorBlocks = lines;
        p.printProgress = lines;
        p.printblocks = 10;
        const PointRun reference = run(p, 1, 0);
        for (const int jobs : {2, 3}) {
          SCOPED_TRACE(testing::Message() << "chunk " << chunk << " minBlockErr " << minBlockErr
                                          << " lines " << lines << " jobs " << jobs);
          expectSame(run(p, jobs, chunk), reference);
        }
      }
    }
  }
  // The stop on the very last block of the run, which the volume ends as well.
  RunParameters p = parameters;
  p.minBlockErr = 9;
  p.volume = (erroneous[8] + 1) * informationPerBlock;
  const PointRun reference = run(p, 1, 0);
  EXPECT_EQ(reference.counts.transmittedBlocks, erroneous[8] + 1);
  for (const int chunk : {1, 4, 64}) {
    expectSame(run(p, 2, chunk), reference);
  }
}

// The chunk size the engine picks itself, on a point long enough for several chunks per thread.
TEST_P(SplitPointTest, AutomaticChunksOnALongerPoint) {
  RunParameters p = parameters;
  p.volume = 3000 * codec->branchCounts().nk * codec->blockLength();
  p.minBlockErr = 1000000;
  const PointRun reference = run(p, 1, 0);
  expectSame(run(p, 2, 0), reference);
}

// Later points of a run start their chunks where earlier points found them: the same counts and
// lines as on one engine, and no counting up to where an earlier point went (how much the first
// point counts depends on how the threads interleave).
TEST_P(SplitPointTest, LaterPointsReuseTheChunkStartsOfEarlierOnes) {
  RunParameters p = parameters;
  p.volume = 600 * codec->branchCounts().nk * codec->blockLength();
  p.minBlockErr = 1000000;
  const float ebN0 = GetParam().ebN0;
  const auto runPoints = [&](int jobs, std::vector<std::int64_t>& counted) {
    RecordingConsole console;
    StringTextOut report;
    RunContext context(p, console);
    prepare(context, jobs, 64);
    std::vector<double> bers;
    for (const float point : {ebN0, ebN0 + 1.0f, ebN0 - 0.5f}) {
      const std::int64_t before = context.countedBlocks;
      bers.push_back(simulatePoint(context, report, point, *codec, *channel));
      counted.push_back(context.countedBlocks - before);
    }
    return std::make_pair(bers, console.text() + report.text());
  };
  std::vector<std::int64_t> single;
  std::vector<std::int64_t> split;
  const auto reference = runPoints(1, single);
  const auto shared = runPoints(2, split);
  EXPECT_EQ(shared.first, reference.first);
  EXPECT_EQ(shared.second, reference.second);
  EXPECT_EQ(split[1], 0);
  EXPECT_EQ(split[2], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Setups, SplitPointTest,
    ::testing::Values(PointSetup{"fast", kShortCode, 1, 2, true, 2.5f},
                      PointSetup{"straightforward", kShortCode, 1, 2, false, 2.5f},
                      PointSetup{"soft_qam16", kRate23, 4, 16, false, 4.0f},
                      PointSetup{"soft_bpsk_lanes", kRate23, 1, 16, true, 2.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlocksInNextCallTest, StopsAtTheVolumeAndAtProgressLines) {
  RunParameters p;
  p.volume = 100;
  EXPECT_EQ(blocksInNextCall(p, 0, 0, 13, 64), 8);  // 8 * 13 = 104 >= 100
  EXPECT_EQ(blocksInNextCall(p, 7, 91, 13, 64), 1);
  EXPECT_EQ(blocksInNextCall(p, 8, 104, 13, 64), 0);
  EXPECT_EQ(blocksInNextCall(p, 0, 0, 13, 3), 3);
  p.printProgress = true;
  p.printblocks = 5;
  EXPECT_EQ(blocksInNextCall(p, 0, 0, 13, 64), 5);
  EXPECT_EQ(blocksInNextCall(p, 5, 65, 13, 64), 3);
}

}  // namespace
}  // namespace tsim
