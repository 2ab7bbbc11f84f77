// The batched engine (hard decisions) and the soft engine (soft values) against the
// straightforward engine: block by block on their own, from a block in the middle of a point, and
// through the one block loop with every count, line and statistic compared.
#include "driver/block_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "channel/psk_channel.h"
#include "channel/qam_channel.h"
#include "codec/code_description.h"
#include "codec/lane_decoder.h"
#include "codec/plain_schedule.h"
#include "driver/batched_engine.h"
#include "driver/codec_report.h"
#include "driver/fast_noise_engine.h"
#include "driver/point_simulation.h"
#include "driver/soft_bpsk_engine.h"
#include "driver/straightforward_engine.h"
#include "support/run_folder.h"
#include "support/test_scale.h"

namespace tsim {
namespace {

bool smallScale() {
  return testing::testScale() < 1.0;
}

struct PathRun {
  double ber = 0;
  PointCounts point;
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
  int printblocks;    // 0: no progress lines
  bool soft = false;  // soft values (MQ above 2) instead of hard decisions
  CodecSettings settings = {};
  bool psk = false;  // the PSK channel instead of QAM
  int bps = 1;       // bits per symbol
  // Settings the batched and soft engines take; without, the fast-noise engine runs.
  bool plainSchedule = true;
};

std::unique_ptr<Channel> makeChannel(bool psk, int bps) {
  std::unique_ptr<Channel> channel;
  if (psk) {
    channel = std::make_unique<PskChannel>();
  } else {
    channel = std::make_unique<QamChannel>();
  }
  EXPECT_TRUE(channel->setBitsPerSymbol(bps));
  return channel;
}

std::string codeText(const char* code) {
  if (std::string(code).rfind("nk=", 0) == 0) return code;
  return testing::readSourceFile(std::string("examples/codes/") + code);
}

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
  MultiThresholdCodec codec(read.description, c.iterations, c.settings);
  EXPECT_TRUE(codec.isValid()) << codec.invalidReason();
  std::unique_ptr<Channel> own = makeChannel(c.psk, c.bps);
  Channel& channel = *own;
  channel.setSoftDecisions(c.soft ? 1 : 0);
  channel.setSeed(seed);
  // Every schedule of these cases is decoded by the incremental decoder wherever the batched
  // and lane decoders do not take it (the fast-noise engine, the soft engine's blocks).
  EXPECT_TRUE(IncrementalDecoder::supports(codec));
  if (c.soft) {
    // Two QAM points have the two-point soft noise, every other constellation the symbol one.
    EXPECT_EQ(channel.makeSoftNoise() != nullptr, !c.psk && c.bps == 1);
    EXPECT_EQ(channel.makeSymbolSoftNoise() != nullptr, c.psk || c.bps > 1);
    EXPECT_EQ(hasPlainSchedule(codec), c.plainSchedule);
  } else {
    EXPECT_NE(channel.makeHardNoise(), nullptr);
    EXPECT_EQ(BitSlicedDecoder::supports(codec), c.plainSchedule);
  }
  PathRun run;
  run.ber = simulatePoint(context, report, c.ebN0, codec, channel);
  run.point = context.point;
  run.totalBits = context.totalInformationBits;
  run.statistics = context.point.statistics;
  writeDecoderResults(report, run.statistics, codec.iterationCount());
  run.console = console.text();
  run.report = report.text();
  return run;
}

void expectSameRun(const PathCase& c, std::int32_t seed) {
  const PathRun reference = runPoint(c, false, seed);
  const PathRun fast = runPoint(c, true, seed);
  const std::string where = std::string(c.code).substr(0, 20) + " at " + std::to_string(c.ebN0) +
                            " dB, seed " + std::to_string(seed) + (c.soft ? ", soft" : ", hard") +
                            (c.psk ? ", psk " : ", qam ") + std::to_string(1 << c.bps);
  EXPECT_EQ(fast.ber, reference.ber) << where;
  EXPECT_EQ(fast.point.channelBer(), reference.point.channelBer()) << where;
  EXPECT_EQ(fast.point.channelErrors, reference.point.channelErrors) << where;
  EXPECT_EQ(fast.point.decoderErrors, reference.point.decoderErrors) << where;
  EXPECT_EQ(fast.point.errorBlocks, reference.point.errorBlocks) << where;
  EXPECT_EQ(fast.point.transmittedBlocks, reference.point.transmittedBlocks) << where;
  EXPECT_EQ(fast.point.transmittedBits, reference.point.transmittedBits) << where;
  EXPECT_EQ(fast.totalBits, reference.totalBits) << where;
  EXPECT_EQ(fast.statistics, reference.statistics) << where;
  EXPECT_EQ(fast.console, reference.console) << where;
  EXPECT_EQ(fast.report, reference.report) << where;
}

const char* const kTwoByTwo =
    "nk=2\n  nr=2\n  i=0 v=0 3 0 1 7\n  i=1 v=0 3 0 3 12\n  i=0 v=1 3 0 5 14\n  i=1 v=1 3 0 2 10\n";

TEST(BlockLoop, BatchedSameAsStraightforwardOverCodesAndSignalToNoise) {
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
  for (const PathCase& c : cases)
    expectSameRun(c, 4242);
}

// Every QAM grid and PSK circle from far below to far above the working range: symbols cross
// branch ends (padded last symbols) and the fallbacks of both slicers come up.
TEST(BlockLoop, BatchedSameAsStraightforwardForQamAndPsk) {
  const std::int64_t volume = smallScale() ? 8000 : 40000;
  struct Constellation {
    bool psk;
    int bps;
  };
  const Constellation constellations[] = {{false, 2}, {false, 3}, {false, 4}, {false, 5},
                                          {false, 6}, {true, 1},  {true, 2},  {true, 3},
                                          {true, 4},  {true, 8}};
  const char* const codes[] = {"r12_d5_ogr.txt", "r23_d7_spread.txt", "r34_d5_short.txt",
                               kTwoByTwo};
  const float ebN0s[] = {-5.0f, 4.0f, 9.0f, 15.0f};
  int k = 0;
  for (const Constellation& m : constellations) {
    for (const float ebN0 : ebN0s) {
      PathCase c{codes[k % 4], ebN0, volume, 1000000, 6, 0};
      c.psk = m.psk;
      c.bps = m.bps;
      expectSameRun(c, 100 + k);
      ++k;
    }
  }
}

// Soft values on the larger constellations: the exact symbol soft values from the fast samples
// (SymbolSoftNoise on the soft engine), decoded in the lanes, or block by block by the incremental
// decoder where sums beyond 16 bits keep them out of the lanes.
TEST(BlockLoop, SoftEngineSameAsStraightforwardForSoftQamAndPsk) {
  const std::int64_t volume = smallScale() ? 4000 : 20000;
  CodecSettings methods;
  methods.syndromeWeightMethods = {1, 2, 0, 2, 3, 1};
  methods.weights = {2, 1, 3, 1, 0, 5};
  methods.thresholds = {6, 3, 0, -1, 2, 9};
  CodecSettings wide;
  wide.weights = {1, 3000, 1, 1, 2, 1};
  struct SoftCase {
    bool psk;
    int bps;
    const char* code;
    float ebN0;
  };
  const SoftCase cases[] = {
      {false, 2, "r12_d5_ogr.txt", 2.0f},
      {false, 4, "r23_d7_spread.txt", 8.0f},
      {false, 6, "r34_d5_short.txt", 15.0f},
      {true, 1, "r12_d9_spread.txt", 3.0f},
      {true, 3, kTwoByTwo, 7.0f},
      {true, 4, "r12_d5_ogr.txt", -5.0f},
  };
  int k = 0;
  for (const SoftCase& m : cases) {
    PathCase c{m.code, m.ebN0, volume, 1000000, 6, 0, true};
    if (k % 2 == 1) c.settings = methods;
    if (k % 3 == 2) c.settings = wide;
    c.psk = m.psk;
    c.bps = m.bps;
    expectSameRun(c, 300 + k);
    ++k;
  }
}

// Inner codes and several segments: the channel's fast noise (hard decisions and soft values on
// every constellation), decoded block by block by the incremental decoder (on the fast-noise
// engine for hard decisions, on the soft engine for soft values).
TEST(BlockLoop, FastNoiseEngineSameAsStraightforwardForInnerCodesAndSegments) {
  const std::int64_t volume = smallScale() ? 6000 : 40000;
  const auto settings = [](std::vector<int> cascadeTypes, int cascadeLength, int segments) {
    CodecSettings s;
    s.cascadeTypes = std::move(cascadeTypes);
    s.cascadeLength = cascadeLength;
    s.segmentCount = segments;
    return s;
  };
  CodecSettings weighted = settings({0, 2, 0, 2, 2, 0}, 64, 1);
  weighted.syndromeWeightMethods = {1, 2, 0, 2, 3, 1};
  weighted.weights = {2, 1, 3, 1, 0, 5};
  weighted.thresholds = {6, 3, 0, -1, 2, 9};
  struct Case {
    const char* code;
    float ebN0;
    bool soft;
    bool psk;
    int bps;
    CodecSettings settings;
  };
  const Case cases[] = {
      {"r12_d9_spread.txt", 3.5f, false, false, 1, settings({0, 0, 1, 0, 1, 1}, 16, 1)},
      {"r12_d5_ogr.txt", 5.0f, false, false, 1, settings({2, 0, 2, 0, 0, 2}, 32, 1)},
      {"r23_d5_short.txt", 4.0f, false, false, 1, settings({}, 0, 3)},
      {kTwoByTwo, 8.0f, false, false, 4, settings({1, 1, 0, 1, 0, 0}, 5, 1)},
      {"r12_d7_et.txt", 9.0f, false, true, 3, settings({0, 2, 2, 0, 2, 0}, 100, 2)},
      {"r12_d9_spread.txt", 3.0f, true, false, 1, weighted},
      {"r34_d5_short.txt", 6.0f, true, false, 1, settings({}, 0, 2)},
      {"r12_d5_ogr.txt", -5.0f, true, false, 1, settings({1, 0, 1, 0, 1, 0}, 2, 1)},
      {"r12_d7_et.txt", 4.0f, true, false, 1, settings({1, 2, 0, 2, 1, 0}, 13, 3)},
      {"r23_d5_short.txt", 3.0f, false, false, 1, settings({2, 1, 2, 0, 1, 2}, 100, 2)},
      {"r12_d5_ogr.txt", 8.0f, true, false, 4, settings({2, 0, 2, 0, 0, 2}, 32, 1)},
      {kTwoByTwo, 7.0f, true, true, 3, settings({}, 0, 2)},
  };
  int k = 0;
  for (const Case& m : cases) {
    PathCase c{m.code, m.ebN0, volume, 1000000, 6, 0, m.soft, m.settings, m.psk, m.bps, false};
    expectSameRun(c, 400 + k);
    ++k;
  }
  // The error stop and the progress lines fall on the same blocks.
  for (const std::int64_t minBlockErr : {1, 5}) {
    expectSameRun({"r12_d9_spread.txt", 2.5f, 1000000, minBlockErr, 6, 7, false,
                   settings({0, 1, 1, 0, 1, 0}, 8, 1), false, 1, false},
                  3);
  }
}

TEST(BlockLoop, ErrorStopInsideABatchLeavesLaterBlocksOut) {
  // A noisy point stops after a few erroneous blocks, well inside the first batch.
  for (const std::int64_t minBlockErr : {1, 3, 20, 70}) {
    expectSameRun({"r12_d5_ogr.txt", 1.0f, 1000000, minBlockErr, 3, 0}, 99);
    expectSameRun({"r12_d9_spread.txt", 4.0f, 1000000, minBlockErr, 10, 0}, 5);
  }
}

TEST(BlockLoop, ProgressLinesAndVolumeStopsFallOnTheSameBlocks) {
  for (const int printblocks : {1, 3, 50, 64, 100}) {
    expectSameRun({"r12_d5_ogr.txt", 2.0f, 13 * 137, 1000000, 3, printblocks}, 17);
  }
  expectSameRun({"r12_d7_et.txt", 5.0f, 149 * 65, 40, 10, 7}, 2);
}

TEST(BlockLoop, SoftEngineSameAsStraightforwardOverCodesAndSignalToNoise) {
  const std::int64_t volume = smallScale() ? 10000 : 60000;
  CodecSettings methods;
  methods.syndromeWeightMethods = {1, 2, 0, 2, 3, 1};
  methods.weights = {2, 1, 3, 1, 0, 5};
  methods.thresholds = {6, 3, 0, -1, 2, 9};
  CodecSettings fewerBranches;
  fewerBranches.checkBranchesUsed = {1, 2, 2, 1};
  fewerBranches.infoBranchesUsed = {2, 1, 2, 2};
  // Sums beyond 16 bits in one iteration: the engine decodes block by block instead of in lanes.
  CodecSettings wide;
  wide.weights = {1, 3000, 1, 1};
  wide.thresholds = {2, 1 << 20, 1, 0};
  // Limits beyond every sum, both ways, with sums that fit.
  CodecSettings farLimits;
  farLimits.syndromeWeightMethods = {2, 1, 0, 1};
  farLimits.weights = {1, -3, 40, 1};
  farLimits.thresholds = {-(1 << 24), 1 << 24, 200, 1};
  const PathCase cases[] = {
      {"r12_d5_ogr.txt", -5.0f, volume, 1000000, 3, 0, true},
      {"r12_d5_ogr.txt", 15.0f, volume, 1000000, 10, 0, true},
      {"r12_d9_spread.txt", 0.0f, volume, 1000000, 10, 0, true},
      {"r12_d9_spread.txt", 3.5f, volume, 1000000, 10, 0, true},
      {"r12_d11_et.txt", 4.0f, volume, 1000000, 8, 0, true, methods},
      {"r23_d5_short.txt", 2.0f, volume, 1000000, 10, 0, true},
      {"r34_d5_spread.txt", 6.0f, volume, 1000000, 10, 0, true, methods},
      {kTwoByTwo, 4.0f, volume, 1000000, 4, 0, true, fewerBranches},
      {"nk=4\n  nr=1\n  i=0 v=0 2 0 1\n  i=1 v=0 2 0 3\n  i=2 v=0 2 0 7\n  i=3 v=0 2 0 12\n", 9.0f,
       volume, 1000000, 4, 0, true},
      {"r12_d9_spread.txt", 2.0f, volume, 1000000, 4, 0, true, wide},
      {"r12_d5_ogr.txt", 1.0f, volume, 1000000, 4, 0, true, farLimits},
  };
  for (const PathCase& c : cases) {
    const CodeFileResult read = parseCodeDescription(codeText(c.code));
    const MultiThresholdCodec codec(read.description, c.iterations, c.settings);
    const bool inLanes = c.settings.weights != wide.weights;
    EXPECT_EQ(LaneDecoder::supports(codec, SoftBpskEngine::kLargestMagnitude), inLanes) << c.code;
    expectSameRun(c, 777);
  }
}

TEST(BlockLoop, SoftEngineStopsAndProgressLinesFallOnTheSameBlocks) {
  for (const std::int64_t minBlockErr : {1, 3, 20}) {
    expectSameRun({"r12_d9_spread.txt", 1.5f, 1000000, minBlockErr, 10, 0, true}, 5);
  }
  for (const int printblocks : {1, 3, 64}) {
    expectSameRun({"r12_d5_ogr.txt", 2.0f, 13 * 137, 1000000, 3, printblocks, true}, 17);
  }
}

// The largest bit volume the settings can hold: the loop's arithmetic stays in range and the
// point ends on its erroneous blocks, on either engine.
TEST(BlockLoop, LargestVolumeEndsOnTheErrorStop) {
  for (const bool fast : {false, true}) {
    RecordingConsole console;
    StringTextOut report;
    RunContext context(RunParameters{}, console);
    context.useFastPaths = fast;
    context.parameters.volume = std::numeric_limits<std::int64_t>::max();
    context.parameters.minBlockErr = 3;
    MultiThresholdCodec codec(parseCodeDescription(codeText("r12_d5_ogr.txt")).description, 3);
    QamChannel channel;
    channel.setSoftDecisions(0);
    simulatePoint(context, report, 0.0f, codec, channel);
    EXPECT_EQ(context.point.errorBlocks, 3) << (fast ? "batched" : "straightforward");
    EXPECT_LE(context.point.transmittedBlocks, 64) << (fast ? "batched" : "straightforward");
  }
}

// Two engines on the same point, driven directly in chunks of varying sizes.
class EnginePair {
 public:
  // The fast engine is the one makeBlockEngine takes: batched for hard decisions, the soft engine
  // for soft values (two points or the larger constellations' symbol soft noise, any schedule),
  // the fast-noise engine for hard decisions with inner codes or segments.
  EnginePair(const char* code, int iterations, float ebN0, bool soft = false, bool psk = false,
             int bps = 1, const CodecSettings& settings = {})
      : codec_(parseCodeDescription(codeText(code)).description, iterations, settings),
        straightOwn_(makeChannel(psk, bps)),
        fastOwn_(makeChannel(psk, bps)),
        straightChannel_(*straightOwn_),
        fastChannel_(*fastOwn_) {
    for (Channel* channel : {&straightChannel_, &fastChannel_}) {
      channel->setSoftDecisions(soft ? 1 : 0);
      channel->setSeed(31);
      configurePoint(ebN0, codec_, *channel);
    }
    straight_ = std::make_unique<StraightforwardEngine>(codec_, straightChannel_, 0);
    fast_ = makeBlockEngine(codec_, fastChannel_, 0, true);
    // Every schedule, inner codes and segments included, is the incremental decoder's.
    EXPECT_TRUE(IncrementalDecoder::supports(codec_));
    if (!soft && !BitSlicedDecoder::supports(codec_)) {
      const auto* engine = dynamic_cast<FastNoiseEngine*>(fast_.get());
      EXPECT_NE(engine, nullptr);
      EXPECT_TRUE(engine != nullptr && engine->decodesIncrementally());
    } else if (soft) {
      EXPECT_NE(dynamic_cast<SoftBpskEngine*>(fast_.get()), nullptr);
    } else {
      EXPECT_NE(dynamic_cast<BatchedEngine*>(fast_.get()), nullptr);
    }
  }

