#include "driver/stop_rules.h"

#include <gtest/gtest.h>

namespace tsim {
namespace {

// A clock that moves on by a fixed step at every reading.
class SteppingClock : public Clock {
 public:
  explicit SteppingClock(int stepMilliseconds) : step_(stepMilliseconds) {}
  std::int64_t calendarSeconds() override { return 0; }
  WallTime now() override {
    const WallTime time{elapsed_ / 1000, static_cast<int>(elapsed_ % 1000)};
    elapsed_ += step_;
    return time;
  }
  std::string localTimeText(std::int64_t) override { return ""; }

 private:
  std::int64_t step_;
  std::int64_t elapsed_ = 0;
};

// Blocks of 100 bits, every fourth one holding 1 + (index mod 5) errors.
std::int64_t errorsOfBlock(int index) {
  return index % 4 == 3 ? 1 + index % 5 : 0;
}

TEST(PointStopRules, WithoutRulesOnlySums) {
  PointStopRules rules(ResultsOptions{}, nullptr, 100);
  for (int b = 0; b < 1000; ++b)
    EXPECT_FALSE(rules.afterBlock(errorsOfBlock(b)));
  EXPECT_EQ(rules.sums().blocks, 1000);
  EXPECT_EQ(rules.sums().erroneousBlocks, 250);
  EXPECT_FALSE(rules.reason());
  EXPECT_EQ(rules.elapsedSeconds(), 0.0);
}

// The point ends after the first erroneous block at which the interval is narrow enough, and not
// earlier: the same sums one block before did not meet the rule.
TEST(PointStopRules, PrecisionEndsAtTheFirstErroneousBlockThatMeetsIt) {
  for (const double precision : {0.5, 0.2, 0.1}) {
    ResultsOptions options;
    options.precision = precision;
    PointStopRules rules(options, nullptr, 100);
    int stopped = -1;
    for (int b = 0; b < 100000 && stopped < 0; ++b) {
      if (rules.afterBlock(errorsOfBlock(b))) stopped = b;
    }
    ASSERT_GE(stopped, 0) << precision;
    EXPECT_EQ(rules.reason(), StopReason::precision);
    EXPECT_GT(errorsOfBlock(stopped), 0);
    const BlockErrorSums& sums = rules.sums();
    const auto width = [](const BlockErrorSums& s) {
      const double rate = static_cast<double>(s.errors) / (static_cast<double>(s.blocks) * 100);
      return relativeHalfWidth(bitErrorRateInterval(s, 100, 0.95), rate);
    };
    EXPECT_LE(width(sums), precision);
    BlockErrorSums before;
    for (int b = 0; b < stopped - 4; ++b)
      before.addBlock(errorsOfBlock(b));
    EXPECT_GT(width(before), precision) << "the erroneous block before already met the rule";
  }
}

TEST(PointStopRules, TimeEndsThePointOnceTheLimitHasPassed) {
  SteppingClock clock(250);  // the point's start reads 0, then every block 0.25 s more
  ResultsOptions options;
  options.maxSeconds = 1.0;
  PointStopRules rules(options, &clock, 100);
  EXPECT_FALSE(rules.afterBlock(0));  // 0.25 s
  EXPECT_FALSE(rules.afterBlock(3));  // 0.5 s
  EXPECT_FALSE(rules.afterBlock(0));  // 0.75 s
  EXPECT_TRUE(rules.afterBlock(0));   // 1.0 s
  EXPECT_EQ(rules.reason(), StopReason::time);
  EXPECT_EQ(rules.sums().blocks, 4);
}

}  // namespace
}  // namespace tsim
