// Hard-decision decoding of the shipped example code (rate 1/2, taps 0 109 193 288 373 452 544
// 640, L = 1281, 10 iterations, default weights and thresholds): the codec's own decode, one block
// at a time, against BitSlicedDecoder, 64 blocks per call, in ns per information bit.
// Argument: the channel bit error rate in per mille (79: Eb/N0 = 3 dB at rate 1/2, where
// Q(sqrt(2)) = 7.9 %; 50 and 10: 5 % and 1 %). Both decode the same 64 received blocks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "codec/bit_sliced_decoder.h"
#include "example_code_blocks.h"

namespace {

using namespace bench_support;

// Hard decisions (+1 / -1), each wrong with probability errorRate.
ReceivedBlocks hardBlocks(const tsim::MultiThresholdCodec& codec, double errorRate) {
  std::bernoulli_distribution wrong(errorRate);
  return ReceivedBlocks(codec, [&](std::uint8_t bit, std::mt19937& random) {
    return ((bit != 0) != wrong(random)) ? 1 : -1;
  });
}

void reference(benchmark::State& state) {
  const auto codec = exampleCodec();
  const ReceivedBlocks blocks = hardBlocks(*codec, static_cast<double>(state.range(0)) * 1e-3);
  Bytes decoded = blocks.sent[0];
  tsim::DecoderStatistics statistics = codec->makeStatistics();
  for (auto _ : state) {
    for (int b = 0; b < kBlocks; ++b) {
      codec->decode(blocks.sent[b], blocks.receivedInfo[b], blocks.receivedCheck[b], decoded,
                    statistics);
      benchmark::DoNotOptimize(decoded[0].data());
    }
  }
  reportPerBit(state, *codec, statistics);
}

void bitSliced(benchmark::State& state) {
  const auto codec = exampleCodec();
  const ReceivedBlocks blocks = hardBlocks(*codec, static_cast<double>(state.range(0)) * 1e-3);
  tsim::BitSlicedDecoder decoder(*codec);
  tsim::SlicedBlocks sent = decoder.makeBlocks();
  tsim::SlicedBlocks received = decoder.makeBlocks();
  tsim::SlicedBlocks decoded = decoder.makeBlocks();
  for (int b = 0; b < kBlocks; ++b) {
    sent.storeLane(b, blocks.sent[b], {});
    received.storeLaneHard(b, blocks.receivedInfo[b], blocks.receivedCheck[b]);
  }
  tsim::DecoderStatistics statistics = codec->makeStatistics();
  for (auto _ : state) {
    decoder.decode(sent, received, decoded, ~std::uint64_t{0}, statistics);
    benchmark::DoNotOptimize(decoded.info.data());
  }
  reportPerBit(state, *codec, statistics);
}

BENCHMARK(reference)->Arg(79)->Arg(50)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(bitSliced)->Arg(79)->Arg(50)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