  // Simulates `n` blocks on both and expects the same counts and, for the first `counted`, the
  // same statistics.
  void expectSameChunk(int n, int counted, const std::string& where) {
    std::vector<BlockCounts> a(static_cast<std::size_t>(n));
    std::vector<BlockCounts> b(static_cast<std::size_t>(n));
    straight_->simulate(a);
    fast_->simulate(b);
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(a[k].channelErrors, b[k].channelErrors) << where << ", block " << k;
      EXPECT_EQ(a[k].decoderErrors, b[k].decoderErrors) << where << ", block " << k;
    }
    DecoderStatistics sa = codec_.makeStatistics();
    DecoderStatistics sb = codec_.makeStatistics();
    straight_->addStatistics(counted, sa);
    fast_->addStatistics(counted, sb);
    EXPECT_EQ(sa, sb) << where;
  }

  MultiThresholdCodec codec_;
  std::unique_ptr<Channel> straightOwn_;
  std::unique_ptr<Channel> fastOwn_;
  Channel& straightChannel_;
  Channel& fastChannel_;
  std::unique_ptr<StraightforwardEngine> straight_;
  std::unique_ptr<BlockEngine> fast_;
};

TEST(BlockEngines, AgreeBlockByBlockAndOnAnyFirstPartOfABatch) {
  for (const bool soft : {false, true}) {
    EnginePair pair("r12_d9_spread.txt", 10, 3.5f, soft);
    const int chunks[][2] = {{64, 64}, {1, 1}, {17, 5}, {64, 0}, {40, 39}, {3, 3}};
    for (const auto& chunk : chunks) {
      pair.expectSameChunk(chunk[0], chunk[1], "chunk of " + std::to_string(chunk[0]));
    }
    // Both stand at the same block with the same generator states.
    EXPECT_EQ(pair.straight_->position(), pair.fast_->position());
    EXPECT_EQ(pair.fast_->position().block, 64 + 1 + 17 + 64 + 40 + 3);
  }
}

