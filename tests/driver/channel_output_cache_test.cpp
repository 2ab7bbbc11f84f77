// A point's channel output kept and decoded again: block by block against the straightforward
// engine, through whole points whose later decodings need more blocks than the first stored or
// more than the byte bound holds, and with a cache that held another point.
#include "driver/channel_output_cache.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "channel/psk_channel.h"
#include "channel/qam_channel.h"
#include "codec/code_description.h"
#include "codec/lane_decoder.h"
#include "driver/block_seeker.h"
#include "driver/cached_engine.h"
#include "driver/codec_report.h"
#include "driver/point_simulation.h"

namespace tsim {
namespace {

const char* const kShortCode = "nk=1\n  nr=1\n  i=0  v=0  4  0  1  4  6\n";  // L = 13
const char* const kTwoByTwo =
    "nk=2\n  nr=2\n  i=0 v=0 3 0 1 7\n  i=1 v=0 3 0 3 12\n  i=0 v=1 3 0 5 14\n  i=1 v=1 3 0 2 10\n";

// A channel and decoding configuration, named by the way the held blocks are decoded.
struct CacheSetup {
  const char* name;
  const char* code;
  int modulationType;  // 1: QAM, else PSK
  int bps;
  bool soft;
  bool fast;            // useFastPaths
  int segmentCount;     // 2: a schedule the bit-sliced and lane decoders do not take
  bool hardLanes;       // what the cache keeps for this channel
  int firstWeight = 1;  // 3000 puts the sums beyond the lanes: block by block
  int innerType = 0;    // 1 or 2: that inner code after every iteration, groups of 8
  // Where decodings with more iterations leave fewer blocks wrong than none at all (the longer
  // blocks of the inner codes need a better channel for that).
  float improvingEbN0 = 3.0f;
};

const CacheSetup kSetups[] = {
    {"hard_bit_sliced", kTwoByTwo, 1, 1, false, true, 1, true},
    {"hard_lanes_codec_decode", kShortCode, 1, 1, false, false, 1, true},
    {"hard_lanes_incremental", kTwoByTwo, 1, 1, false, true, 2, true},
    {"soft_lanes", kTwoByTwo, 1, 1, true, true, 1, false},
    {"soft_incremental", kTwoByTwo, 1, 1, true, true, 1, false, 3000},
    {"soft_codec_decode", kShortCode, 1, 1, true, false, 1, false},
    {"soft_qam16_lanes", kTwoByTwo, 1, 4, true, true, 1, false},
    {"hard_psk8_bit_sliced", kShortCode, 2, 3, false, true, 1, true},
    {"hard_hamming_incremental", kTwoByTwo, 1, 1, false, true, 1, true, 1, 2, 8.0f},
    {"soft_parity_incremental", kTwoByTwo, 1, 1, true, true, 1, false, 1, 1, 5.0f},
};

std::unique_ptr<MultiThresholdCodec> makeCodec(const char* code, int iterations,
                                               int segmentCount = 1, int firstWeight = 1,
                                               int innerType = 0) {
  CodecSettings settings;
  settings.segmentCount = segmentCount;
  settings.weights = {firstWeight};
  if (innerType != 0) {
    settings.cascadeLength = 8;
    settings.cascadeTypes.assign(static_cast<std::size_t>(iterations), innerType);
  }
  auto codec = std::make_unique<MultiThresholdCodec>(parseCodeDescription(code).description,
                                                     iterations, settings);
  EXPECT_TRUE(codec->isValid()) << codec->invalidReason();
  return codec;
}

std::unique_ptr<Channel> makeChannel(const CacheSetup& s, std::int32_t seed) {
  std::unique_ptr<Channel> channel;
  if (s.modulationType == 1) {
    channel = std::make_unique<QamChannel>();
  } else {
    channel = std::make_unique<PskChannel>();
  }
  EXPECT_TRUE(channel->setBitsPerSymbol(s.bps));
  channel->setSoftDecisions(s.soft ? 1 : 0);
  channel->setSeed(seed);
  return channel;
}

// One point as the tuning runs simulate it, with or without a cache.
struct PointRun {
  PointCounts counts;
  double ber = 0.0;
  std::string console;
  std::string report;
};

class CachedPointTest : public ::testing::TestWithParam<CacheSetup> {
 protected:
  CachedPointTest()
      : setup(GetParam()),
        codec(makeCodec(setup.code, 4, setup.segmentCount, setup.firstWeight, setup.innerType)),
        channel(makeChannel(setup, 606)) {}

