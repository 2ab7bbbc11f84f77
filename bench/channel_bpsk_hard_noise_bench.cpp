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
#include "support/straight_bpsk.h"

namespace {

// Every timed iteration passes this many channel bits, and reportPerBit multiplies the iteration
// count by it, so the per-bit figures stay comparable if it changes.
constexpr std::size_t kBlockBits = 4000;

float sigmaAt(double ebN0) {
  return tsim::testing::sigmaAtRateOneHalf(ebN0);
}

// The fixed seed gives every benchmark and every argument the same block of bits, each taken from
// the lowest bit of one generator output.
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
  // For example, 1000 iterations give 1000 × 4000 = 4,000,000 bits; kIsRate divides them by the
  // elapsed time and kInvert turns that rate into seconds per bit.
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
  // Seeded like the fast runs, so both channels start from the same generator state.
  generator.seed(1);
  tsim::testing::StraightBpsk channel(generator, sigma);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlockBits; ++i)
      soft[i] = channel.send(bits[i]) != 0 ? 1 : -1;
    // These two calls stop the compiler from dropping the writes to the output block as unused.
    benchmark::DoNotOptimize(soft.data());
    benchmark::ClobberMemory();
  }
  reportPerBit(state);
}

void fast(benchmark::State& state, tsim::BpskHardNoise::Kernel kernel) {
  // A kernel the processor does not offer is reported as skipped instead of timed.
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
  // The generator and sigma are handed over once, outside the timing loop, so only transmit is
  // measured.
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

// The arguments are Eb/N0 in dB (-5, 3 and 12), read through state.range(0) and turned into sigma
// at rate 1/2.
BENCHMARK(straightforward)->Arg(-5)->Arg(3)->Arg(12);
BENCHMARK(fastPortable)->Arg(-5)->Arg(3)->Arg(12);
BENCHMARK(fastAvx2)->Arg(-5)->Arg(3)->Arg(12);
BENCHMARK(fastAvx512)->Arg(-5)->Arg(3)->Arg(12);

BENCHMARK_MAIN();
