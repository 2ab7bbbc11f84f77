#include "driver/confidence_interval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tsim {
namespace {

// Reference values by exact binomial sums in 40-digit arithmetic: the ends solve
// P(X >= k; n, p) = alpha/2 and P(X <= k; n, p) = alpha/2.
struct ExactCase {
  std::int64_t events;
  std::int64_t trials;
  double level;
  double lower;
  double upper;
};

TEST(ClopperPearson, MatchesExactBinomialBounds) {
  const ExactCase cases[] = {
      {0, 100, 0.95, 0.0, 0.0362166926451764},
      {5, 1000, 0.95, 0.00162541951756276, 0.0116294705598121},
      {1, 10, 0.95, 0.00252857854446178, 0.445016117028195},
      {10, 10, 0.95, 0.691502892181239, 1.0},
      {20, 250, 0.95, 0.0495497442183133, 0.12085038082992},
      {3, 20, 0.95, 0.0320709371854637, 0.378926826545314},
      {7, 50, 0.99, 0.0424687873788344, 0.309106965964819},
  };
  for (const ExactCase& c : cases) {
    const Interval interval = clopperPearson(c.events, c.trials, c.level);
    EXPECT_NEAR(interval.lower, c.lower, 1e-12 * (1.0 + c.lower))
        << c.events << " of " << c.trials << " at " << c.level;
    EXPECT_NEAR(interval.upper, c.upper, 1e-12 * c.upper)
        << c.events << " of " << c.trials << " at " << c.level;
  }
}

// Closed forms at the edges: 0 events give 1 - (alpha/2)^(1/n) above, n events (alpha/2)^(1/n)
// below, one event 1 - (1 - alpha/2)^(1/n) below; a large n stays accurate.
TEST(ClopperPearson, ClosedFormsAtTheEdges) {
  for (const std::int64_t n : {1, 7, 100, 250, 100000, 10000000}) {
    for (const double level : {0.9, 0.95, 0.99}) {
      const double half = (1.0 - level) / 2.0;
      const double root = 1.0 / static_cast<double>(n);
      EXPECT_NEAR(clopperPearson(0, n, level).upper, -std::expm1(std::log(half) * root),
                  1e-10 * clopperPearson(0, n, level).upper)
          << n;
      EXPECT_EQ(clopperPearson(0, n, level).lower, 0.0);
      EXPECT_NEAR(clopperPearson(n, n, level).lower, std::pow(half, root), 1e-12) << n;
      EXPECT_EQ(clopperPearson(n, n, level).upper, 1.0);
      const double one = -std::expm1(std::log1p(-half) * root);
      EXPECT_NEAR(clopperPearson(1, n, level).lower, one, 1e-10 * one) << n;
    }
  }
  EXPECT_EQ(clopperPearson(0, 0, 0.95).lower, 0.0);
  EXPECT_EQ(clopperPearson(0, 0, 0.95).upper, 1.0);
}

TEST(StudentQuantile, MatchesClosedFormsAndTables) {
  const double pi = std::acos(-1.0);
  for (const double p : {0.6, 0.9, 0.975, 0.995, 0.9999}) {
    EXPECT_NEAR(static_cast<double>(studentQuantile(p, 1)), std::tan(pi * (p - 0.5)),
                1e-10 * std::tan(pi * (p - 0.5)));
    const double two = (2 * p - 1) / std::sqrt(2 * p * (1 - p));
    EXPECT_NEAR(static_cast<double>(studentQuantile(p, 2)), two, 1e-12 * two);
    EXPECT_NEAR(static_cast<double>(studentQuantile(1 - p, 2)), -two, 1e-12 * two);
  }
  // 40-digit references for P(T <= t) = 0.975.
  const std::pair<double, double> table[] = {{5, 2.57058183563632},
                                             {10, 2.22813885198627},
                                             {30, 2.04227245630124},
                                             {1000, 1.96233908082641}};
  for (const auto& [degrees, t] : table) {
    EXPECT_NEAR(static_cast<double>(studentQuantile(0.975, degrees)), t, 1e-12) << degrees;
  }
  // Near the normal quantile for a point of a million blocks.
  EXPECT_NEAR(static_cast<double>(studentQuantile(0.975, 1e6)), 1.959966, 1e-5);
}

TEST(IncompleteBeta, MatchesReferenceValues) {
  EXPECT_NEAR(static_cast<double>(regularizedIncompleteBeta(2.5L, 3.5L, 0.3L)),
              0.29675298929566637832, 1e-15);
  EXPECT_NEAR(static_cast<double>(regularizedIncompleteBeta(50, 0.5L, 0.97L)),
              0.081699333721822626027, 1e-15);
  EXPECT_EQ(regularizedIncompleteBeta(2, 3, 0), 0.0L);
  EXPECT_EQ(regularizedIncompleteBeta(2, 3, 1), 1.0L);
}

// Synthetic points whose errors come in bursts: each block is erroneous with probability q and
// then holds 1 + G errors, G geometric with mean `extra`, at most m in all. The true bit error
// rate is q E[e] / m.
class BurstyPoints {
 public:
  BurstyPoints(double q, double extra, std::int64_t m) : q_(q), stop_(1.0 / (1.0 + extra)), m_(m) {
    // E[min(1 + G, m)] = sum over k = 0..m-1 of P(1 + G > k) = 1 + sum_{k=1}^{m-1} (1 - s)^k.
    double mean = 1.0;
    double tail = 1.0;
    for (std::int64_t k = 1; k < m; ++k) {
      tail *= 1.0 - stop_;
      mean += tail;
    }
    trueRate_ = q * mean / static_cast<double>(m);
  }

