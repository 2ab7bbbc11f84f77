#include "driver/point_simulation.h"

#include "driver/cached_engine.h"
#include "driver/channel_setup.h"
#include "driver/point_status.h"
#include "driver/split_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace tsim {

float esN0ForEbN0(float ebN0, int bitsPerSymbol, float rate) {
  const long double product = static_cast<long double>(bitsPerSymbol) * rate;
  return static_cast<float>(static_cast<long double>(ebN0) + 10.0L * std::log10(product));
}

void runBlocks(RunContext& context, TextOut& report, BlockEngine& engine, const BranchCounts& shape,
               int blockLength, int iterations, PointCounts& counts) {
  const RunParameters& p = context.parameters;
  const std::int64_t informationPerBlock = static_cast<std::int64_t>(shape.nk) * blockLength;
  const std::int64_t channelPerBlock = static_cast<std::int64_t>(shape.nk + shape.nr) * blockLength;
  std::vector<BlockCounts> batch(static_cast<std::size_t>(engine.capacity()));

  PointStopRules stopRules(context.results, context.clock, informationPerBlock, counts.blockErrors);
  while (counts.errorBlocks < erroneousBlockLimit(p) && counts.transmittedBits < p.volume &&
         !stopRules.reason()) {
    // As many blocks as fit before the bit volume is reached and before the next progress line
    // (the rule a split point's chunks follow too).
    // While every block so far was erroneous, the point may end after as few blocks as it still
    // needs erroneous ones, so no more are simulated in one call: blocks past the stop would be
    // simulated for nothing (a point whose decoder corrects little ends after a few blocks). Once a
    // block came out right the calls take the whole capacity, so a point with rare errors is not
    // cut into small calls. The blocks and their order are the same whatever the calls' sizes.
    // An engine that simulates its calls ahead (a split point) gets them whole: its runners have
    // already taken the blocks, and a shorter call would end the split.
    std::int64_t wanted = engine.capacity();
    if (!engine.plansCalls() && counts.errorBlocks == counts.transmittedBlocks) {
      wanted =
          std::min(wanted, std::max<std::int64_t>(erroneousBlockLimit(p) - counts.errorBlocks, 1));
    }
    const int n = static_cast<int>(blocksInNextCall(
        p, counts.transmittedBlocks, counts.transmittedBits, informationPerBlock, wanted));
    const std::int64_t watchedBefore = counts.transmittedBlocks / kBlocksPerWatch;
    const std::span<BlockCounts> blocks(batch.data(), static_cast<std::size_t>(n));
    engine.simulate(blocks);

    // The block that reaches the erroneous-block limit, or after which an added stop rule ends the
    // point, ends it; the blocks after it count nowhere.
    int counted = n;
    std::int64_t errorBlocks = counts.errorBlocks;
    for (int k = 0; k < n; ++k) {
      if (blocks[k].erroneous()) ++errorBlocks;
      const bool stopRuleEnds = stopRules.afterBlock(blocks[k].decoderErrors);
      if (errorBlocks >= erroneousBlockLimit(p) || stopRuleEnds) {
        counted = k + 1;
        break;
      }
    }
    engine.addStatistics(counted, counts.statistics);

    for (int k = 0; k < counted; ++k) {
      counts.channelErrors += blocks[k].channelErrors;
      counts.channelBits += channelPerBlock;
      counts.decoderErrors += blocks[k].decoderErrors;
      counts.transmittedBits += informationPerBlock;
      if (blocks[k].erroneous()) {
        ++counts.errorBlocks;
        if (p.printErrorBlocks) writeErrorBlockLine(context.console, counts);
      }
      // Only the batch's last block can end a progress interval, and its statistics are in.
      const std::int64_t blockIndex = counts.transmittedBlocks;
      if (p.printProgress && (blockIndex + 1) % p.printblocks == 0) {
        writeProgressLines(context.console, report, blockIndex, counts, iterations);
      }
      ++counts.transmittedBlocks;
    }
    if (context.watcher != nullptr && counts.transmittedBlocks / kBlocksPerWatch != watchedBefore) {
      context.watcher->blocksDone(counts);
    }
  }
  counts.blockErrors = stopRules.sums();
  counts.stop = stopRules.reason().value_or(
      counts.errorBlocks >= erroneousBlockLimit(p) ? StopReason::errorBlocks : StopReason::volume);
  counts.elapsedSeconds = stopRules.elapsedSeconds();
}

void configurePoint(float ebN0, const MultiThresholdCodec& codec, Channel& channel) {
  const float codeRate = static_cast<float>(codec.effectiveRate());
  channel.setEsN0(esN0ForEbN0(ebN0, channel.bitsPerSymbol(), codeRate));
  channel.configure(0);
}