  PointRun run(const RunParameters& parameters, float ebN0, ChannelOutputCache* cache) {
    RecordingConsole console;
    StringTextOut report;
    RunContext context(parameters, console);
    context.useFastPaths = setup.fast;
    PointRun result;
    result.ber = cache != nullptr ? simulatePoint(context, report, ebN0, *codec, *channel, *cache)
                                  : simulatePoint(context, report, ebN0, *codec, *channel);
    result.counts = context.point;
    writeDecoderResults(report, context.point.statistics, codec->iterationCount());
    result.console = console.text();
    result.report = report.text();
    return result;
  }

  void expectSame(const PointRun& cached, const PointRun& fresh, const std::string& where) {
    EXPECT_EQ(cached.counts, fresh.counts) << where;
    EXPECT_EQ(cached.ber, fresh.ber) << where;
    EXPECT_EQ(cached.console, fresh.console) << where;
    EXPECT_EQ(cached.report, fresh.report) << where;
  }

  // A point that ends on its erroneous blocks (minBlockErr), with error-block and progress lines
  // that cut the calls off the 64-block grid.
  static RunParameters errorStopParameters() {
    RunParameters p;
    p.volume = 1000000;
    p.minBlockErr = 12;
    p.printErrorBlocks = true;
    p.printProgress = true;
    p.printblocks = 50;
    return p;
  }