  double trueRate() const { return trueRate_; }

  BlockErrorSums draw(std::int64_t blocks, std::mt19937_64& generator) const {
    BlockErrorSums sums;
    for (std::int64_t b = 0; b < blocks; ++b) {
      std::int64_t errors = 0;
      if (uniform(generator) < q_) {
        errors = 1;
        while (errors < m_ && uniform(generator) >= stop_)
          ++errors;
      }
      sums.addBlock(errors);
    }
    return sums;
  }

 private:
  // 53 random bits as a double in [0, 1): the same sequence on every platform.
  static double uniform(std::mt19937_64& generator) {
    return static_cast<double>(generator() >> 11) * 0x1.0p-53;
  }
  double q_;
  double stop_;
  std::int64_t m_;
  double trueRate_ = 0.0;
};

struct Coverage {
  double burst = 0.0;
  double naive = 0.0;
};

Coverage measureCoverage(const BurstyPoints& source, std::int64_t blocks, std::int64_t m,
                         int points, std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  int burstHits = 0;
  int naiveHits = 0;
  for (int point = 0; point < points; ++point) {
    const BlockErrorSums sums = source.draw(blocks, generator);
    const Interval burst = bitErrorRateInterval(sums, m, 0.95);
    const Interval naive = naiveBitErrorRateInterval(sums, m, 0.95);
    burstHits += burst.lower <= source.trueRate() && source.trueRate() <= burst.upper;
    naiveHits += naive.lower <= source.trueRate() && source.trueRate() <= naive.upper;
  }
  return {static_cast<double>(burstHits) / points, static_cast<double>(naiveHits) / points};
}

// With bursts of about 7 errors and 30 to 100 erroneous blocks per point the per-block interval
// covers near 95 %, the interval that counts bits as independent trials far less; 800 points give
// a standard error near 0.8 %.
TEST(BitErrorRateInterval, CoversBurstyErrorsAtTheNominalLevel) {
  const std::int64_t m = 1000;
  struct Scenario {
    double q;
    std::int64_t blocks;
  };
  for (const Scenario s : {Scenario{0.01, 3000}, Scenario{0.05, 1000}, Scenario{0.2, 500}}) {
    const BurstyPoints source(s.q, 6.0, m);
    const Coverage coverage = measureCoverage(source, s.blocks, m, 800, 20240613);
    EXPECT_GE(coverage.burst, 0.925) << "q " << s.q;
    EXPECT_LE(coverage.burst, 0.975) << "q " << s.q;
    EXPECT_LT(coverage.naive, 0.80) << "q " << s.q;
  }
}

// Few erroneous blocks (about 3 per point): the interval may cover more than the level, not less.
TEST(BitErrorRateInterval, FewErroneousBlocksStayConservative) {
  const std::int64_t m = 500;
  const BurstyPoints source(0.003, 10.0, m);
  const Coverage coverage = measureCoverage(source, 1000, m, 1000, 7);
  EXPECT_GE(coverage.burst, 0.95);
  EXPECT_LT(coverage.naive, 0.85);
}

TEST(BitErrorRateInterval, EdgeCases) {
  // No decoder error: from 0 up to the exact block bound, since no block holds more than m errors.
  BlockErrorSums clean;
  for (int b = 0; b < 100; ++b)
    clean.addBlock(0);
  const Interval none = bitErrorRateInterval(clean, 2002, 0.95);
  EXPECT_EQ(none.lower, 0.0);
  EXPECT_DOUBLE_EQ(none.upper, clopperPearson(0, 100, 0.95).upper);
  EXPECT_TRUE(std::isinf(relativeHalfWidth(none, 0.0)));

  // One erroneous block: between one error in each block of the exact lower rate and m errors in
  // each block of the upper rate.
  BlockErrorSums one = clean;
  one.addBlock(40);
  const Interval single = bitErrorRateInterval(one, 2002, 0.95);
  EXPECT_DOUBLE_EQ(single.lower, clopperPearson(1, 101, 0.95).lower / 2002);
  EXPECT_DOUBLE_EQ(single.upper, clopperPearson(1, 101, 0.95).upper);

  // Every block erroneous with the same count: no sample variance, yet an interval of width.
  BlockErrorSums equal;
  for (int b = 0; b < 50; ++b)
    equal.addBlock(3);
  const Interval flat = bitErrorRateInterval(equal, 100, 0.95);
  EXPECT_LT(flat.lower, 0.03);
  EXPECT_GE(flat.upper, 0.03);
  EXPECT_LT(flat.lower, flat.upper);

  // No block at all says nothing.
  const Interval empty = bitErrorRateInterval(BlockErrorSums{}, 100, 0.95);
  EXPECT_EQ(empty.lower, 0.0);
  EXPECT_EQ(empty.upper, 1.0);

  // A wider level gives a wider interval; the estimate lies inside.
  BlockErrorSums many;
  for (int b = 0; b < 400; ++b)
    many.addBlock(b % 10 == 0 ? 1 + b % 7 : 0);
  const double rate = static_cast<double>(many.errors) / (400.0 * 100.0);
  const Interval i90 = bitErrorRateInterval(many, 100, 0.90);
  const Interval i99 = bitErrorRateInterval(many, 100, 0.99);
  EXPECT_LT(i99.lower, i90.lower);
  EXPECT_GT(i99.upper, i90.upper);
  EXPECT_LT(i90.lower, rate);
  EXPECT_GT(i90.upper, rate);
}

}  // namespace
}  // namespace tsim