// An engine placed at block k with the states the sequential run has there continues exactly as
// the sequential run does; both engines report and accept those states.
void expectResumedEngineContinues(bool soft, bool psk = false, int bps = 1,
                                  const CodecSettings& settings = {}) {
  EnginePair sequential("r23_d5_short.txt", 6, bps == 1 ? 2.5f : 2.5f + 2.0f * bps, soft, psk, bps,
                        settings);
  sequential.expectSameChunk(64, 64, "first batch");
  sequential.expectSameChunk(29, 29, "second batch");
  const BlockPosition at = sequential.straight_->position();
  ASSERT_EQ(at.block, 93);

  EnginePair resumed("r23_d5_short.txt", 6, bps == 1 ? 2.5f : 2.5f + 2.0f * bps, soft, psk, bps,
                     settings);
  resumed.straight_->seek(at);
  resumed.fast_->seek(at);
  EXPECT_EQ(resumed.fast_->position(), at);
  for (int n : {64, 10}) {
    std::vector<BlockCounts> expected(static_cast<std::size_t>(n));
    std::vector<BlockCounts> got(static_cast<std::size_t>(n));
    sequential.straight_->simulate(expected);
    resumed.fast_->simulate(got);
    DecoderStatistics want = sequential.codec_.makeStatistics();
    DecoderStatistics have = resumed.codec_.makeStatistics();
    sequential.straight_->addStatistics(n, want);
    resumed.fast_->addStatistics(n, have);
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(got[k].channelErrors, expected[k].channelErrors) << "block " << at.block + k;
      EXPECT_EQ(got[k].decoderErrors, expected[k].decoderErrors) << "block " << at.block + k;
    }
    EXPECT_EQ(have, want);
  }
  // The fast engine's own position after those blocks places the other engine right.
  EXPECT_EQ(resumed.fast_->position(), sequential.straight_->position());
  resumed.straight_->seek(resumed.fast_->position());
  resumed.expectSameChunk(64, 20, "resumed pair");
}

