#include "driver/point_simulation.h"

#include "driver/batched_blocks.h"
#include "driver/point_counts.h"

#include <chrono>
#include <cmath>
#include <vector>

namespace tsim {
namespace {

// The buffers of one point, taken once and reused for every block.
struct PointBuffers {
  PointBuffers(int nk, int nr, int length)
      : sent(nk, std::vector<std::uint8_t>(length)),
        receivedInfo(nk, std::vector<std::int32_t>(length)),
        decoded(nk, std::vector<std::uint8_t>(length)),
        check(nr, std::vector<std::uint8_t>(length)),
        receivedCheck(nr, std::vector<std::int32_t>(length)) {}

  std::vector<std::vector<std::uint8_t>> sent;
  std::vector<std::vector<std::int32_t>> receivedInfo;
  std::vector<std::vector<std::uint8_t>> decoded;
  std::vector<std::vector<std::uint8_t>> check;
  std::vector<std::vector<std::int32_t>> receivedCheck;

  // The information bits of one block, branch after branch.
  void draw(RunRandom& random) {
    for (auto& branch : sent) {
      for (auto& bit : branch)
        bit = random.next() >= 16384 ? 1 : 0;
    }
  }
  void transmit(Channel& channel) {
    for (std::size_t i = 0; i < sent.size(); ++i)
      channel.transmit(sent[i], receivedInfo[i]);
    for (std::size_t v = 0; v < check.size(); ++v)
      channel.transmit(check[v], receivedCheck[v]);
  }
};

std::int64_t countChannelErrors(const std::vector<std::vector<std::uint8_t>>& sent,
                                const std::vector<std::vector<std::int32_t>>& received) {
  std::int64_t errors = 0;
  for (std::size_t branch = 0; branch < sent.size(); ++branch) {
    const auto& bits = sent[branch];
    const auto& soft = received[branch];
    for (std::size_t t = 0; t < bits.size(); ++t) {
      errors += static_cast<std::uint8_t>(soft[t] > 0) != bits[t];
    }
  }
  return errors;
}

}  // namespace

float esN0ForEbN0(float ebN0, int bitsPerSymbol, float rate) {
  const long double product = static_cast<long double>(bitsPerSymbol) * rate;
  return static_cast<float>(static_cast<long double>(ebN0) + 10.0L * std::log10(product));
}

namespace {

// The block loop, one block after the other: the reference for every configuration.
void runBlocks(RunContext& context, TextOut& report, MultiThresholdCodec& codec, Channel& channel,
               PointCounts& counts, PointWatch& watch) {
  const RunParameters& p = context.parameters;
  const BranchCounts branches = codec.branchCounts();
  const int length = codec.blockLength();
  PointBuffers buffers(branches.nk, branches.nr, length);

  const std::int64_t informationPerBlock = static_cast<std::int64_t>(branches.nk) * length;
  const std::int64_t channelPerBlock =
      static_cast<std::int64_t>(branches.nk + branches.nr) * length;
  while (counts.errorBlocks < p.minBlockErr) {
    if (counts.transmittedBits >= p.volume) break;
    buffers.draw(context.random);
    codec.encode(buffers.sent, buffers.check);
    buffers.transmit(channel);
    counts.channelErrors += countChannelErrors(buffers.sent, buffers.receivedInfo) +
                            countChannelErrors(buffers.check, buffers.receivedCheck);
    counts.channelBits += channelPerBlock;
    codec.decode(buffers.sent, buffers.receivedInfo, buffers.receivedCheck, buffers.decoded);
    counts.transmittedBits += informationPerBlock;

    std::int64_t blockErrors = 0;
    for (int i = 0; i < branches.nk; ++i) {
      for (int t = 0; t < length; ++t) {
        blockErrors += static_cast<std::uint8_t>(buffers.decoded[i][t] != 0) != buffers.sent[i][t];
      }
    }
    counts.decoderErrors += blockErrors;
    const bool watchEnds = watch.afterBlock(blockErrors);
    if (blockErrors > 0) {
      ++counts.errorBlocks;
      if (p.printErrorBlocks) {
        writeErrorBlockLine(context.console, counts);
      }
    }
    const std::int64_t blockIndex = counts.transmittedBlocks;
    if (p.printProgress && (blockIndex + 1) % p.printblocks == 0) {
      writeProgressLines(context.console, report, codec, blockIndex, counts);
    }
    ++counts.transmittedBlocks;
    if (counts.errorBlocks >= p.minBlockErr || watchEnds) break;
  }
}

}  // namespace

// The set-up of a point: statistics cleared, the channel at the point's Es/N0 and reseeded, the
// driver's generator reseeded.
void startPoint(RunContext& context, float ebN0, MultiThresholdCodec& codec, Channel& channel) {
  codec.resetStatistics();
  const float codeRate = static_cast<float>(codec.effectiveRate());
  channel.setEsN0(esN0ForEbN0(ebN0, channel.bitsPerSymbol(), codeRate));
  channel.configure(0);
  context.random.seed(0);
}

double simulatePoint(RunContext& context, TextOut& report, float ebN0, MultiThresholdCodec& codec,
                     Channel& channel) {
  startPoint(context, ebN0, codec, channel);
  PointCounts counts;
  const BranchCounts branches = codec.branchCounts();
  PointWatch watch(context.results, context.clock,
                   static_cast<std::int64_t>(branches.nk) * codec.blockLength());
  if (context.useFastPaths && BatchedBlocks::applies(channel, codec)) {
    BatchedBlocks::run(context, report, codec, channel, counts, watch);
  } else {
    runBlocks(context, report, codec, channel, counts, watch);
  }
  context.point.channelBits = counts.channelBits;
  context.point.channelErrors = counts.channelErrors;
  context.point.blockErrors = watch.sums();
  context.point.stop = watch.reason().value_or(counts.errorBlocks >= context.parameters.minBlockErr
                                                   ? StopReason::errorBlocks
                                                   : StopReason::volume);
  context.point.elapsedSeconds = watch.elapsedSeconds();

  if (counts.decoderErrors == 0) counts.decoderErrors = 1;
  context.totalInformationBits += counts.transmittedBits;
  context.point.transmittedBlocks = counts.transmittedBlocks;
  context.point.transmittedBits = counts.transmittedBits;
  context.point.channelBer = errorRate(counts.channelErrors, counts.channelBits);
  return errorRate(counts.decoderErrors, counts.transmittedBits);
}

PartTimes timeSimulationParts(RunContext& context, float ebN0, MultiThresholdCodec& codec,
                              Channel& channel, std::int64_t blocks) {
  startPoint(context, ebN0, codec, channel);
  if (context.useFastPaths && BatchedBlocks::applies(channel, codec)) {
    return BatchedBlocks::timeParts(context, codec, channel, blocks);
  }
  using Clock = std::chrono::steady_clock;
  const BranchCounts branches = codec.branchCounts();
  PointBuffers buffers(branches.nk, branches.nr, codec.blockLength());
  buffers.draw(context.random);
  codec.encode(buffers.sent, buffers.check);
  PartTimes times;
  auto start = Clock::now();
  for (std::int64_t block = 0; block < blocks; ++block)
    buffers.transmit(channel);
  times.transmission = std::chrono::duration<double>(Clock::now() - start).count();
  start = Clock::now();
  for (std::int64_t block = 0; block < blocks; ++block) {
    codec.decode(buffers.sent, buffers.receivedInfo, buffers.receivedCheck, buffers.decoded);
  }
  times.decoding = std::chrono::duration<double>(Clock::now() - start).count();
  return times;
}

}  // namespace tsim
