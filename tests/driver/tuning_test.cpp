#include "driver/tuning.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channel/qam_channel.h"
#include "codec/code_description.h"

namespace tsim {
namespace {

using Pair = std::pair<int, int>;

// Replaces the point simulation: records the pair of one iteration at every call and sets the
// errors after every iteration to a chosen function of that pair.
class TuningFixture : public ::testing::Test {
 protected:
  TuningFixture() : context(RunParameters{}, console) {
    const CodeFileResult read = parseCodeDescription("nk=1\n  nr=1\n  i=0  v=0  4  0  1  4  6\n");
    codec = std::make_unique<MultiThresholdCodec>(read.description, 3);
    context.point.statistics = codec->makeStatistics();
  }

  TuningTarget target(int watched, std::function<long long(int, int)> errors) {
    return TuningTarget{context, report, *codec, 3.2f, [this, watched, errors] {
                          const int w = codec->weights()[watched];
                          const int t = codec->thresholds()[watched];
                          pairs.emplace_back(w, t);
                          auto& counts = context.point.statistics.errorCounts;
                          for (auto& count : counts)
                            count = errors(w, t);
                          return 0.001 * static_cast<double>(errors(w, t));
                        }};
  }

  RecordingConsole console;
  StringTextOut report;
  RunContext context;
  std::unique_ptr<MultiThresholdCodec> codec;
  std::vector<Pair> pairs;
};

std::vector<Pair> window(int w0, int t0, int reach) {
  std::vector<Pair> result;
  for (int w = std::max(0, w0 - reach); w <= w0 + reach; ++w) {
    for (int t = t0 - reach; t <= t0 + reach; ++t)
      result.emplace_back(w, t);
  }
  return result;
}

TEST_F(TuningFixture, FirstPassCoversTheGridAroundTheStartWithoutNegativeWeights) {
  // Every other pair is worse than the start, so nothing is accepted.
  TuningTarget t = target(1, [](int w, int th) { return (w == 1 && th == 1) ? 10 : 11; });
  searchWeightThreshold(t, 1);  // iteration 1 starts at weight 1, threshold 1
  std::vector<Pair> expected{{1, 1}};
  for (const Pair& p : window(1, 1, 2)) {
    if (p != Pair{1, 1}) expected.push_back(p);
  }
  expected.emplace_back(1, 1);  // the closing simulation with the pair kept
  EXPECT_EQ(pairs, expected);
  EXPECT_EQ(pairs.size(), 1u + 19u + 1u);
  EXPECT_EQ(codec->iterationCount(), 2);
  EXPECT_EQ(console.text(), "");
}

TEST_F(TuningFixture, WindowFromThresholdZeroReachesNegativeThresholds) {
  TuningTarget t = target(2, [](int, int) { return 10; });
  searchWeightThreshold(t, 2);  // iteration 2 starts at weight 1, threshold 0
  EXPECT_EQ(pairs[1], (Pair{0, -2}));
  EXPECT_EQ(pairs[2], (Pair{0, -1}));
  EXPECT_EQ(pairs.size(), 21u);
}

TEST_F(TuningFixture, ImprovementStartsAnotherPassThatSkipsTriedPairs) {
  TuningTarget t = target(0, [](int w, int th) {
    if (w == 2 && th == 3) return 5;
    return (w == 1 && th == 2) ? 10 : 11;
  });
  searchWeightThreshold(t, 0);  // iteration 0 starts at (1, 2)
  // First pass: 19 new pairs; second pass around (2, 3): only the 9 pairs outside the first grid.
  EXPECT_EQ(pairs.size(), 1u + 19u + 9u + 1u);
  for (std::size_t k = 20; k < 29; ++k) {
    EXPECT_TRUE(pairs[k].first == 4 || pairs[k].second == 5) << k;
  }
  EXPECT_EQ(codec->weights()[0], 2);
  EXPECT_EQ(codec->thresholds()[0], 3);
  EXPECT_EQ(console.text(), "weigth  2 | threshold  3 | BER 5.00e-03\n");
}

TEST_F(TuningFixture, EqualMetricPrefersSmallerSquareSumAndKeepsTheEarlierOnEqualSums) {
  // (0, 2) and (2, 0) tie on the metric and on w^2 + t^2: the first found stays.
  TuningTarget t =
      target(0, [](int w, int th) { return ((w == 0 && th == 2) || (w == 2 && th == 0)) ? 3 : 5; });
  searchWeightThreshold(t, 0);
  EXPECT_EQ(codec->weights()[0], 0);
  EXPECT_EQ(codec->thresholds()[0], 2);

  // A tie on the metric alone moves to the smaller pair but starts no new pass.
  pairs.clear();
  codec->weights()[1] = 1;
  codec->thresholds()[1] = 2;
  TuningTarget flat = target(1, [](int, int) { return 7; });
  searchWeightThreshold(flat, 1);
  EXPECT_EQ(codec->weights()[1], 0);
  EXPECT_EQ(codec->thresholds()[1], 0);
  EXPECT_EQ(pairs.size(), 21u);
}

TEST_F(TuningFixture, NeighbourhoodWindowMovesUpWithEachWeight) {
  TuningTarget t = target(0, [](int w, int th) { return (w == 1 && th == 2) ? 10 : 11; });
  tuneNeighbourhood(t, 0, 1);  // iteration 0 starts at (1, 2)
  const std::vector<Pair> expected{{1, 2}, {0, 1}, {0, 2}, {0, 3}, {1, 2},
                                   {1, 3}, {1, 4}, {2, 3}, {2, 4}, {2, 5}};
  EXPECT_EQ(pairs, expected);
  EXPECT_EQ(codec->weights()[0], 1);
  EXPECT_EQ(codec->thresholds()[0], 2);
}

TEST_F(TuningFixture, NeighbourhoodFromWeightZeroTriesWeightsZeroAndOne) {
  codec->weights()[0] = 0;
  TuningTarget t = target(0, [](int w, int th) { return (w == 0 && th == 2) ? 10 : 11; });
  tuneNeighbourhood(t, 0, 1);
  const std::vector<Pair> expected{{0, 2}, {0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {1, 4}};
  EXPECT_EQ(pairs, expected);
}

TEST_F(TuningFixture, EmptyRanges) {
  TuningTarget t = target(0, [](int, int) { return 10; });
  tuneIterations(t, 2, 2);
  EXPECT_EQ(pairs.size(), 1u);
  EXPECT_EQ(console.text(),
            "EbN0 is   3.20    Channel BER is 0.00e+00   Decoder BER is 1.00e-02\n");
  pairs.clear();
  console = RecordingConsole{};
  tuneNeighbourhood(t, 2, 1);
  EXPECT_EQ(pairs.size(), 1u);
  EXPECT_EQ(console.text(),
            "EbN0 is   3.20    Channel BER is 0.00e+00   Decoder BER is 1.00e-02\n"
            "Decoder BER is 1.00e-02\n");
}

TEST_F(TuningFixture, MetricWithoutGoodFlipsIsBestWhenNoErrorIsLeftAndWorstOtherwise) {
  codec->tuningMetricFlags()[0] = 1;
  DecoderStatistics& s = context.point.statistics;
  s.errorCounts[1] = 10;
  s.flipCounts[1] = 3;
  s.goodFlipCounts[1] = 0;
  EXPECT_EQ(tuningMetric(*codec, s, 0), std::numeric_limits<std::int64_t>::max());
  s.errorCounts[1] = 0;  // nothing left to correct: no inversion needed
  s.flipCounts[1] = 0;
  EXPECT_EQ(tuningMetric(*codec, s, 0), 0);
  s.errorCounts[1] = 10;
  s.flipCounts[1] = 3;
  s.goodFlipCounts[1] = 4;
  EXPECT_EQ(tuningMetric(*codec, s, 0), 7);  // 10 / 4 * 3 = 7.5, truncated
  codec->tuningMetricFlags()[0] = 0;
  EXPECT_EQ(tuningMetric(*codec, s, 0), 10);
}

// With the metric flag set, a candidate that leaves no error (and so inverts nothing good) wins
// over one that leaves errors behind.
TEST_F(TuningFixture, SearchKeepsACandidateThatLeavesNoError) {
  codec->tuningMetricFlags()[1] = 1;
  TuningTarget t{context, report, *codec, 3.2f, [this] {
                   const int w = codec->weights()[1];
                   const int th = codec->thresholds()[1];
                   DecoderStatistics& s = context.point.statistics;
                   s.reset();
                   const bool clean = w == 2 && th == 2;
                   s.errorCounts[2] = clean ? 0 : 5;
                   s.flipCounts[2] = clean ? 0 : 5;
                   s.goodFlipCounts[2] = clean ? 0 : 1;
                   return clean ? 0.0 : 0.01;
                 }};
  searchWeightThreshold(t, 1);
  EXPECT_EQ(codec->weights()[1], 2);
  EXPECT_EQ(codec->thresholds()[1], 2);
}

// Whole tuning runs on simulated points: with the point's channel output kept for the later
// candidates, every console line, the report, the pairs found and the last point are those of
// simulating every candidate anew.
struct CachedTuningCase {
  const char* name;
  int runMode;  // 1, 2, or 3 (both searches, as the program runs them)
  bool soft;
  int bps;
  bool fast;               // useFastPaths
  int printblocks;         // 0: no progress lines
  double precision;        // 0: no precision rule; else candidates stop on their own errors
  std::size_t cacheBytes;  // the bound of the kept output
};

struct TuningRun {
  std::string console;
  std::string report;
  std::vector<int> weights;
  std::vector<int> thresholds;
  PointCounts point;
  std::int64_t totalBits = 0;
};

TuningRun runTuning(const CachedTuningCase& c, std::size_t cacheBytes) {
  RecordingConsole console;
  StringTextOut report;
  RunContext context(RunParameters{}, console);
  RunParameters& p = context.parameters;
  p.runMode = c.runMode;
  p.volume = 13 * (c.precision > 0 ? 400 : 150);
  p.printProgress = c.printblocks > 0;
  p.printblocks = c.printblocks > 0 ? c.printblocks : 1;
  if (c.precision > 0) context.results.precision = c.precision;
  context.useFastPaths = c.fast;
  context.channelOutputCacheBytes = cacheBytes;
  MultiThresholdCodec codec(
      parseCodeDescription("nk=1\n  nr=1\n  i=0  v=0  4  0  1  4  6\n").description, 3);
  QamChannel channel;
  EXPECT_TRUE(channel.setBitsPerSymbol(c.bps));
  channel.setSoftDecisions(c.soft ? 1 : 0);
  channel.setSeed(99);
  const float ebN0 = 2.5f;
  if (c.runMode != 2) tuneIterations(context, report, ebN0, codec, channel, 0, 0);
  if (c.runMode != 1) tuneNeighbourhood(context, report, ebN0, codec, channel, 0, 0);
  TuningRun run;
  run.console = console.text();
  run.report = report.text();
  run.weights = codec.weights();
  run.thresholds = codec.thresholds();
  run.point = context.point;
  run.totalBits = context.totalInformationBits;
  return run;
}

class CachedTuningTest : public ::testing::TestWithParam<CachedTuningCase> {};

TEST_P(CachedTuningTest, SameRunAsSimulatingEveryCandidateAnew) {
  const CachedTuningCase& c = GetParam();
  const TuningRun fresh = runTuning(c, 0);
  const TuningRun cached = runTuning(c, c.cacheBytes);
  EXPECT_EQ(cached.console, fresh.console);
  EXPECT_EQ(cached.report, fresh.report);
  EXPECT_EQ(cached.weights, fresh.weights);
  EXPECT_EQ(cached.thresholds, fresh.thresholds);
  EXPECT_EQ(cached.point, fresh.point);
  EXPECT_EQ(cached.totalBits, fresh.totalBits);
  // The grid search took better pairs, so the candidates decoded differently.
  if (c.runMode != 2) {
    EXPECT_NE(fresh.console.find("weigth"), std::string::npos);
  }
}

constexpr std::size_t kBound = kChannelOutputCacheBytes;

INSTANTIATE_TEST_SUITE_P(
    Runs, CachedTuningTest,
    ::testing::Values(
        CachedTuningCase{"mode1_hard", 1, false, 1, true, 0, 0, kBound},
        CachedTuningCase{"mode2_hard", 2, false, 1, true, 0, 0, kBound},
        CachedTuningCase{"mode3_hard", 3, false, 1, true, 0, 0, kBound},
        CachedTuningCase{"mode1_soft", 1, true, 1, true, 0, 0, kBound},
        CachedTuningCase{"mode2_soft", 2, true, 1, true, 0, 0, kBound},
        CachedTuningCase{"mode3_soft", 3, true, 1, true, 0, 0, kBound},
        CachedTuningCase{"mode3_hard_straightforward", 3, false, 1, false, 0, 0, kBound},
        CachedTuningCase{"mode3_soft_straightforward", 3, true, 1, false, 0, 0, kBound},
        CachedTuningCase{"mode3_soft_qam16", 3, true, 4, true, 0, 0, kBound},
        CachedTuningCase{"mode3_hard_progress_lines", 3, false, 1, true, 50, 0, kBound},
        CachedTuningCase{"mode3_soft_progress_lines", 3, true, 1, true, 50, 0, kBound},
        CachedTuningCase{"mode3_hard_precision", 3, false, 1, true, 0, 0.4, kBound},
        CachedTuningCase{"mode3_soft_precision", 3, true, 1, true, 0, 0.4, kBound},
        CachedTuningCase{"mode3_hard_tiny_bound", 3, false, 1, true, 16, 0, 2000},
        CachedTuningCase{"mode3_soft_tiny_bound", 3, true, 1, true, 16, 0, 2000}),
    [](const ::testing::TestParamInfo<CachedTuningCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace tsim
