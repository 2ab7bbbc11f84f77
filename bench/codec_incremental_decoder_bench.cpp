// Soft-decision decoding of the shipped example code (rate 1/2, taps 0 109 193 288 373 452 544
// 640, L = 1281, 10 iterations, default weights and thresholds): the codec's own decode against
// IncrementalDecoder, one block at a time, and LaneDecoder, 32 blocks at a time (the lanes filled
// once, outside the timing), in ns per information bit. Argument: Eb/N0 in tenths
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
#include "codec/lane_decoder.h"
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

void lanes(benchmark::State& state) {
  const auto codec = exampleCodec();
  const ReceivedBlocks blocks = softBlocks(*codec, static_cast<double>(state.range(0)) * 0.1);
  constexpr int kLanes = tsim::LaneDecoder::kLanes;
  static_assert(kBlocks % kLanes == 0);
  std::vector<std::unique_ptr<tsim::LaneDecoder>> groups;
  const int length = codec->blockLength();
  for (int first = 0; first < kBlocks; first += kLanes) {
    groups.push_back(std::make_unique<tsim::LaneDecoder>(*codec, 15));
    tsim::LaneDecoder& group = *groups.back();
    for (int lane = 0; lane < kLanes; ++lane) {
      const auto b = static_cast<std::size_t>(first + lane);
      for (int t = 0; t < length; ++t) {
        group.infoValues(0, t).lane[lane] = static_cast<std::int16_t>(blocks.receivedInfo[b][0][t]);
        group.checkValues(0, t).lane[lane] =
            static_cast<std::int16_t>(blocks.receivedCheck[b][0][t]);
        group.sentBits(0, t).lane[lane] = blocks.sent[b][0][t];
      }
    }
  }
  std::vector<tsim::DecoderStatistics> perLane(kLanes, codec->makeStatistics());
  tsim::DecoderStatistics statistics = codec->makeStatistics();
  for (auto _ : state) {
    for (auto& group : groups) {
      for (auto& lane : perLane)
        lane.reset();
      if (!group->decode(perLane)) state.SkipWithError("lanes refused the example");
      for (const auto& lane : perLane)
        statistics += lane;
    }
  }
  reportPerBit(state, *codec, statistics);
}

BENCHMARK(reference)->Arg(15)->Arg(30)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(incremental)->Arg(15)->Arg(30)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(lanes)->Arg(15)->Arg(30)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
