// The 64-blocks-at-a-time loop against the block-by-block loop: same seeds, same codes, every
// count, line and statistic compared.
#include "driver/batched_blocks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "channel/qam_channel.h"
#include "codec/code_description.h"
#include "driver/point_simulation.h"
#include "support/run_folder.h"

namespace tsim {
namespace {

// True only when THRESHOLDSIM_TEST_SCALE is set to exactly "small"; unset or any other value keeps
// the full volumes.
bool smallScale() {
  const char* scale = std::getenv("THRESHOLDSIM_TEST_SCALE");
  return scale != nullptr && std::string(scale) == "small";
}

// Everything one run yields that the block-by-block and batched loops must match on, including the
// text written to the console and to the report.
struct PathRun {
  double ber = 0;
  PointResult point;
  std::int64_t totalBits = 0;
  DecoderStatistics statistics;
  std::string console;
  std::string report;
};

struct PathCase {
  const char* code;  // file under examples/codes, or inline text when it starts with "nk="
  float ebN0;
  std::int64_t volume;
  std::int64_t minBlockErr;
  int iterations;
  int printblocks;  // 0: no progress lines
};

// rfind with position 0 tests only the prefix, so inline code text is returned as it stands and
// anything else is read as a file name.
std::string codeText(const char* code) {
  if (std::string(code).rfind("nk=", 0) == 0) return code;
  return testing::readSourceFile(std::string("examples/codes/") + code);
}

// Builds a fresh context, codec and channel on every call, so two calls with the same seed start
// from the same generator state and differ only in `fast`. When progress lines are off,
// printblocks is still set to 1 so that it stays positive. The check on BatchedBlocks::applies
// makes sure the hard-decision QAM channel really sends the fast run down the batched loop.
PathRun runPoint(const PathCase& c, bool fast, std::int32_t seed) {
  RecordingConsole console;
  StringTextOut report;
  RunContext context(RunParameters{}, console);
  context.useFastPaths = fast;
  context.parameters.volume = c.volume;
  context.parameters.minBlockErr = c.minBlockErr;
  context.parameters.printErrorBlocks = true;
  context.parameters.printProgress = c.printblocks > 0;
  context.parameters.printblocks = c.printblocks > 0 ? c.printblocks : 1;
  const CodeFileResult read = parseCodeDescription(codeText(c.code));
  EXPECT_EQ(read.status, CodeFileStatus::ok) << c.code;
  MultiThresholdCodec codec(read.description, c.iterations);
  QamChannel channel;
  channel.setSoftDecisions(0);
  channel.setSeed(seed);
  EXPECT_EQ(BatchedBlocks::applies(channel, codec), true);
  PathRun run;
  run.ber = simulatePoint(context, report, c.ebN0, codec, channel);
  run.point = context.point;
  run.totalBits = context.totalInformationBits;
  run.statistics = codec.statistics();
  // The decoder results are written after the point, so comparing reports also compares the
  // printed statistics.
  codec.printResults(report);
  run.console = console.text();
  run.report = report.text();
  return run;
}

// The reference run goes first, on the block-by-block loop, and each run owns its objects. The
// label keeps only 20 characters of the code because inline code texts are long.
void expectSameRun(const PathCase& c, std::int32_t seed) {
  const PathRun reference = runPoint(c, false, seed);
  const PathRun fast = runPoint(c, true, seed);
  const std::string where = std::string(c.code).substr(0, 20) + " at " + std::to_string(c.ebN0) +
                            " dB, seed " + std::to_string(seed);
  EXPECT_EQ(fast.ber, reference.ber) << where;
  EXPECT_EQ(fast.point.channelBer, reference.point.channelBer) << where;
  EXPECT_EQ(fast.point.transmittedBlocks, reference.point.transmittedBlocks) << where;
  EXPECT_EQ(fast.point.transmittedBits, reference.point.transmittedBits) << where;
  EXPECT_EQ(fast.totalBits, reference.totalBits) << where;
  EXPECT_EQ(fast.statistics.errorCounts, reference.statistics.errorCounts) << where;
  EXPECT_EQ(fast.statistics.flipCounts, reference.statistics.flipCounts) << where;
  EXPECT_EQ(fast.statistics.goodFlipCounts, reference.statistics.goodFlipCounts) << where;
  EXPECT_EQ(fast.statistics.syndromeCounts, reference.statistics.syndromeCounts) << where;
  EXPECT_EQ(fast.statistics.decodedBitCount, reference.statistics.decodedBitCount) << where;
  EXPECT_EQ(fast.console, reference.console) << where;
  EXPECT_EQ(fast.report, reference.report) << where;
}

const char* const kTwoByTwo =
    "nk=2\n  nr=2\n  i=0 v=0 3 0 1 7\n  i=1 v=0 3 0 3 12\n  i=0 v=1 3 0 5 14\n  i=1 v=1 3 0 2 10\n";

TEST(BatchedBlocksTest, SameAsBlockByBlockOverCodesAndSignalToNoise) {
  // The small scale cuts each point to 20000 bits against 150000, which keeps the runs short.
  const std::int64_t volume = smallScale() ? 20000 : 150000;
  const PathCase cases[] = {
      {"r12_d5_ogr.txt", 0.0f, volume, 1000000, 3, 0},
      {"r12_d5_ogr.txt", 10.0f, volume, 1000000, 10, 0},
      {"r12_d9_spread.txt", 3.0f, volume, 1000000, 10, 0},
      {"r12_d9_spread.txt", 5.0f, volume, 1000000, 10, 0},
      {"r12_d11_et.txt", 4.0f, volume, 1000000, 8, 0},
      {"r23_d5_short.txt", 2.0f, volume, 1000000, 10, 0},
      {"r23_d7_spread.txt", 6.0f, volume, 1000000, 10, 0},
      {"r34_d5_short.txt", 7.0f, volume, 1000000, 5, 0},
      {"r34_d5_spread.txt", 8.0f, volume, 1000000, 10, 0},
      {kTwoByTwo, 4.0f, volume, 1000000, 6, 0},
      {"nk=4\n  nr=1\n  i=0 v=0 2 0 1\n  i=1 v=0 2 0 3\n  i=2 v=0 2 0 7\n  i=3 v=0 2 0 12\n", 9.0f,
       volume, 1000000, 4, 0},
  };
  // Every case uses the same seed, so the codes and signal-to-noise values are the only things
  // that vary.
  for (const PathCase& c : cases)
    expectSameRun(c, 4242);
}

TEST(BatchedBlocksTest, ErrorStopInsideABatchLeavesLaterBlocksOut) {
  // A noisy point stops after a few erroneous blocks, well inside the first batch.
  for (const std::int64_t minBlockErr : {1, 3, 20, 70}) {
    // Each limit from 1 to 70 ends the point inside a 64-block batch. Blocks the batch already
    // simulated past the stop must not reach the counts, the lines or the statistics.
    expectSameRun({"r12_d5_ogr.txt", 1.0f, 1000000, minBlockErr, 3, 0}, 99);
    expectSameRun({"r12_d9_spread.txt", 4.0f, 1000000, minBlockErr, 10, 0}, 5);
  }
}

TEST(BatchedBlocksTest, ProgressLinesAndVolumeStopsFallOnTheSameBlocks) {
  // Progress intervals below, at and above the 64-block batch size, so progress lines land both
  // inside batches and on batch edges.
  for (const int printblocks : {1, 3, 50, 64, 100}) {
    expectSameRun({"r12_d5_ogr.txt", 2.0f, 13 * 137, 1000000, 3, printblocks}, 17);
  }
  // Combines an error stop at 40 blocks with a progress line every 7 blocks on another code.
  expectSameRun({"r12_d7_et.txt", 5.0f, 149 * 65, 40, 10, 7}, 2);
}

}  // namespace
}  // namespace tsim