  CacheSetup setup;
  std::unique_ptr<MultiThresholdCodec> codec;
  std::unique_ptr<Channel> channel;
};

// The first decoding leaves many blocks wrong and stops early; the later ones decode better and
// need blocks past the ones held, which continue from where the first decoding's blocks end.
TEST_P(CachedPointTest, LaterDecodingsNeedingMoreBlocksContinueAfterTheHeldOnes) {
  const RunParameters p = errorStopParameters();
  ChannelOutputCache cache;
  EXPECT_EQ(cache.boundBytes(), kChannelOutputCacheBytes);
  std::int64_t held = 0;
  for (const int iterations : {0, 1, 4, 1, 4}) {
    codec->setIterationCount(iterations);
    const PointRun cached = run(p, setup.improvingEbN0, &cache);
    const PointRun fresh = run(p, setup.improvingEbN0, nullptr);
    const std::string where = std::string(setup.name) + ", " + std::to_string(iterations);
    expectSame(cached, fresh, where);
    EXPECT_EQ(cache.hardLanes(), setup.hardLanes) << where;
    EXPECT_GE(cache.blocks(), fresh.counts.transmittedBlocks) << where;
    EXPECT_GE(cache.blocks(), held) << where;
    held = cache.blocks();
    ASSERT_TRUE(cache.end().has_value()) << where;
    EXPECT_EQ(cache.end()->block, cache.blocks()) << where;
  }
  // The best decoding needed more than twice the blocks of the first one.
  codec->setIterationCount(0);
  const PointRun first = run(p, setup.improvingEbN0, nullptr);
  EXPECT_GT(held, 2 * first.counts.transmittedBlocks);
}

// Blocks past the bound are simulated anew, on every decoding, with the same counts.
TEST_P(CachedPointTest, BlocksPastATinyBoundAreSimulatedAgain) {
  RunParameters p = errorStopParameters();
  p.volume = static_cast<std::int64_t>(codec->branchCounts().nk) * codec->blockLength() * 300;
  p.minBlockErr = 1000000;
  p.printblocks = 16;  // calls of 16 blocks, so that some fit below the bound
  ChannelOutputCache cache(4000);
  for (const int iterations : {1, 4, 4, 2}) {
    codec->setIterationCount(iterations);
    const PointRun cached = run(p, 3.0f, &cache);
    const PointRun fresh = run(p, 3.0f, nullptr);
    const std::string where = std::string(setup.name) + ", " + std::to_string(iterations);
    expectSame(cached, fresh, where);
    EXPECT_GT(cache.blocks(), 0) << where;
    EXPECT_LE(cache.blocks(), cache.capacity()) << where;
    EXPECT_LT(cache.capacity(), fresh.counts.transmittedBlocks) << where;
    EXPECT_TRUE(cache.closed()) << where;
  }
}

// A cache that held another point's output (another Eb/N0, noise seed or code) is emptied, never
// read as this point's.
TEST_P(CachedPointTest, ACacheOfAnotherPointIsEmptiedFirst) {
  RunParameters p;
  p.volume = 13 * 4 * 100;
  ChannelOutputCache cache;
  run(p, 2.0f, &cache);
  const ChannelOutputKey before = cache.key();
  expectSame(run(p, 4.0f, &cache), run(p, 4.0f, nullptr), "Eb/N0");
  EXPECT_NE(cache.key(), before);
  EXPECT_EQ(std::bit_cast<float>(cache.key().ebN0), 4.0f);

  channel->setSeed(607);
  expectSame(run(p, 4.0f, &cache), run(p, 4.0f, nullptr), "seed");
  EXPECT_EQ(cache.key().seed, 607);

  codec = makeCodec(setup.code == kShortCode ? kTwoByTwo : kShortCode, 4);
  expectSame(run(p, 4.0f, &cache), run(p, 4.0f, nullptr), "code");
}

INSTANTIATE_TEST_SUITE_P(Setups, CachedPointTest, ::testing::ValuesIn(kSetups),
                         [](const ::testing::TestParamInfo<CacheSetup>& info) {
                           return std::string(info.param.name);
                         });

TEST(CachedEngine, RefusesACacheOfAnotherPoint) {
  auto codec = makeCodec(kShortCode, 3);
  QamChannel channel;
  channel.setSoftDecisions(0);
  configurePoint(2.0f, *codec, channel);
  ChannelOutputCache cache;
  EXPECT_THROW(CachedEngine(*codec, channel, 2.0f, cache, true), std::logic_error);
  cache.prepare(channelOutputKey(2.0f, *codec, channel, 0), 100);
  EXPECT_NO_THROW(CachedEngine(*codec, channel, 2.0f, cache, true));
  EXPECT_THROW(CachedEngine(*codec, channel, 2.5f, cache, true), std::logic_error);
  channel.setSoftDecisions(1);
  EXPECT_THROW(CachedEngine(*codec, channel, 2.0f, cache, true), std::logic_error);
  // A point at an Eb/N0 that is not a number is still the point the cache was prepared for.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  configurePoint(nan, *codec, channel);
  cache.prepare(channelOutputKey(nan, *codec, channel, 0), 100);
  EXPECT_NO_THROW(CachedEngine(*codec, channel, nan, cache, true));
}

// Cached engines against the straightforward engine, driven directly in calls of varying sizes
// off the 64-block grid, with the statistics of first parts of calls.
class EngineAgainstReference {
 public:
  explicit EngineAgainstReference(const CacheSetup& s)
      : setup_(s), codec_(makeCodec(s.code, 6, s.segmentCount, s.firstWeight, s.innerType)) {
    referenceChannel_ = makeChannel(s, 77);
    configurePoint(3.5f, *codec_, *referenceChannel_);
    reference_ = makeBlockEngine(*codec_, *referenceChannel_, 0, false);
  }

  // A new cached engine at the point's start, as the next decoding of a tuning run makes it.
  std::unique_ptr<CachedEngine> cachedEngine() {
    channel_ = makeChannel(setup_, 77);
    configurePoint(3.5f, *codec_, *channel_);
    cache_.prepare(channelOutputKey(3.5f, *codec_, *channel_, 0), 1000);
    return std::make_unique<CachedEngine>(*codec_, *channel_, 3.5f, cache_, setup_.fast);
  }

  void restartReference() { reference_->seek(cache_.start()); }

