/*
 * Checks parseLabOptions on command-line argument lists. A table of cases compares only the
 * returned error string, where an empty string means the arguments were accepted. A second test
 * reads back where accepted values are stored in the options and their overrides, and that the
 * help flag wins over other problems.
 */
#include "driver/lab_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tsim {
namespace {

// name becomes the gtest case name through the lambda passed to INSTANTIATE_TEST_SUITE_P.
struct OptionCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string error;  // "" when accepted
};

class LabOptionsTest : public ::testing::TestWithParam<OptionCase> {};

// Only the error text is compared here; where the values end up is checked in
// ValuesLandWhereTheyBelong.
TEST_P(LabOptionsTest, AcceptsOrNamesTheProblem) {
  const OptionCase& c = GetParam();
  EXPECT_EQ(parseLabOptions(c.arguments).error, c.error);
}

// The cases cover a single plus sign, which is accepted, and two signs, which are refused even
// inside a list. They also cover the "=" form with an empty value and a flag given a value. A
// cascade list longer than any iteration count is accepted, and a segment count of 0 is refused.
// The remaining cases cover a misspelt option, and help beside otherwise bad input.
INSTANTIATE_TEST_SUITE_P(
    Cases, LabOptionsTest,
    ::testing::Values(
        OptionCase{"plus_sign", {"--seed", "+5"}, ""},
        OptionCase{"two_signs", {"--seed", "+-5"}, "--seed +-5: expected a 32-bit integer"},
        OptionCase{"two_signs_in_a_list",
                   {"--weights=1,+-2"},
                   "--weights 1,+-2: expected a comma-separated list of integers from -1000000 "
                   "to 1000000, one entry per iteration"},
        OptionCase{"equals_form", {"--bps=3", "--modulation=2"}, ""},
        OptionCase{
            "empty_value_after_equals", {"--bps="}, "--bps : expected an integer from 1 to 8"},
        OptionCase{"flag_with_value", {"--error-blocks=1"}, "--error-blocks takes no value"},
        OptionCase{
            "list_longer_than_any_itert", {"--cascade-types", "0,0,0,2,0,0,0,0,0,0,0,0"}, ""},
        OptionCase{"segments_zero",
                   {"--segments", "0"},
                   "--segments 0: expected an integer of at "
                   "least 1"},
        OptionCase{"check_code_without_file", {"--check-code", "--dir", "x"}, ""},
        OptionCase{"unknown", {"--segment=2"}, "unknown option --segment (see --help)"},
        // Asking for help never fails.
        OptionCase{"help_beside_a_bad_combination", {"--bps", "7", "--help"}, ""},
        OptionCase{"help_beside_an_unknown_option", {"-h", "--frobnicate"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LabOptionsTest, ValuesLandWhereTheyBelong) {
  // Separate and "=" forms are mixed; a negative seed must reach channelSeed intact.
  const LabParse parse = parseLabOptions({"--seed=-7", "--segments", "3", "--channel-info",
                                          "--check-code", "c.txt", "--thresholds=4,3"});
  ASSERT_EQ(parse.error, "");
  const LabOptions& o = parse.options;
  EXPECT_EQ(o.overrides.channelSeed, -7);
  EXPECT_EQ(o.overrides.codec.segmentCount, 3);
  EXPECT_TRUE(o.overrides.channelInfo);
  EXPECT_EQ(o.checkCode, "c.txt");
  EXPECT_EQ(o.overrides.codec.thresholds, (std::vector<int>{4, 3}));
  // --check-code as the last argument, with no path after it, leaves checkCode empty.
  EXPECT_EQ(parseLabOptions({"--check-code"}).options.checkCode, "");
  EXPECT_TRUE(parseLabOptions({"--bps", "7", "--help"}).options.help);
}

}  // namespace
}  // namespace tsim
