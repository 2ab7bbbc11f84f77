#include "channel/gaussian_seeker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "channel/generator_jump.h"
#include "channel/uniform_generator.h"

namespace tsim {
namespace {

bool sameState(const UniformGenerator& a, const UniformGenerator& b) {
  return a == b;
}

// The polar method's acceptance, written out on its own: w1 rounded to single precision, w2 and
// s in extended precision, s = 1 accepted.
bool oracleAccepts(UniformGenerator& generator) {
  const long double r1 = generator.next();
  const float w1 = static_cast<float>(2.0L * r1 - 1.0L);
  const long double r2 = generator.next();
  const long double w2 = 2.0L * r2 - 1.0L;
  const long double s = w2 * w2 + static_cast<long double>(w1) * static_cast<long double>(w1);
  return !(s > 1.0L);
}

std::uint64_t oracleCount(UniformGenerator generator, std::uint64_t firstPair,
                          std::uint64_t pairs) {
  for (std::uint64_t pair = 0; pair < firstPair; ++pair)
    oracleAccepts(generator);
  std::uint64_t accepted = 0;
  for (std::uint64_t pair = 0; pair < pairs; ++pair)
    accepted += oracleAccepts(generator) ? 1 : 0;
  return accepted;
}

UniformGenerator seeded(std::int32_t seed) {
  UniformGenerator generator;
  generator.seed(seed);
  return generator;
}

// Stretches shorter than, equal to and longer than one vector refill (2048 pairs), at offsets
// inside and at the edge of refills; the longest ones meet pairs whose s is so close to 1 that
// the vector bound leaves them to the exact test.
TEST(GaussianSeekerTest, CountsAcceptedPairsLikeStepping) {
  struct Case {
    std::uint64_t firstPair;
    std::uint64_t pairs;
  };
  const Case cases[] = {{0, 0},    {0, 1},       {0, 2047},      {0, 2048},   {0, 2049},
                        {1, 4095}, {2048, 6000}, {12345, 20000}, {7, 300000}, {0, 1000000}};
  for (const std::int32_t seed : {1, -5, 31000}) {
    GaussianSeeker seeker;
    for (const Case& c : cases) {
      EXPECT_EQ(seeker.countAccepted(seeded(seed), c.firstPair, c.pairs),
                oracleCount(seeded(seed), c.firstPair, c.pairs))
          << "seed " << seed << " pairs " << c.firstPair << " + " << c.pairs;
    }
  }
}

// The generator after n samples equals the one gaussian() leaves, for every n in a stretch (so
// across every rejection in it), for n far into the sequence, from an origin that is no freshly
// seeded state, and from anchors anywhere before the sample (on rejected pairs too).
TEST(GaussianSeekerTest, FindsTheStateAfterAnySample) {
  for (const std::int32_t seed : {3, -1234567}) {
    for (const std::uint64_t skip : {0ull, 999ull}) {
      const UniformGenerator origin = jumpedAhead(seeded(seed), skip);
      GaussianSeeker seeker;
      UniformGenerator sequential = origin;
      std::vector<UniformGenerator> after{origin};
      for (int n = 1; n <= 12000; ++n) {
        gaussian(sequential);
        after.push_back(sequential);
      }
      for (std::uint64_t n = 0; n <= 3000; ++n) {
        ASSERT_TRUE(sameState(seeker.afterSamples(origin, n), after[n])) << seed << " sample " << n;
      }
      for (const std::uint64_t n : {4095ull, 4096ull, 8191ull, 12000ull}) {
        EXPECT_TRUE(sameState(seeker.afterSamples(origin, n), after[n])) << seed << " sample " << n;
        for (const std::uint64_t pair : {0ull, 1ull, 2000ull, 5000ull, 9000ull, 20000ull}) {
          const PairAnchor anchor{pair, seeker.countAccepted(origin, 0, pair)};
          EXPECT_TRUE(sameState(seeker.afterSamples(origin, n, anchor), after[n]))
              << seed << " sample " << n << " from pair " << pair;
        }
      }
    }
  }
}

// Long sequences: a sample deep in the sequence, found from the origin and from the anchor that
// prefix sums of counted stretches give, agrees with counting pairs up to it.
TEST(GaussianSeekerTest, AnchorsFromStretchCountsAgree) {
  const UniformGenerator origin = seeded(777);
  GaussianSeeker seeker;
  constexpr std::uint64_t kStretch = 100000;
  PairAnchor anchor;
  for (int k = 0; k < 5; ++k) {
    anchor.accepted += seeker.countAccepted(origin, anchor.pair, kStretch);
    anchor.pair += kStretch;
  }
  const std::uint64_t sample = anchor.accepted + 12345;
  const UniformGenerator fromOrigin = seeker.afterSamples(origin, sample);
  EXPECT_TRUE(sameState(seeker.afterSamples(origin, sample, anchor), fromOrigin));
  // One more sample from there is one gaussian() call.
  UniformGenerator next = fromOrigin;
  gaussian(next);
  EXPECT_TRUE(sameState(seeker.afterSamples(origin, sample + 1, anchor), next));
}

}  // namespace
}  // namespace tsim