TEST(BlockEngines, StartedMidPointContinueTheSequentialRun) {
  expectResumedEngineContinues(false);
  expectResumedEngineContinues(true);
  // Several bits per symbol: the position counts two samples per symbol, not per bit.
  expectResumedEngineContinues(false, true, 3);
  expectResumedEngineContinues(false, false, 4);
  expectResumedEngineContinues(false, false, 5);
  expectResumedEngineContinues(true, false, 4);
  expectResumedEngineContinues(true, true, 3);
  // The fast-noise engine: an inner code, several segments.
  CodecSettings inner;
  inner.cascadeTypes = {0, 2, 1, 2, 0, 2};
  inner.cascadeLength = 24;
  CodecSettings segments;
  segments.segmentCount = 4;
  expectResumedEngineContinues(false, false, 1, inner);
  expectResumedEngineContinues(true, false, 1, inner);
  expectResumedEngineContinues(false, true, 2, segments);
  expectResumedEngineContinues(true, false, 1, segments);
}

// The loop continues a point on an engine started mid-point: the first blocks on one engine, the
// rest on an engine placed where the first stopped, give the counts, statistics and lines of the
// whole point on one engine. This is how a point's blocks can be split into chunks.
TEST(BlockLoop, ContinuesAPointOnAnEngineStartedMidPoint) {
  const CodeFileResult read = parseCodeDescription(codeText("r12_d7_et.txt"));
  MultiThresholdCodec codec(read.description, 8);
  const std::int64_t perBlock = codec.blockLength();
  struct Run {
    PointCounts counts;
    std::string console;
    std::string report;
  };
  // `firstBlocks` blocks on the straightforward engine, then the rest on `second` (fast or not),
  // or everything on the straightforward engine when firstBlocks is 0.
  const auto run = [&](std::int64_t firstBlocks, bool secondFast) {
    RecordingConsole console;
    StringTextOut report;
    RunContext context(RunParameters{}, console);
    context.parameters.minBlockErr = 25;
    context.parameters.printErrorBlocks = true;
    context.parameters.printProgress = true;
    context.parameters.printblocks = 40;
    QamChannel channel;
    channel.setSoftDecisions(0);
    channel.setSeed(808);
    configurePoint(4.5f, codec, channel);
    Run result;
    result.counts.statistics = codec.makeStatistics();
    StraightforwardEngine first(codec, channel, 0);
    const std::int64_t volume = 300 * perBlock;
    if (firstBlocks > 0) {
      context.parameters.volume = firstBlocks * perBlock;
      runBlocks(context, report, first, codec.branchCounts(), codec.blockLength(),
                codec.iterationCount(), result.counts);
    }
    context.parameters.volume = volume;
    QamChannel other;
    other.setSoftDecisions(0);
    other.setSeed(808);
    configurePoint(4.5f, codec, other);
    std::unique_ptr<BlockEngine> second = makeBlockEngine(codec, other, 0, secondFast);
    second->seek(first.position());
    runBlocks(context, report, *second, codec.branchCounts(), codec.blockLength(),
              codec.iterationCount(), result.counts);
    result.console = console.text();
    result.report = report.text();
    return result;
  };
  const Run whole = run(0, false);
  ASSERT_EQ(whole.counts.errorBlocks, 25);  // the point ends on its error stop
  ASSERT_GT(whole.counts.transmittedBlocks, 70);
  for (const std::int64_t split : {1, 37, 64, 70}) {
    for (const bool fast : {false, true}) {
      const Run parts = run(split, fast);
      const std::string where =
          "split at " + std::to_string(split) + (fast ? ", batched" : ", straightforward");
      EXPECT_EQ(parts.counts, whole.counts) << where;
      EXPECT_EQ(parts.console, whole.console) << where;
      EXPECT_EQ(parts.report, whole.report) << where;
    }
  }
}

