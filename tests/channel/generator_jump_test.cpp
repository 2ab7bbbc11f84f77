#include "channel/generator_jump.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "channel/uniform_generator.h"

namespace tsim {
namespace {

bool sameState(const UniformGenerator& a, const UniformGenerator& b) {
  return a == b;
}

// A jump equals stepping, from seeded states (state1 holding all 32 bits of the seed) and from
// states reached by stepping, for counts of 0, 1 and many, and across many consecutive values.
TEST(GeneratorJumpTest, JumpEqualsStepping) {
  for (const std::int32_t seed : {0, 1, -1, 7799, 32767, -2147483647 - 1}) {
    UniformGenerator origin;
    origin.seed(seed);
    UniformGenerator stepped = origin;
    std::uint64_t done = 0;
    for (const std::uint64_t count : {0ull, 1ull, 1ull, 2ull, 63ull, 1000ull, 300007ull}) {
      for (std::uint64_t k = 0; k < count; ++k)
        stepped.next();
      done += count;
      ASSERT_TRUE(sameState(jumpedAhead(origin, done), stepped)) << seed << " after " << done;
      // From an intermediate state as well, which no longer holds the seed's upper bits.
      ASSERT_TRUE(sameState(jumpedAhead(jumpedAhead(origin, done / 2), done - done / 2), stepped));
    }
    UniformGenerator walker = origin;
    for (std::uint64_t k = 1; k <= 2000; ++k) {
      walker.next();
      ASSERT_TRUE(sameState(jumpedAhead(origin, k), walker)) << seed << " after " << k;
    }
  }
}

// Counts far beyond stepping: the jump composes (a jump by a + b is a jump by a, then by b).
TEST(GeneratorJumpTest, LargeJumpsCompose) {
  UniformGenerator origin;
  origin.seed(12345);
  const std::uint64_t counts[] = {0xFFFFFFFFFFFFFFF0ull, 0x123456789ABCDEFull, 1ull << 40,
                                  (1ull << 40) + 1};
  for (const std::uint64_t large : counts) {
    const std::uint64_t part = large / 7 + 3;
    EXPECT_TRUE(
        sameState(jumpedAhead(origin, large), jumpedAhead(jumpedAhead(origin, part), large - part)))
        << large;
    // and a stepped tail after a large jump
    UniformGenerator stepped = jumpedAhead(origin, large);
    for (int k = 0; k < 5; ++k)
      stepped.next();
    EXPECT_TRUE(sameState(jumpedAhead(origin, large + 5), stepped)) << large;
  }
}

TEST(GeneratorJumpTest, TableJumpEqualsJump) {
  for (const std::uint64_t steps : {0ull, 1ull, 256ull, 1000003ull}) {
    const GeneratorJump jump(steps);
    UniformGenerator generator;
    generator.seed(-77);
    for (int k = 0; k < 50; ++k) {
      EXPECT_EQ(jump.apply(packGeneratorState(generator)),
                packGeneratorState(jumpedAhead(generator, steps)))
          << steps;
      generator.next();
    }
  }
}

}  // namespace
}  // namespace tsim
