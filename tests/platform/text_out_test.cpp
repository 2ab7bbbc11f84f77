#include "platform/text_out.h"

#include <gtest/gtest.h>

#include <string>

namespace tsim {
namespace {

TEST(TextOutTest, FormatsShortAndLongText) {
  StringTextOut out;
  out.printf("%6.2e|%10lld", 0.000123, 42LL);
  EXPECT_EQ(out.text(), "1.23e-04|        42");
  const std::string wide(1000, 'x');
  EXPECT_EQ(formatText("<%s>", wide.c_str()), "<" + wide + ">");
}

}  // namespace
}  // namespace tsim
