// Noise and hard decision of the two-point channel: the straightforward rule (two extended-
// precision Gaussian samples per bit) against BpskHardNoise, in ns per channel bit.
// Argument: Eb/N0 in dB at rate 1/2.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "channel/bpsk_hard_noise.h"
#include "channel/uniform_generator.h"

namespace {

constexpr std::size_t kBlockBits = 4000;

float sigmaAt(double ebN0) {
  const long double esN0 = ebN0 + 10.0L * std::log10(0.5L);
  return static_cast<float>(std::sqrt(0.5L / std::pow(10.0L, esN0 * 0.1L)));
}

std::vector<std::uint8_t> randomBits() {
  std::mt19937 random(1);
  std::vector<std::uint8_t> bits(kBlockBits);
  for (auto& bit : bits)
    bit = static_cast<std::uint8_t>(random() & 1u);
  return bits;
}

// Items are channel bits; "per_bit" is the time per channel bit (printed with an SI prefix, e.g.
// 6.1n = 6.1 ns).
void reportPerBit(benchmark::State& state) {
  const auto bits = static_cast<double>(state.iterations()) * static_cast<double>(kBlockBits);
  state.SetItemsProcessed(static_cast<std::int64_t>(bits));
  state.counters["per_bit"] =
      benchmark::Counter(bits, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void straightforward(benchmark::State& state) {
  const float sigma = sigmaAt(static_cast<double>(state.range(0)));
  const std::vector<std::uint8_t> bits = randomBits();
  std::vector<std::int32_t> soft(kBlockBits);
  tsim::UniformGenerator generator;
  generator.seed(1);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlockBits; ++i) {
      const float x = bits[i] != 0 ? 1.0f : -1.0f;
      const long double g1 = tsim::gaussian(generator);
      const long double g2 = tsim::gaussian(generator);
      const float rx = static_cast<float>(g1 * static_cast<long double>(sigma) + x);
      const float ry = static_cast<float>(g2 * static_cast<long double>(sigma) + 0.0f);
      float best = 100000.0f;
      int decision = bits[i] != 0 ? 1 : 0;
      for (int m = 0; m < 2; ++m) {
        const long double dx = static_cast<long double>(m != 0 ? 1.0f : -1.0f) - rx;
        const long double dy = 0.0L - ry;
        const long double d = dx * dx + dy * dy;
        if (d < best) {
          best = static_cast<float>(d);
          decision = m;
        }
      }
      soft[i] = decision != 0 ? 1 : -1;
    }
    benchmark::DoNotOptimize(soft.data());
    benchmark::ClobberMemory();
  }
  reportPerBit(state);
}

void fast(benchmark::State& state, tsim::BpskHardNoise::Kernel kernel) {
  if (!tsim::BpskHardNoise::kernelAvailable(kernel)) {
    state.SkipWithError("kernel not available on this processor");
    return;
  }
  const float sigma = sigmaAt(static_cast<double>(state.range(0)));
  const std::vector<std::uint8_t> bits = randomBits();
  std::vector<std::uint8_t> decisions(kBlockBits);
  tsim::BpskHardNoise noise(kernel);
  tsim::UniformGenerator generator;
  generator.seed(1);
  noise.reset(generator, sigma);
  for (auto _ : state) {
    noise.transmit(bits, decisions);
    benchmark::DoNotOptimize(decisions.data());
    benchmark::ClobberMemory();
  }
  reportPerBit(state);
}

void fastPortable(benchmark::State& state) {
  fast(state, tsim::BpskHardNoise::Kernel::portable);
}
void fastAvx2(benchmark::State& state) {
  fast(state, tsim::BpskHardNoise::Kernel::avx2);
}
void fastAvx512(benchmark::State& state) {
  fast(state, tsim::BpskHardNoise::Kernel::avx512);
}

}  // namespace

BENCHMARK(straightforward)->Arg(-5)->Arg(3)->Arg(12);
BENCHMARK(fastPortable)->Arg(-5)->Arg(3)->Arg(12);
BENCHMARK(fastAvx2)->Arg(-5)->Arg(3)->Arg(12);
BENCHMARK(fastAvx512)->Arg(-5)->Arg(3)->Arg(12);

BENCHMARK_MAIN();