namespace {

// The point's blocks on context.jobs threads, each with its own codec, channel and engine set
// up as the point's own, and on the runners of other processes if any; `engine` stands at the
// point's start.
void runSplitBlocks(RunContext& context, TextOut& report, float ebN0, MultiThresholdCodec& codec,
                    const Channel& channel, BlockEngine& engine, PointCounts& counts) {
  const BranchCounts shape = codec.branchCounts();
  const int length = codec.blockLength();
  const BlockDraws draws = blockDraws(shape.nk, shape.nr, length, channel.bitsPerSymbol());
  std::vector<std::unique_ptr<ChunkRunner>> runners;
  for (int k = 0; k < context.jobs; ++k) {
    std::unique_ptr<MultiThresholdCodec> own = codec.clone();
    std::unique_ptr<Channel> ownChannel =
        createConfiguredChannel(context.parameters, context.channelSeed);
    configurePoint(ebN0, *own, *ownChannel);
    std::unique_ptr<BlockEngine> ownEngine =
        makeBlockEngine(*own, *ownChannel, 0, context.useFastPaths);
    runners.push_back(std::make_unique<LocalChunkRunner>(std::move(own), std::move(ownChannel),
                                                         std::move(ownEngine), draws));
  }
  if (context.remote != nullptr) context.remote->addRunners(context, ebN0, codec, runners);
  SplitEngine::Plan plan;
  plan.parameters = context.parameters;
  plan.informationPerBlock = static_cast<std::int64_t>(shape.nk) * length;
  // The point's blocks up to its volume (progress lines cut calls, not the point).
  RunParameters whole = context.parameters;
  whole.printProgress = false;
  const std::int64_t blocks = blocksInNextCall(whole, 0, 0, plan.informationPerBlock,
                                               std::numeric_limits<std::int64_t>::max());
  plan.chunkBlocks = context.chunkBlocks > 0
                         ? context.chunkBlocks
                         : SplitEngine::chunkBlocksFor(blocks, plan.informationPerBlock,
                                                       static_cast<int>(runners.size()));
  const BlockPosition start = engine.position();
  if (start.block == 0) {
    context.positions.begin(start, draws);
    plan.book = &context.positions;
  }
  SplitEngine split(std::move(runners), engine, plan, counts.statistics);
  runBlocks(context, report, split, shape, length, codec.iterationCount(), counts);
  context.countedBlocks += split.countedBlocks();
}

}  // namespace

namespace {

bool splitsPoints(const RunContext& context) {
  return context.jobs > 1 || (context.remote != nullptr && context.remote->count() > 0);
}

// The most blocks a point simulates: those that reach its bit volume.
std::int64_t volumeBlocks(const RunParameters& parameters, const MultiThresholdCodec& codec) {
  RunParameters whole = parameters;
  whole.printProgress = false;
  const std::int64_t informationPerBlock =
      static_cast<std::int64_t>(codec.branchCounts().nk) * codec.blockLength();
  return blocksInNextCall(whole, 0, 0, informationPerBlock,
                          std::numeric_limits<std::int64_t>::max());
}

// The point on `engine` (standing at its start), split or not, with the watcher told.
double runPoint(RunContext& context, TextOut& report, float ebN0, MultiThresholdCodec& codec,
                Channel& channel, BlockEngine& engine) {
  PointCounts& counts = context.point;
  counts = PointCounts{};
  counts.statistics = codec.makeStatistics();
  const RunParameters& p = context.parameters;
  if (context.watcher != nullptr) {
    context.watcher->pointStarted(ebN0, p.volume, erroneousBlockLimit(p));
  }
  if (splitsPoints(context)) {
    runSplitBlocks(context, report, ebN0, codec, channel, engine, counts);
  } else {
    runBlocks(context, report, engine, codec.branchCounts(), codec.blockLength(),
              codec.iterationCount(), counts);
  }
  if (context.watcher != nullptr) context.watcher->pointFinished();
  context.totalInformationBits += counts.transmittedBits;
  return counts.decoderBer();
}

}  // namespace

double simulatePoint(RunContext& context, TextOut& report, float ebN0, MultiThresholdCodec& codec,
                     Channel& channel) {
  configurePoint(ebN0, codec, channel);
  const std::unique_ptr<BlockEngine> engine =
      makeBlockEngine(codec, channel, 0, context.useFastPaths);
  return runPoint(context, report, ebN0, codec, channel, *engine);
}

double simulatePoint(RunContext& context, TextOut& report, float ebN0, MultiThresholdCodec& codec,
                     Channel& channel, ChannelOutputCache& cache) {
  if (splitsPoints(context)) return simulatePoint(context, report, ebN0, codec, channel);
  configurePoint(ebN0, codec, channel);
  cache.prepare(channelOutputKey(ebN0, codec, channel, 0), volumeBlocks(context.parameters, codec));
  CachedEngine engine(codec, channel, ebN0, cache, context.useFastPaths);
  const double ber = runPoint(context, report, ebN0, codec, channel, engine);
  engine.finishPoint();
  return ber;
}

}  // namespace tsim
