// The fast soft values of the QAM (above two points) and PSK channels against the channels' own
// transmit, symbol for symbol: every constellation, kernel, signal-to-noise ratio from far below
// to far above the working range, calls of odd lengths (padded last symbols) and short outputs,
// widened bands that send much of the traffic to the exact paths; and the demodulator alone at
// received points right next to its quantisation steps.
#include "channel/symbol_soft_noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "channel/constellation_cases.h"
#include "channel/psk_channel.h"
#include "channel/qam_channel.h"
#include "channel/soft_symbol_demodulator.h"
#include "channel/vector_kernel_cases.h"
#include "support/test_scale.h"

namespace tsim {
namespace {

std::unique_ptr<Channel> makeChannel(const ConstellationCase& c, float esN0, std::int32_t seed) {
  return makeConstellationChannel(c, esN0, seed, true);
}

std::unique_ptr<SymbolSoftNoise> makeNoise(const Channel& channel, VectorKernel kernel) {
  if (const auto* qam = dynamic_cast<const QamChannel*>(&channel))
    return std::make_unique<SymbolSoftNoise>(qam->softRule(), kernel);
  return std::make_unique<SymbolSoftNoise>(dynamic_cast<const PskChannel&>(channel).softRule(),
                                           kernel);
}

SoftSymbolDemodulator makeDemodulator(const Channel& channel) {
  if (const auto* qam = dynamic_cast<const QamChannel*>(&channel))
    return SoftSymbolDemodulator(qam->softRule());
  return SoftSymbolDemodulator(dynamic_cast<const PskChannel&>(channel).softRule());
}

std::vector<std::uint8_t> randomBits(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint8_t> bits(count);
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& bit : bits) {
    state = state * 1664525u + 1013904223u;
    bit = static_cast<std::uint8_t>(state >> 31);
  }
  return bits;
}

// Sends the same calls through the channel and the fast noise and compares every value, then the
// generator states. Every third call gives the noise a shorter output than bits (the rest of the
// output must stay untouched).
void expectSameValues(Channel& channel, SoftNoise& noise, std::size_t calls, std::size_t callLength,
                      std::uint32_t bitSeed) {
  std::vector<std::int32_t> reference(callLength);
  std::vector<std::int32_t> values(callLength);
  for (std::size_t call = 0; call < calls; ++call) {
    const std::vector<std::uint8_t> bits =
        randomBits(callLength, bitSeed + static_cast<std::uint32_t>(call));
    const std::size_t shown = call % 3 == 2 ? callLength / 2 + 1 : callLength;
    channel.transmit(bits, reference);
    std::fill(values.begin(), values.end(), 99);
    noise.transmit(bits, std::span(values).first(shown));
    for (std::size_t i = 0; i < callLength; ++i) {
      ASSERT_EQ(values[i], i < shown ? reference[i] : 99) << "call " << call << " bit " << i;
    }
  }
  EXPECT_EQ(noise.generatorState(), channel.generatorState());
}

class SymbolSoftNoiseTest : public ::testing::TestWithParam<ConstellationCase> {};

TEST_P(SymbolSoftNoiseTest, MatchesTheChannelForEveryKernelAndNoiseLevel) {
  const ConstellationCase c = GetParam();
  const std::size_t calls = testing::scaled(6);
  for (const VectorKernel kernel : kernelsToTest()) {
    for (const float esN0 : {-30.0f, -5.0f, 0.0f, 5.0f, 10.0f, 15.0f, 20.0f, 30.0f, 60.0f, 90.0f}) {
      SCOPED_TRACE(kernelName(kernel) + " EsN0 " + std::to_string(esN0));
      auto channel = makeChannel(c, esN0, 1234 + static_cast<int>(esN0));
      auto fast = makeNoise(*channel, kernel);
      fast->reset(channel->generatorState());
      expectSameValues(*channel, *fast, calls, 1001, 7);
      if (esN0 > -20.0f && esN0 < 40.0f) {
        EXPECT_TRUE(fast->fastPathActive());
      }
    }
  }
}

TEST_P(SymbolSoftNoiseTest, WidenedBandsTakeTheExactPathsWithoutChangingResults) {
  const ConstellationCase c = GetParam();
  for (const double factor : {1e6, 1e12, 1e300}) {
    SCOPED_TRACE(factor);
    auto channel = makeChannel(c, 3.0f, 99);
    auto fast = makeNoise(*channel, VectorKernel::automatic);
    fast->widenUndecidedBandsForTesting(factor);
    fast->reset(channel->generatorState());
    expectSameValues(*channel, *fast, testing::scaled(4), 333, 3);
    const SymbolSoftNoise::FallbackCounts counts = fast->fallbackCounts();
    EXPECT_GT(counts.coordinates, 0u);
    // The demodulator's bands are far narrower: only the wider factors reach its steps.
    if (factor >= 1e12) {
      EXPECT_GT(counts.symbols, 0u);
    }
  }
}

TEST_P(SymbolSoftNoiseTest, ChannelOffersItAndRestartsFromASavedState) {
  const ConstellationCase c = GetParam();
  auto channel = makeChannel(c, 6.0f, 5);
  std::unique_ptr<SoftNoise> noise = channel->makeSymbolSoftNoise();
  ASSERT_NE(noise, nullptr);
  std::vector<std::int32_t> reference(517);
  std::vector<std::int32_t> values(517);
  for (int call = 0; call < 6; ++call) {
    if (call == 3) noise->restart(channel->generatorState());
    const std::vector<std::uint8_t> bits = randomBits(517, static_cast<std::uint32_t>(call));
    channel->transmit(bits, reference);
    noise->transmit(bits, values);
    ASSERT_EQ(values, reference) << "call " << call;
    EXPECT_EQ(noise->generatorState(), channel->generatorState());
  }
  // Hard decisions go elsewhere.
  channel->setSoftDecisions(0);
  EXPECT_EQ(channel->makeSymbolSoftNoise(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Constellations, SymbolSoftNoiseTest, ::testing::ValuesIn(kConstellations),
                         [](const auto& info) { return caseName(info.param); });

std::vector<std::int32_t> exactOf(const SoftSymbolDemodulator& demodulator, float rx, float ry) {
  std::vector<std::int32_t> out(static_cast<std::size_t>(demodulator.bitsPerSymbol()));
  demodulator.exactValues(rx, ry, out);
  return out;
}

std::vector<std::int32_t> fastOf(SoftSymbolDemodulator& demodulator, float rx, float ry) {
  std::vector<std::int32_t> out(static_cast<std::size_t>(demodulator.bitsPerSymbol()));
  demodulator.values(rx, ry, out);
  return out;
}

// The demodulator's lanes on a batch of received points, for every kernel, at its own bands and at
// bands widened by `widening` (which leave more to the scalar path): every value they settle is
// the rule's. Returns how many symbols the lanes settled and left open over all runs.
struct BatchTally {
  std::size_t settled = 0;
  std::size_t open = 0;
};

BatchTally expectBatchIsExact(const Channel& channel, const std::vector<float>& xs,
                              const std::vector<float>& ys, double widening) {
  BatchTally tally;
  const std::size_t n = xs.size();
  std::vector<float> x(n + 16);
  std::vector<float> y(n + 16);
  std::copy(xs.begin(), xs.end(), x.begin());
  std::copy(ys.begin(), ys.end(), y.begin());
  for (const VectorKernel kernel : kernelsToTest()) {
    for (const double factor : {1.0, widening}) {
      SoftSymbolDemodulator demodulator = makeDemodulator(channel);
      demodulator.widenUndecidedBandsForTesting(factor);
      demodulator.useKernel(kernel);
      if (!demodulator.batchable()) return tally;
      const auto bps = static_cast<std::size_t>(demodulator.bitsPerSymbol());
      std::vector<std::int8_t> values((n + 16) * bps);
      std::vector<std::uint8_t> open(n + 16);
      demodulator.batchValues(x.data(), y.data(), n, values.data(), open.data());
      for (std::size_t k = 0; k < n; ++k) {
        if (open[k] != 0) {
          ++tally.open;
          continue;
        }
        ++tally.settled;
        const std::vector<std::int32_t> lanes(
            values.begin() + static_cast<std::ptrdiff_t>(k * bps),
            values.begin() + static_cast<std::ptrdiff_t>((k + 1) * bps));
        EXPECT_EQ(lanes, exactOf(demodulator, x[k], y[k]))
            << kernelName(kernel) << " widening " << factor << " rx " << x[k] << " ry " << y[k];
        if (::testing::Test::HasFailure()) return tally;
      }
    }
  }
  return tally;
}

// Received points right next to the quantisation steps: along a line through the constellation,
// every place where the rule's values change is found to the last single-precision step of rx,
// and the demodulator must give the rule's values at every rx within 40 steps of it (where its
// bounds cannot settle the values, on the rule's own path), one by one and in its lanes. Noise
// levels from far below to far above the working range.
TEST_P(SymbolSoftNoiseTest, ReceivedValuesNextToQuantisationStepsAreExact) {
  const ConstellationCase c = GetParam();
  int steps = 0;
  std::uint64_t fallbacks = 0;
  BatchTally batch;
  for (const float esN0 : {-10.0f, 5.0f, 15.0f, 40.0f}) {
    auto channel = makeChannel(c, esN0, 1);
    SoftSymbolDemodulator demodulator = makeDemodulator(*channel);
    std::vector<float> nearX;
    std::vector<float> nearY;
    const float extent = c.family == Family::qam ? 9.0f : 1.5f;
    for (const float ry : {0.3f, -0.71f, 0.05f}) {
      const int samples = 160;
      float previous = -extent;
      std::vector<std::int32_t> before = exactOf(demodulator, previous, ry);
      for (int k = 1; k <= samples; ++k) {
        const float rx = -extent + 2.0f * extent * static_cast<float>(k) / samples;
        if (exactOf(demodulator, rx, ry) != before) {
          std::int32_t low = orderOf(previous);
          std::int32_t high = orderOf(rx);
          // Bisection in the order of the floats (monotonic for either sign through the
          // two's-complement mapping below).
          auto key = [](std::int32_t o) { return o < 0 ? std::int32_t{INT32_MIN} - o : o; };
          auto unkey = [](std::int32_t k) { return k < 0 ? std::int32_t{INT32_MIN} - k : k; };
          std::int32_t a = key(low);
          std::int32_t b = key(high);
          while (b - a > 1) {
            const std::int32_t middle = a + (b - a) / 2;
            if (exactOf(demodulator, floatFromOrder(unkey(middle)), ry) == before) {
              a = middle;
            } else {
              b = middle;
            }
          }
          ++steps;
          for (std::int32_t step = -40; step <= 40; ++step) {
            const float x = floatFromOrder(unkey(a + step));
            ASSERT_EQ(fastOf(demodulator, x, ry), exactOf(demodulator, x, ry))
                << "EsN0 " << esN0 << " rx " << x << " ry " << ry;
            nearX.push_back(x);
            nearY.push_back(ry);
          }
          before = exactOf(demodulator, rx, ry);
        }
        previous = rx;
      }
    }
    const SoftSymbolDemodulator::FallbackCounts counts = demodulator.fallbackCounts();
    fallbacks += counts.symbols + counts.distances + counts.ratios;
    SCOPED_TRACE("EsN0 " + std::to_string(esN0));
    const BatchTally tally = expectBatchIsExact(*channel, nearX, nearY, 1e9);
    ASSERT_FALSE(HasFailure());
    batch.settled += tally.settled;
    batch.open += tally.open;
  }
  EXPECT_GT(steps, 0);
  // The lanes settle most of these points and leave the closest ones.
  EXPECT_GT(batch.settled, 0u);
  EXPECT_GT(batch.open, 0u);
  // Right at a step the bounds cannot settle the values: the rule decided.
  if (c.family == Family::qam) {
    EXPECT_GT(fallbacks, 0u);
  }
}

// Points far outside the constellation and noise levels whose weights leave the extended range:
// the demodulator keeps to the rule (the limits of the PSK minima at 10000, underflowing QAM
// weights, a NaN of the rule).
TEST_P(SymbolSoftNoiseTest, ExtremeReceivedPointsAndNoiseLevels) {
  const ConstellationCase c = GetParam();
  for (const float esN0 : {-60.0f, 0.0f, 60.0f, 120.0f}) {
    auto channel = makeChannel(c, esN0, 1);
    SoftSymbolDemodulator demodulator = makeDemodulator(*channel);
    std::vector<float> xs;
    std::vector<float> ys;
    for (const float rx : {0.0f, 1e-30f, -3.0f, 99.99f, 100.0f, 100.01f, -1e5f, 3e18f}) {
      for (const float ry : {0.0f, -1e-20f, 0.5f, 99.995f, 1e4f}) {
        ASSERT_EQ(fastOf(demodulator, rx, ry), exactOf(demodulator, rx, ry))
            << "EsN0 " << esN0 << " rx " << rx << " ry " << ry;
        xs.push_back(rx);
        ys.push_back(ry);
      }
    }
    SCOPED_TRACE("EsN0 " + std::to_string(esN0));
    expectBatchIsExact(*channel, xs, ys, 1e9);
  }
}

// The grids (4, 8, 16, 64 points) factor into columns and rows; the cross does not.
TEST(SoftSymbolDemodulator, RecognisesTheSeparableGrids) {
  for (int bps = 2; bps <= 6; ++bps) {
    QamChannel channel;
    ASSERT_TRUE(channel.setBitsPerSymbol(bps));
    EXPECT_EQ(SoftSymbolDemodulator(channel.softRule()).separableGrid(), bps != 5) << bps;
  }
}

// Extreme and undefined noise levels send every symbol the straightforward way, with the same
// values.
TEST(SymbolSoftNoise, OutOfRangeSigmaFollowsTheStraightforwardPath) {
  PskChannel channel;
  channel.setSoftDecisions(1);
  ASSERT_TRUE(channel.setBitsPerSymbol(3));
  for (const float esN0 : {-150.0f, 150.0f}) {
    channel.setEsN0(esN0);
    auto noise = channel.makeSymbolSoftNoise();
    ASSERT_NE(noise, nullptr);
    EXPECT_FALSE(dynamic_cast<SymbolSoftNoise&>(*noise).fastPathActive()) << esN0;
    expectSameValues(channel, *noise, 3, 77, 1);
  }
  PskSoftRule rule = channel.softRule();
  rule.sigma = std::nanf("");
  SymbolSoftNoise undefined(rule);
  undefined.reset(channel.generatorState());
  EXPECT_FALSE(undefined.fastPathActive());
}

}  // namespace
}  // namespace tsim
