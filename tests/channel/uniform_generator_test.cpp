#include "channel/uniform_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace tsim {
namespace {

constexpr std::uint32_t kMask1 = 0x1FFFFFu;
constexpr std::uint32_t kMask2 = 0x7FFFFFFFu;

// Sets the state so that the next call of next() ends with state2 == output (and state1 == 0).
// One round is invertible on states with state1 < 2^21 and state2 < 2^31: the new state1 holds the
// low 21 bits of state2, the low 10 bits of the new state2 its top 10 bits, and the rest of the
// new state2 the low 21 bits of state1 ^ state2.
void presetNextOutput(UniformGenerator& generator, std::uint32_t output) {
  std::uint32_t state1 = 0;
  std::uint32_t state2 = output;
  for (int round = 0; round < 6; ++round) {
    const std::uint32_t previous2 = state1 | ((state2 & 0x3FFu) << 21);
    const std::uint32_t previous1 = ((state2 >> 10) & kMask1) ^ (previous2 & kMask1);
    state1 = previous1;
    state2 = previous2;
  }
  generator = UniformGenerator(state1, state2);
}

TEST(UniformGeneratorTest, SeedSetsTheStateWords) {
  UniformGenerator generator;
  generator.seed(-1);
  EXPECT_EQ(UniformGenerator::kMask1, kMask1);
  EXPECT_EQ(UniformGenerator::kMask2, kMask2);
  EXPECT_EQ(generator.state1(), 0xFFFFFFFFu);  // a negative seed is used as its bit pattern
  EXPECT_EQ(generator.state2(), 7799u);
}

TEST(UniformGeneratorTest, ASavedStateContinuesTheSequence) {
  UniformGenerator generator;
  generator.seed(77);
  generator.next();
  const UniformGenerator saved(generator.state1(), generator.state2());
  UniformGenerator copy = saved;
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(copy.next(), generator.next());
}

TEST(UniformGeneratorTest, KnownStateWordsAndOutputs) {
  struct Case {
    std::int32_t seed;
    std::vector<std::uint32_t> states;
    std::vector<double> outputs;
  };
  const Case cases[] = {
      {1,
       {3468188u, 969625063u, 805392057u, 166230558u},
       {0.0016150009, 0.45151686, 0.37503990, 0.077407136}},
      {0, {540862876u, 835538279u}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    UniformGenerator generator;
    generator.seed(c.seed);
    for (std::size_t i = 0; i < c.states.size(); ++i) {
      const long double value = generator.next();
      EXPECT_EQ(generator.state2(), c.states[i]) << "call " << i;
      EXPECT_EQ(value, static_cast<long double>(c.states[i]) / kMask2) << "call " << i;
      if (i < c.outputs.size()) {
        EXPECT_NEAR(static_cast<double>(value), c.outputs[i], 1e-8);
      }
    }
  }
}

TEST(UniformGeneratorTest, KnownGaussianSamples) {
  UniformGenerator generator;
  generator.seed(1);
  // The first pair (w1 about -0.9968, w2 about -0.097) lies outside the unit circle and is drawn
  // again, so these four samples take ten uniform values.
  const double expected[] = {-0.2015376, 0.7994209, -0.3819961, -1.160021};
  for (double e : expected)
    EXPECT_NEAR(static_cast<double>(gaussian(generator)), e, 1e-6);
}

TEST(UniformGeneratorTest, GaussianRoundsTheFirstCoordinateToSinglePrecision) {
  // Seed 1: the first pair is rejected, the second (uniforms 3 and 4) accepted. w1 is kept as a
  // float, and both the square of that float and the sum are formed in extended precision.
  UniformGenerator uniforms;
  uniforms.seed(1);
  uniforms.next();
  uniforms.next();
  const long double w1Wide = 2.0L * uniforms.next() - 1.0L;
  const float w1 = static_cast<float>(w1Wide);
  const long double w2 = 2.0L * uniforms.next() - 1.0L;
  const long double s = w2 * w2 + static_cast<long double>(w1) * w1;
  const long double expected = w1 * std::sqrt(-2.0L * std::log(s) / s);
  // The same without the rounding point differs in the last bits.
  const long double sWide = w2 * w2 + w1Wide * w1Wide;
  const long double unrounded = w1Wide * std::sqrt(-2.0L * std::log(sWide) / sWide);
  ASSERT_NE(expected, unrounded);
  UniformGenerator generator;
  generator.seed(1);
  EXPECT_EQ(gaussian(generator), expected);
  EXPECT_EQ(generator, uniforms);
}

TEST(UniformGeneratorTest, ReseedingRestartsTheSequence) {
  UniformGenerator generator;
  generator.seed(12345);
  std::vector<long double> first;
  for (int i = 0; i < 5; ++i)
    first.push_back(gaussian(generator));
  generator.next();
  generator.seed(12345);
  generator.seed(12345);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(gaussian(generator), first[static_cast<std::size_t>(i)]);
}

TEST(UniformGeneratorTest, OutputCoversTheClosedUnitInterval) {
  UniformGenerator generator;
  presetNextOutput(generator, 0);
  EXPECT_EQ(generator.next(), 0.0L);
  EXPECT_EQ(generator.state2(), 0u);
  presetNextOutput(generator, kMask2);
  EXPECT_EQ(generator.next(), 1.0L);
  EXPECT_EQ(generator.state2(), kMask2);
}

}  // namespace
}  // namespace tsim