  // `n` blocks on both; the statistics of the first `counted`.
  void expectSameCall(BlockEngine& engine, int n, int counted, const std::string& where) {
    std::vector<BlockCounts> want(static_cast<std::size_t>(n));
    std::vector<BlockCounts> got(static_cast<std::size_t>(n));
    reference_->simulate(want);
    engine.simulate(got);
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(got[k].channelErrors, want[k].channelErrors) << where << ", block " << k;
      EXPECT_EQ(got[k].decoderErrors, want[k].decoderErrors) << where << ", block " << k;
    }
    DecoderStatistics a = codec_->makeStatistics();
    DecoderStatistics b = codec_->makeStatistics();
    reference_->addStatistics(counted, a);
    engine.addStatistics(counted, b);
    EXPECT_EQ(b, a) << where;
  }

  BlockEngine& reference() { return *reference_; }
  ChannelOutputCache& cache() { return cache_; }
  MultiThresholdCodec& codec() { return *codec_; }

 private:
  CacheSetup setup_;
  std::unique_ptr<MultiThresholdCodec> codec_;
  ChannelOutputCache cache_;
  std::unique_ptr<Channel> referenceChannel_;
  std::unique_ptr<Channel> channel_;
  std::unique_ptr<BlockEngine> reference_;
};

class CachedEngineTest : public ::testing::TestWithParam<CacheSetup> {};

TEST_P(CachedEngineTest, AgreesBlockByBlockWhetherHeldStoredOrPastTheCache) {
  EngineAgainstReference pair(GetParam());
  const std::string name = GetParam().name;
  if (GetParam().soft && GetParam().fast) {
    // Which of the two ways the held soft blocks take.
    EXPECT_EQ(LaneDecoder::supports(pair.codec(), 15), name.find("lanes") != std::string::npos);
  }
  {
    // Fills the cache: 17 + 64 + 5 = 86 blocks.
    std::unique_ptr<CachedEngine> first = pair.cachedEngine();
    pair.expectSameCall(*first, 17, 17, name + " fill 17");
    pair.expectSameCall(*first, 64, 30, name + " fill 64");
    pair.expectSameCall(*first, 5, 0, name + " fill 5");
    EXPECT_EQ(pair.cache().blocks(), 86);
    EXPECT_EQ(first->position(), pair.reference().position());
    first->finishPoint();
    ASSERT_TRUE(pair.cache().end().has_value());
    EXPECT_EQ(*pair.cache().end(), pair.reference().position());
  }
  {
    // Held blocks, a call across the cache's end, blocks past it (stored again).
    pair.restartReference();
    pair.codec().thresholds()[1] += 1;  // another candidate
    std::unique_ptr<CachedEngine> second = pair.cachedEngine();
    pair.expectSameCall(*second, 40, 40, name + " held 40");
    pair.expectSameCall(*second, 40, 7, name + " held 40, first 7");
    pair.expectSameCall(*second, 40, 25, name + " across the end");
    EXPECT_EQ(pair.cache().blocks(), 120);
    pair.expectSameCall(*second, 64, 64, name + " past the end");
    EXPECT_EQ(pair.cache().blocks(), 184);
    EXPECT_EQ(second->position(), pair.reference().position());
    // No finishPoint: the next engine finds where the blocks continue from the point's start.
  }
  {
    pair.restartReference();
    std::unique_ptr<CachedEngine> third = pair.cachedEngine();
    EXPECT_FALSE(pair.cache().end().has_value());
    for (int k = 0; k < 3; ++k)
      pair.expectSameCall(*third, 64, 64 - k, name + " again");
    pair.expectSameCall(*third, 9, 9, name + " past the found end");
    EXPECT_EQ(pair.cache().blocks(), 201);
  }
  {
    // An engine placed in the middle of the held blocks, and one placed past them.
    BlockSeeker seeker(blockDraws(pair.cache().key().nk, pair.cache().key().nr,
                                  pair.cache().key().length, GetParam().bps));
    for (const std::int64_t block : {50, 230}) {
      const BlockPosition at = seeker.seek(pair.cache().start(), block);
      pair.reference().seek(at);
      std::unique_ptr<CachedEngine> placed = pair.cachedEngine();
      placed->seek(at);
      EXPECT_EQ(placed->position(), at);
      pair.expectSameCall(*placed, 64, 33, name + " placed at " + std::to_string(block));
      EXPECT_EQ(placed->position(), pair.reference().position());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Setups, CachedEngineTest, ::testing::ValuesIn(kSetups),
                         [](const ::testing::TestParamInfo<CacheSetup>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tsim
