// Noise and soft values of the two-point channel: the straightforward channel (QamChannel with soft
// values: two extended-precision Gaussian samples, two exponentials and a logarithm per bit)
// against BpskSoftNoise, in ns per channel bit. Argument: Eb/N0 in dB at rate 1/2. The fast runs
// also report the share of values that took the exact path ("fallbacks").
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "channel/bpsk_soft_noise.h"
#include "channel/qam_channel.h"

namespace {

constexpr std::size_t kBlockBits = 4000;

void configure(tsim::QamChannel& channel, double ebN0) {
  channel.setBitsPerSymbol(1);
  channel.setSoftDecisions(1);
  channel.setSeed(1);
  channel.setEsN0(static_cast<float>(ebN0 + 10.0 * std::log10(0.5)));
  channel.configure(0);
}

std::vector<std::uint8_t> randomBits() {
  std::mt19937 random(1);
  std::vector<std::uint8_t> bits(kBlockBits);
  for (auto& bit : bits)
    bit = static_cast<std::uint8_t>(random() & 1u);
  return bits;
}

// Items are channel bits; "per_bit" is the time per channel bit (printed with an SI prefix).
void reportPerBit(benchmark::State& state) {
  const auto bits = static_cast<double>(state.iterations()) * static_cast<double>(kBlockBits);
  state.SetItemsProcessed(static_cast<std::int64_t>(bits));
  state.counters["per_bit"] =
      benchmark::Counter(bits, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void straightforward(benchmark::State& state) {
  tsim::QamChannel channel;
  configure(channel, static_cast<double>(state.range(0)));
  const std::vector<std::uint8_t> bits = randomBits();
  std::vector<std::int32_t> soft(kBlockBits);
  for (auto _ : state) {
    channel.transmit(bits, soft);
    benchmark::DoNotOptimize(soft.data());
    benchmark::ClobberMemory();
  }
  reportPerBit(state);
}

void fast(benchmark::State& state, tsim::BpskSoftNoise::Kernel kernel) {
  if (!tsim::vectorKernelAvailable(kernel)) {
    state.SkipWithError("kernel not available on this processor");
    return;
  }
  tsim::QamChannel channel;
  configure(channel, static_cast<double>(state.range(0)));
  const std::vector<std::uint8_t> bits = randomBits();
  std::vector<std::int32_t> soft(kBlockBits);
  tsim::BpskSoftNoise noise(kernel);
  noise.reset(channel.generatorState(), channel.sigma(), channel.twoOverVariance());
  for (auto _ : state) {
    noise.transmit(bits, soft);
    benchmark::DoNotOptimize(soft.data());
    benchmark::ClobberMemory();
  }
  reportPerBit(state);
  state.counters["fallbacks"] =
      static_cast<double>(noise.fallbackCounts().values) /
      (static_cast<double>(state.iterations()) * static_cast<double>(kBlockBits));
}

void fastPortable(benchmark::State& state) {
  fast(state, tsim::BpskSoftNoise::Kernel::portable);
}
void fastAvx2(benchmark::State& state) {
  fast(state, tsim::BpskSoftNoise::Kernel::avx2);
}
void fastAvx512(benchmark::State& state) {
  fast(state, tsim::BpskSoftNoise::Kernel::avx512);
}

}  // namespace

BENCHMARK(straightforward)->Arg(-5)->Arg(3)->Arg(12);
BENCHMARK(fastPortable)->Arg(-5)->Arg(3)->Arg(12);
BENCHMARK(fastAvx2)->Arg(-5)->Arg(3)->Arg(12);
BENCHMARK(fastAvx512)->Arg(-5)->Arg(3)->Arg(12);

BENCHMARK_MAIN();
