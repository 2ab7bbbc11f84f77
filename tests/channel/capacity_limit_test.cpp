#include "channel/capacity_limit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tsim {
namespace {

struct LimitCase {
  const char* name;
  double rate;
  double hardDb;  // NaN where no published reference is checked
  double softDb;
};

class CapacityLimitTest : public ::testing::TestWithParam<LimitCase> {};

// Reference values of the binary-input Shannon limits, to 0.005 dB.
TEST_P(CapacityLimitTest, MatchesTheReferenceLimits) {
  const LimitCase& c = GetParam();
  if (!std::isnan(c.hardDb)) {
    EXPECT_NEAR(hardDecisionLimitDb(c.rate), c.hardDb, 0.005);
  }
  if (!std::isnan(c.softDb)) {
    EXPECT_NEAR(softDecisionLimitDb(c.rate), c.softDb, 0.005);
  }
  // Soft decisions always need less than hard ones (about 2 dB less at low rates).
  EXPECT_LT(softDecisionLimitDb(c.rate), hardDecisionLimitDb(c.rate));
}

INSTANTIATE_TEST_SUITE_P(Rates, CapacityLimitTest,
                         ::testing::Values(LimitCase{"rate_1_2", 0.5, 1.773, 0.187},
                                           LimitCase{"rate_2_3", 2.0 / 3.0, 2.514, NAN},
                                           LimitCase{"rate_3_4", 0.75, 3.007, NAN}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CapacityTest, ChannelCapacitiesAtTheirEnds) {
  EXPECT_DOUBLE_EQ(binarySymmetricCapacity(0.0), 1.0);
  EXPECT_DOUBLE_EQ(binarySymmetricCapacity(0.5), 0.0);
  EXPECT_NEAR(binarySymmetricCapacity(0.11), 0.5, 0.001);
  EXPECT_NEAR(binaryInputAwgnCapacity(1e4), 1.0, 1e-9);
  EXPECT_NEAR(binaryInputAwgnCapacity(1e-6), 0.0, 1e-5);
  // Rates outside (0, 1) have no limit.
  EXPECT_TRUE(std::isnan(hardDecisionLimitDb(1.0)));
  EXPECT_TRUE(std::isnan(softDecisionLimitDb(0.0)));
}

}  // namespace
}  // namespace tsim
