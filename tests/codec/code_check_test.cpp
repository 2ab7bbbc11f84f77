/*
 * Tests analyseCode on parsed code descriptions. Every code file in the examples directory must be
 * self-orthogonal, with guaranteedCorrectable equal to (distance - 1) / 2. A worked example checks
 * each reported property. Parameterized cases check, field by field, which colliding pair of check
 * equations is reported as the first. codeOf only records a parse failure and still returns, so
 * the analysis runs on whatever description the result holds.
 */
#include "codec/code_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tsim {
namespace {

// EXPECT rather than ASSERT: a helper that returns a value cannot use ASSERT, so a bad text is
// reported and its description is still returned.
CodeDescription codeOf(const std::string& text) {
  const CodeFileResult read = parseCodeDescription(text);
  EXPECT_EQ(read.status, CodeFileStatus::ok) << text;
  return read.description;
}

TEST(AnalyseCode, ShippedCodesAreSelfOrthogonal) {
  int codes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(
           std::string(THRESHOLDSIM_SOURCE_DIR) + "/examples/codes")) {
    const CodeFileResult read = readCodeDescriptionFile(entry.path().string());
    ASSERT_EQ(read.status, CodeFileStatus::ok) << entry.path();
    const CodeProperties p = analyseCode(read.description);
    EXPECT_FALSE(p.collision.has_value()) << entry.path();
    // Half the distance rounded down: distance 5 gives 2, distance 7 gives 3.
    EXPECT_EQ(p.guaranteedCorrectable, (p.codeDistance - 1) / 2) << entry.path();
    ++codes;
  }
  // A lower bound on the number of files, so an empty or misplaced directory fails instead of
  // passing with no codes checked.
  EXPECT_GE(codes, 17);
}

TEST(AnalyseCode, WorkedExampleProperties) {
  // Taps 0 3 19 42 on one information and one check branch give rate 1/(1+1) = 0.5, block length 2
  // x 42 + 1 = 85, four equations per bit and distance 4 + 1 = 5.
  const CodeProperties p = analyseCode(codeOf("nk=1\n  nr=1\n  i=0  v=0  4  0  3  19  42\n"));
  EXPECT_EQ(p.nk, 1);
  EXPECT_EQ(p.nr, 1);
  EXPECT_DOUBLE_EQ(p.rate, 0.5);
  EXPECT_EQ(p.blockLength, 85);
  EXPECT_EQ(p.equationsPerBit, std::vector<int>{4});
  EXPECT_EQ(p.codeDistance, 5);
  EXPECT_FALSE(p.collision.has_value());
  EXPECT_EQ(p.guaranteedCorrectable, 2);
}

// One parameter set: the test name suffix, the encoder.txt text and the collision that analyseCode
// must report.
struct CollisionCase {
  const char* name;
  std::string text;
  OrthogonalityCollision expected;
};

class CollisionTest : public ::testing::TestWithParam<CollisionCase> {};

TEST_P(CollisionTest, NamesTheFirstCollidingPair) {
  const CollisionCase& c = GetParam();
  const CodeProperties p = analyseCode(codeOf(c.text));
  ASSERT_TRUE(p.collision.has_value());
  const OrthogonalityCollision& got = *p.collision;
  const OrthogonalityCollision& want = c.expected;
  EXPECT_EQ(got.infoBranch, want.infoBranch);
  EXPECT_EQ(got.firstCheckBranch, want.firstCheckBranch);
  EXPECT_EQ(got.firstTap, want.firstTap);
  EXPECT_EQ(got.secondCheckBranch, want.secondCheckBranch);
  EXPECT_EQ(got.secondTap, want.secondTap);
  EXPECT_EQ(got.sharedBranch, want.sharedBranch);
  EXPECT_EQ(got.sharedOffset, want.sharedOffset);
  // Any collision drops the guaranteed correction count to zero, whatever the distance.
  EXPECT_EQ(p.guaranteedCorrectable, 0);
}

// Expected fields in order: infoBranch, firstCheckBranch, firstTap, secondCheckBranch, secondTap,
// sharedBranch, sharedOffset. For example, {0, 0, 5, 0, 5, 0, 0} is tap 5 colliding with itself,
// sharing branch 0 at offset 0.
INSTANTIATE_TEST_SUITE_P(
    Codes, CollisionTest,
    ::testing::Values(
        // Taps 0 1 2 3: the equations at taps 0 and 1 both hold the bit one position after.
        CollisionCase{
            "consecutive_taps", "nk=1\n  nr=1\n  i=0  v=0  4  0  1  2  3\n", {0, 0, 0, 0, 1, 0, 1}},
        // Differences 3-0 and 6-3 are equal.
        CollisionCase{
            "equal_differences", "nk=1\n  nr=1\n  i=0  v=0  3  0  3  6\n", {0, 0, 0, 0, 3, 0, 3}},
        // Each polynomial alone is orthogonal, but both have the difference 4: the equations at
        // taps 0 and 4 of a bit of branch 0 both hold bit 1 of branch 1.
        CollisionCase{"across_branches",
                      "nk=2\n  nr=1\n  i=0  v=0  2  0  4\n  i=1  v=0  2  1  5\n",
                      {0, 0, 0, 0, 4, 1, 1}},
        CollisionCase{
            "duplicate_tap", "nk=1\n  nr=1\n  i=0  v=0  3  0  5  5\n", {0, 0, 5, 0, 5, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tsim