// While every block of a point is erroneous, the loop asks for no block past the one that reaches
// the erroneous-block limit: the engine stands right after the last counted block.
TEST(BlockLoop, SimulatesNoBlockPastTheLastErroneousOneNeeded) {
  const CodeFileResult read = parseCodeDescription(codeText("r12_d7_et.txt"));
  MultiThresholdCodec codec(read.description, 8);
  for (const int limit : {1, 25, 64, 100}) {
    RecordingConsole console;
    StringTextOut report;
    RunContext context(RunParameters{}, console);
    context.parameters.minBlockErr = limit;
    context.parameters.volume = 1000 * static_cast<std::int64_t>(codec.blockLength());
    QamChannel channel;
    channel.setSoftDecisions(0);
    channel.setSeed(909);
    configurePoint(-3.0f, codec, channel);  // every block wrong
    PointCounts counts;
    counts.statistics = codec.makeStatistics();
    StraightforwardEngine engine(codec, channel, 0);
    runBlocks(context, report, engine, codec.branchCounts(), codec.blockLength(),
              codec.iterationCount(), counts);
    EXPECT_EQ(counts.errorBlocks, limit);
    EXPECT_EQ(counts.transmittedBlocks, limit);
    EXPECT_EQ(engine.position().block, limit) << "limit " << limit;
  }
}

