// Cost of the intervals of a results file: once per point at its end, and once per erroneous
// block while --precision is on. The bit error interval evaluates the exact block interval and a
// Student quantile; the continued fraction behind both grows with the number of blocks.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "driver/confidence_interval.h"

namespace {

// A point of `blocks` blocks of 2000 bits, a quarter erroneous, with a spread of burst sizes.
tsim::BlockErrorSums bursty(std::int64_t blocks) {
  tsim::BlockErrorSums sums;
  sums.blocks = blocks;
  sums.erroneousBlocks = blocks / 4;
  sums.errors = blocks;
  sums.errorSquares = 5 * blocks;
  return sums;
}

void BM_BitErrorRateInterval(benchmark::State& state) {
  tsim::BlockErrorSums sums = bursty(state.range(0));
  for (auto _ : state) {
    ++sums.errors;  // a new point each time, so nothing is reused
    benchmark::DoNotOptimize(tsim::bitErrorRateInterval(sums, 2000, 0.95));
  }
}
BENCHMARK(BM_BitErrorRateInterval)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(10000000)
    ->Unit(benchmark::kMicrosecond);

void BM_ClopperPearson(benchmark::State& state) {
  const std::int64_t blocks = state.range(0);
  std::int64_t events = blocks / 4;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tsim::clopperPearson(events, blocks, 0.95));
    events = events + 1 < blocks ? events + 1 : blocks / 4;
  }
}
BENCHMARK(BM_ClopperPearson)->Arg(1000)->Arg(100000)->Arg(10000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
