#include "channel/error_probability.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tsim {
namespace {

// p x^3 + q: the 3/8 rule is exact for cubics, and p and q must reach the integrand unchanged.
long double cubic(float x, float p, float q) {
  const long double wide = x;
  return p * wide * wide * wide + q;
}

TEST(ErrorProbabilityTest, SimpsonIsExactForCubicsOnExactNodes) {
  // Integer steps keep every node exact: [0, 3] with n = 1 and [0, 12] with n = 4 (h = 1).
  EXPECT_EQ(integrateSimpson38(0.0f, 3.0f, 1, 1.0f, 2.0f, cubic), 81.0L / 4 + 6);
  EXPECT_EQ(integrateSimpson38(0.0f, 12.0f, 4, 2.0f, -1.0f, cubic), 2.0L * 20736 / 4 - 12);
  EXPECT_EQ(integrateSimpson38(-3.0f, 0.0f, 1, 1.0f, 0.0f, cubic), -81.0L / 4);
}

TEST(ErrorProbabilityTest, NormalDensity) {
  EXPECT_NEAR(static_cast<double>(normalDensity(0.0f, 1.0f, 1.0f)), 0.3989422804014327, 1e-16);
  EXPECT_NEAR(static_cast<double>(normalDensity(-2.0f, 1.0f, 1.0f)), 0.05399096651318806, 1e-17);
}

TEST(ErrorProbabilityTest, GaussianTailKnownValuesOfTheMethod) {
  struct Case {
    double x;
    double expected;
    double tolerance;
  };
  const Case cases[] = {
      {0.5, 0.3085375, 1e-7},
      {1.0, 0.1586553, 1e-7},
      {2.0, 0.0227501, 1e-7},
      {3.0, 0.00134990, 1e-8},
      {-1.0, 0.8413447, 1e-7},
      // The stopping rule is relative to the integral from 0 to x, so the small tail at 5 carries
      // an absolute error: 2.85e-7 against the exact 2.87e-7.
      {5.0, 2.85e-7, 0.005e-7},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(static_cast<double>(gaussianTail(c.x)), c.expected, c.tolerance) << "x = " << c.x;
  }
}

TEST(ErrorProbabilityTest, GaussianTailIsExactlyHalfAtZeroAndSymmetric) {
  EXPECT_EQ(gaussianTail(0.0), 0.5L);
  EXPECT_EQ(gaussianTail(-0.0), 0.5L);
  for (double x : {0.1, 0.7, 1.3, 2.5, 4.0}) {
    EXPECT_NEAR(static_cast<double>(gaussianTail(-x) + gaussianTail(x)), 1.0, 1e-8) << "x = " << x;
    // Against the exact tail, to the absolute accuracy the stopping rule gives.
    EXPECT_NEAR(static_cast<double>(gaussianTail(x)), 0.5 * std::erfc(x / std::sqrt(2.0)), 1e-8)
        << "x = " << x;
  }
}

TEST(ErrorProbabilityTest, ComplementaryError) {
  EXPECT_EQ(complementaryError(0.0), 1.0L);
  EXPECT_NEAR(static_cast<double>(complementaryError(1.0)), 0.1573, 0.00005);
  EXPECT_NEAR(static_cast<double>(complementaryError(-0.5)), std::erfc(-0.5), 1e-8);
}

}  // namespace
}  // namespace tsim
