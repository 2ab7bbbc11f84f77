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
#include "codec/code_description.h"
#include "codec/multi_threshold_codec.h"

namespace {

constexpr int kIterations = 10;
constexpr int kBlocks = tsim::SlicedBlocks::kLanes;
const char* const kExampleCode =
    "nk=1\n  nr=1\n  i=0  v=0  8  0  109  193  288  373  452  544  640\n";

using Bytes = std::vector<std::vector<std::uint8_t>>;
using Soft = std::vector<std::vector<std::int32_t>>;

// 64 random codewords received with hard decisions (+1 / -1), each bit wrong with probability
// errorRate, as branches per block.
struct ReceivedBlocks {
  ReceivedBlocks(const tsim::MultiThresholdCodec& codec, double errorRate) {
    const auto [nk, nr] = codec.branchCounts();
    const int length = codec.blockLength();
    std::mt19937 random(12345);
    std::bernoulli_distribution bit(0.5);
    std::bernoulli_distribution wrong(errorRate);
    const auto receive = [&](const std::vector<std::uint8_t>& bits) {
      std::vector<std::int32_t> soft(bits.size());
      for (std::size_t t = 0; t < bits.size(); ++t)
        soft[t] = ((bits[t] != 0) != wrong(random)) ? 1 : -1;
      return soft;
    };
    for (int b = 0; b < kBlocks; ++b) {
      Bytes info(nk, std::vector<std::uint8_t>(length));
      Bytes check(nr, std::vector<std::uint8_t>(length));
      for (auto& branch : info) {
        for (auto& value : branch)
          value = bit(random) ? 1 : 0;
      }
      codec.encode(info, check);
      Soft infoSoft;
      Soft checkSoft;
      for (const auto& branch : info)
        infoSoft.push_back(receive(branch));
      for (const auto& branch : check)
        checkSoft.push_back(receive(branch));
      sent.push_back(std::move(info));
      receivedInfo.push_back(std::move(infoSoft));
      receivedCheck.push_back(std::move(checkSoft));
    }
  }

  std::vector<Bytes> sent;
  std::vector<Soft> receivedInfo;
  std::vector<Soft> receivedCheck;
};

std::unique_ptr<tsim::MultiThresholdCodec> exampleCodec() {
  auto codec = std::make_unique<tsim::MultiThresholdCodec>(
      tsim::parseCodeDescription(kExampleCode).description, kIterations);
  return codec;
}

void reportPerBit(benchmark::State& state, const tsim::MultiThresholdCodec& codec,
                  const tsim::DecoderStatistics& s) {
  const double bits = static_cast<double>(state.iterations()) * kBlocks * codec.branchCounts().nk *
                      codec.blockLength();
  state.counters["ns_per_bit"] =
      benchmark::Counter(bits * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["residual_error_rate"] =
      static_cast<double>(s.errorCounts[kIterations]) / static_cast<double>(s.decodedBitCount);
}

void reference(benchmark::State& state) {
  const auto codec = exampleCodec();
  const ReceivedBlocks blocks(*codec, static_cast<double>(state.range(0)) * 1e-3);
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
  const ReceivedBlocks blocks(*codec, static_cast<double>(state.range(0)) * 1e-3);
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
