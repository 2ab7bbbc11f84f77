// The fast hard decisions of the QAM and PSK channels against the channels' own transmit, symbol
// for symbol: every constellation, kernel, signal-to-noise ratio from far below to far above the
// working range, calls of odd lengths (padded last symbols), widened bands that send much of the
// traffic to the exact path, and received points placed right at decision boundaries.
#include "channel/symbol_hard_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "channel/constellation_cases.h"
#include "channel/psk_channel.h"
#include "channel/qam_channel.h"
#include "channel/vector_kernel_cases.h"
#include "support/test_scale.h"

namespace tsim {
namespace {

std::unique_ptr<Channel> makeChannel(const ConstellationCase& c, float esN0, std::int32_t seed) {
  return makeConstellationChannel(c, esN0, seed, false);
}

SymbolHardNoise::Shape shapeOf(const ConstellationCase& c) {
  return c.family == Family::qam ? SymbolHardNoise::Shape::grid : SymbolHardNoise::Shape::circle;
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

// Sends the same calls through the channel and the fast noise and compares every decision, then
// the generator states.
void expectSameDecisions(Channel& channel, SymbolHardNoise& noise, std::size_t calls,
                         std::size_t callLength, std::uint32_t bitSeed) {
  std::vector<std::int32_t> reference(callLength);
  std::vector<std::uint8_t> decisions(callLength);
  for (std::size_t call = 0; call < calls; ++call) {
    const std::vector<std::uint8_t> bits =
        randomBits(callLength, bitSeed + static_cast<std::uint32_t>(call));
    channel.transmit(bits, reference);
    noise.transmit(bits, std::span<std::uint8_t>(decisions));
    for (std::size_t i = 0; i < callLength; ++i) {
      ASSERT_EQ(decisions[i], reference[i] > 0 ? 1 : 0) << "call " << call << " bit " << i;
    }
  }
  EXPECT_EQ(noise.generatorState(), channel.generatorState());
}

class SymbolHardNoiseTest : public ::testing::TestWithParam<ConstellationCase> {};

TEST_P(SymbolHardNoiseTest, MatchesTheChannelForEveryKernelAndNoiseLevel) {
  const ConstellationCase c = GetParam();
  const std::size_t calls = testing::scaled(20);
  for (const VectorKernel kernel : kernelsToTest()) {
    for (const float esN0 : {-30.0f, -5.0f, 0.0f, 5.0f, 10.0f, 15.0f, 20.0f, 30.0f, 60.0f}) {
      SCOPED_TRACE(kernelName(kernel) + " EsN0 " + std::to_string(esN0));
      auto channel = makeChannel(c, esN0, 1234 + static_cast<int>(esN0));
      std::vector<ConstellationPoint> points;
      for (int m = 0; m < channel->constellationSize(); ++m)
        points.push_back(channel->point(m));
      SymbolHardNoise fast(points, c.bps, shapeOf(c), kernel);
      EXPECT_TRUE(fast.shapeRecognised());
      fast.reset(channel->generatorState(), channel->sigma());
      // Odd call lengths leave a padded last symbol for most sizes.
      expectSameDecisions(*channel, fast, calls, 1001, 7);
      if (esN0 > -20.0f && esN0 < 40.0f) {
        EXPECT_TRUE(fast.fastPathActive());
      }
    }
  }
}

TEST_P(SymbolHardNoiseTest, WidenedBandsTakeTheExactPathWithoutChangingResults) {
  const ConstellationCase c = GetParam();
  for (const double factor : {1e6, 1e12, 1e300}) {
    SCOPED_TRACE(factor);
    auto channel = makeChannel(c, 3.0f, 99);
    std::vector<ConstellationPoint> points;
    for (int m = 0; m < channel->constellationSize(); ++m)
      points.push_back(channel->point(m));
    SymbolHardNoise fast(points, c.bps, shapeOf(c));
    fast.widenUndecidedBandsForTesting(factor);
    fast.reset(channel->generatorState(), channel->sigma());
    expectSameDecisions(*channel, fast, testing::scaled(10), 333, 3);
    EXPECT_GT(fast.fallbackCounts().decisions, 0u);
  }
}

TEST_P(SymbolHardNoiseTest, ChannelOffersItAndRestartsFromASavedState) {
  const ConstellationCase c = GetParam();
  auto channel = makeChannel(c, 6.0f, 5);
  std::unique_ptr<HardNoise> noise = channel->makeHardNoise();
  ASSERT_NE(noise, nullptr);
  std::vector<std::int32_t> reference(517);
  std::vector<std::uint64_t> words(517, 0xAAAAAAAAAAAAAAAAull);
  for (int call = 0; call < 6; ++call) {
    if (call == 3) noise->restart(channel->generatorState());
    const std::vector<std::uint8_t> bits = randomBits(517, static_cast<std::uint32_t>(call));
    channel->transmit(bits, reference);
    const unsigned slice = static_cast<unsigned>(call * 11);
    noise->transmit(bits, words, slice);
    for (std::size_t i = 0; i < words.size(); ++i) {
      ASSERT_EQ((words[i] >> slice) & 1u, reference[i] > 0 ? 1u : 0u) << i;
    }
    EXPECT_EQ(noise->generatorState(), channel->generatorState());
  }
  // With soft values the channel keeps its own transmit.
  channel->setSoftDecisions(1);
  EXPECT_EQ(channel->makeHardNoise(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Constellations, SymbolHardNoiseTest, ::testing::ValuesIn(kConstellations),
                         [](const auto& info) { return caseName(info.param); });

// The decision of one symbol sent with `label` from `generator`, by the rule: the two Gaussians
// of the generator, the received point rounded to single precision, the nearest point.
int ruleDecision(const Channel& channel, const UniformGenerator& generator, int label,
                 float sigma) {
  UniformGenerator copy = generator;
  const long double g1 = gaussian(copy);
  const long double g2 = gaussian(copy);
  const ConstellationPoint p = channel.point(label);
  const float rx = static_cast<float>(g1 * static_cast<long double>(sigma) + p.x);
  const float ry = static_cast<float>(g2 * static_cast<long double>(sigma) + p.y);
  return channel.hardDecision(rx, ry, label);
}

int fastDecision(SymbolHardNoise& noise, const UniformGenerator& generator, int label, int bps,
                 float sigma) {
  noise.reset(generator, sigma);
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(bps));
  for (int i = 0; i < bps; ++i)
    bits[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((label >> (bps - 1 - i)) & 1);
  std::vector<std::uint8_t> decisions(bits.size());
  noise.transmit(bits, std::span<std::uint8_t>(decisions));
  int decision = 0;
  for (const std::uint8_t bit : decisions)
    decision = (decision << 1) | bit;
  return decision;
}

// The received point placed right on a decision boundary: with the first symbol's two Gaussians
// fixed, sigma moves the point along a ray from the sent point, and the sigma where the rule's
// decision first changes is found to the last single-precision step. Every sigma within 40 steps
// of it puts the received point within a few rounding steps of the boundary (the traps of the
// bounds: the box, the rounding of rx and ry, the single-precision best); the fast decision must
// be the rule's at each of them.
TEST_P(SymbolHardNoiseTest, ReceivedPointsOnADecisionBoundaryAreDecidedExactly) {
  const ConstellationCase c = GetParam();
  auto channel = makeChannel(c, 0.0f, 1);
  std::vector<ConstellationPoint> points;
  for (int m = 0; m < channel->constellationSize(); ++m)
    points.push_back(channel->point(m));
  int transitions = 0;
  std::uint64_t fallbacks = 0;
  // Not scaled down: a single seed may send its point away from every boundary (a corner of a
  // grid), and the whole test takes well under a second even with the sanitizers.
  const int seeds = 12;
  for (const VectorKernel kernel : kernelsToTest()) {
    SymbolHardNoise noise(points, c.bps, shapeOf(c), kernel);
    for (int seed = 0; seed < seeds; ++seed) {
      UniformGenerator generator;
      generator.seed(seed * 7919 + 3);
      const int label = (seed * 37) % channel->constellationSize();
      // The first sigma (doubling from 2^-19) at which the decision is no longer the label.
      float low = 0x1p-19f;
      float high = low;
      while (high <= 64.0f && ruleDecision(*channel, generator, label, high) == label) {
        low = high;
        high *= 2.0f;
      }
      if (high > 64.0f || ruleDecision(*channel, generator, label, low) != label) continue;
      std::int32_t below = orderOf(low);
      std::int32_t above = orderOf(high);
      while (above - below > 1) {
        const std::int32_t middle = below + (above - below) / 2;
        if (ruleDecision(*channel, generator, label, floatFromOrder(middle)) == label) {
          below = middle;
        } else {
          above = middle;
        }
      }
      ++transitions;
      for (std::int32_t step = -40; step <= 40; ++step) {
        const float sigma = floatFromOrder(below + step);
        ASSERT_EQ(fastDecision(noise, generator, label, c.bps, sigma),
                  ruleDecision(*channel, generator, label, sigma))
            << kernelName(kernel) << " seed " << seed << " sigma " << sigma;
        fallbacks += noise.fallbackCounts().decisions;
      }
    }
  }
  EXPECT_GT(transitions, 0);
  // Right on the boundary the bounds cannot settle the decision: the exact path was taken.
  EXPECT_GT(fallbacks, 0u);
}

// A table that is no grid (or no circle) is still decided exactly, all on the exact path.
TEST(SymbolHardNoise, UnrecognisedTablesTakeTheExactPath) {
  QamChannel channel;
  channel.setSoftDecisions(0);
  ASSERT_TRUE(channel.setBitsPerSymbol(3));
  std::vector<ConstellationPoint> points;
  for (int m = 0; m < 8; ++m)
    points.push_back(channel.point(m));
  SymbolHardNoise circle(points, 3, SymbolHardNoise::Shape::circle);
  EXPECT_FALSE(circle.shapeRecognised());
  circle.reset(channel.generatorState(), channel.sigma());
  EXPECT_FALSE(circle.fastPathActive());
  expectSameDecisions(channel, circle, 5, 99, 1);

  PskChannel psk;
  ASSERT_TRUE(psk.setBitsPerSymbol(3));
  std::vector<ConstellationPoint> ring;
  for (int m = 0; m < 8; ++m)
    ring.push_back(psk.point(m));
  SymbolHardNoise grid(ring, 3, SymbolHardNoise::Shape::grid);
  EXPECT_FALSE(grid.shapeRecognised());
}

// Extreme and undefined noise levels.
TEST(SymbolHardNoise, OutOfRangeSigmaFollowsTheStraightforwardPath) {
  PskChannel channel;
  ASSERT_TRUE(channel.setBitsPerSymbol(3));
  std::vector<ConstellationPoint> ring;
  for (int m = 0; m < 8; ++m)
    ring.push_back(channel.point(m));
  SymbolHardNoise noise(ring, 3, SymbolHardNoise::Shape::circle);
  for (const float sigma : {0.0f, 1e-9f, 100.0f, std::nanf("")}) {
    noise.reset(channel.generatorState(), sigma);
    EXPECT_FALSE(noise.fastPathActive()) << sigma;
  }
}

}  // namespace
}  // namespace tsim
