// Soft-decision decoding of the shipped example code (rate 1/2, taps 0 109 193 288 373 452 544
// 640, L = 1281, 10 iterations, default weights and thresholds): the codec's own decode against
// IncrementalDecoder, one block at a time, in ns per information bit. Argument: Eb/N0 in tenths
// of a dB; the soft values are those of the two-point channel (2 floor(4 rx) + 1 limited to
// -15..15 with rx = +-1 plus Gaussian noise). Both decode the same 64 received blocks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "codec/incremental_decoder.h"
#include "example_code_blocks.h"

namespace {

using namespace bench_support;

ReceivedBlocks softBlocks(const tsim::MultiThresholdCodec& codec, double ebN0) {
  const double sigma = std::sqrt(0.5 / std::pow(10.0, (ebN0 + 10.0 * std::log10(0.5)) * 0.1));
  std::normal_distribution<double> noise(0.0, sigma);
  return ReceivedBlocks(codec, [&](std::uint8_t bit, std::mt19937& random) {
    const double rx = (bit != 0 ? 1.0 : -1.0) + noise(random);
    return static_cast<std::int32_t>(std::clamp(2.0 * std::floor(4.0 * rx) + 1.0, -15.0, 15.0));
  });
}

template <class Decode>
void run(benchmark::State& state, Decode decode, tsim::MultiThresholdCodec& codec) {
  const ReceivedBlocks blocks = softBlocks(codec, static_cast<double>(state.range(0)) * 0.1);
  Bytes decoded = blocks.sent[0];
  tsim::DecoderStatistics statistics = codec.makeStatistics();
  for (auto _ : state) {
    for (int b = 0; b < kBlocks; ++b) {
      decode(blocks.sent[b], blocks.receivedInfo[b], blocks.receivedCheck[b], decoded, statistics);
      benchmark::DoNotOptimize(decoded[0].data());
    }
  }
  reportPerBit(state, codec, statistics);
}

void reference(benchmark::State& state) {
  const auto codec = exampleCodec();
  run(
      state,
      [&](const Bytes& sent, const Soft& info, const Soft& check, Bytes& decoded,
          tsim::DecoderStatistics& statistics) {
        codec->decode(sent, info, check, decoded, statistics);
      },
      *codec);
}

void incremental(benchmark::State& state) {
  const auto codec = exampleCodec();
  tsim::IncrementalDecoder decoder(*codec);
  run(
      state,
      [&](const Bytes& sent, const Soft& info, const Soft& check, Bytes& decoded,
          tsim::DecoderStatistics& statistics) {
        decoder.decode(sent, info, check, decoded, statistics);
      },
      *codec);
}

BENCHMARK(reference)->Arg(15)->Arg(30)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(incremental)->Arg(15)->Arg(30)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
