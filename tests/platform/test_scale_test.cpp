// The test-scale setting every long test reads through one parser.
#include "support/test_scale.h"

#include <gtest/gtest.h>

namespace tsim::testing {
namespace {

TEST(TestScale, ParsesNumbersAndTheWordSmall) {
  struct Case {
    const char* text;
    double scale;
  };
  const Case cases[] = {
      {nullptr, 1.0}, {"", 1.0},   {"small", 0.1}, {"0.25", 0.25}, {"10", 10.0},
      {"0", 1.0},     {"-2", 1.0}, {"2x", 1.0},    {"nan", 1.0},   {"big", 1.0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseTestScale(c.text), c.scale) << (c.text == nullptr ? "(unset)" : c.text);
}

}  // namespace
}  // namespace tsim::testing
