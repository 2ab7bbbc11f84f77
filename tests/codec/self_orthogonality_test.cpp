#include "codec/self_orthogonality.h"

#include <gtest/gtest.h>

namespace tsim {
namespace {

struct OrthogonalityCase {
  const char* name;
  TapTable taps;
  bool selfOrthogonal;
};

TEST(SelfOrthogonality, DecidesByDistinctTapDifferences) {
  const OrthogonalityCase cases[] = {
      {"Golomb ruler 0 3 19 42", {{{0, 3, 19, 42}}}, true},
      {"equal steps 0 1 2", {{{0, 1, 2}}}, false},
      {"one tap", {{{5}}}, true},
      {"repeated tap", {{{0, 4, 4}}}, false},
      // Rate 2/3: within each branch and across the two branches all differences differ.
      {"rate 2/3 sample code", {{{0, 1, 10, 13}}, {{0, 4, 6, 11}}}, true},
      // Across branches: 4 - 0 and 5 - 1 both link bit p of branch 0 to bit p + 4 of branch 1.
      {"shared cross difference", {{{0, 1}}, {{4, 5}}}, false},
      // Two check branches of one information branch: 3 - 0 in the first, 8 - 5 in the second.
      {"repeat across check branches", {{{0, 3}, {5, 8}}}, false},
      {"two check branches", {{{0, 1}, {0, 3}}}, true},
  };
  for (const OrthogonalityCase& c : cases) {
    EXPECT_EQ(isSelfOrthogonal(c.taps), c.selfOrthogonal) << c.name;
  }
}

}  // namespace
}  // namespace tsim