// An engine that simulates its calls ahead (a split point) gets them whole even while every block
// is erroneous: a shorter call would end the split and finish the point on one thread.
TEST(BlockLoop, GivesAnEngineThatPlansItsCallsWholeCalls) {
  class PlanningEngine : public BlockEngine {
   public:
    int capacity() const override { return 64; }
    void seek(const BlockPosition& position) override { position_ = position; }
    BlockPosition position() const override { return position_; }
    void simulate(std::span<BlockCounts> blocks) override {
      calls.push_back(static_cast<int>(blocks.size()));
      for (BlockCounts& block : blocks)
        block = BlockCounts{3, 2};  // every block wrong
      position_.block += static_cast<std::int64_t>(blocks.size());
    }
    void addStatistics(int, DecoderStatistics&) override {}
    bool plansCalls() const override { return true; }
    std::vector<int> calls;

   private:
    BlockPosition position_;
  };
  RecordingConsole console;
  StringTextOut report;
  RunContext context(RunParameters{}, console);
  context.parameters.minBlockErr = 5;
  context.parameters.volume = 1000;
  PointCounts counts;
  PlanningEngine engine;
  runBlocks(context, report, engine, BranchCounts{1, 1}, 10, 1, counts);
  EXPECT_EQ(engine.calls, std::vector<int>{64});
  EXPECT_EQ(counts.transmittedBlocks, 5);
  EXPECT_EQ(counts.errorBlocks, 5);
}

}  // namespace
}  // namespace tsim
