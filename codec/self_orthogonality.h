#pragma once

#include <vector>

namespace tsim {

// Tap positions of a code's generating polynomials: taps[i][v] lists the taps of g(i, v),
// information branch i, check branch v, in file order.
using TapTable = std::vector<std::vector<std::vector<int>>>;

// Whether the code is self-orthogonal: no two check equations that hold an information bit share
// any other information bit, so the threshold decoder's votes on a bit are independent.
// Bit p of branch i enters check p - a of branch v for every tap a of g(i, v); that check also
// holds bit p - a + b of branch j for every tap b of g(j, v). So for every ordered pair of branches
// (i, j), the differences b - a over all check branches v (leaving out the bit itself: i = j with
// the same tap) must all differ. In tail-biting form positions are taken modulo L, and L >= 2
// maxTap + 1 keeps differences of at most maxTap apart modulo L, so integers decide. A tap that
// appears twice in one polynomial cancels in the sum and fails the test.
bool isSelfOrthogonal(const TapTable& taps);

}  // namespace tsim
