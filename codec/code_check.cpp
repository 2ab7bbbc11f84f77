#include "codec/code_check.h"

#include <algorithm>
#include <vector>

namespace tsim {
namespace {

struct EquationId {
  int checkBranch = -1;
  int tap = 0;
};

// The first pair of check equations of a bit of branch i0 that share another information bit.
// The bit sits at position 0; its equation (v, -tau) holds the bits (i1, sigma - tau) for every
// tap sigma of g(i1, v). Offsets lie in -maxTap..maxTap, fewer than L values, so two offsets that
// differ are different positions of the cyclic block too.
std::optional<OrthogonalityCollision> firstCollision(const CodeDescription& code, int i0, int nk,
                                                     int nr, int maxTap) {
  const int span = 2 * maxTap + 1;
  std::vector<EquationId> owner(static_cast<std::size_t>(nk * span));
  for (int v = 0; v < nr; ++v) {
    const std::vector<int>& own = code.generators[i0][v];
    for (std::size_t a = 0; a < own.size(); ++a) {
      const int tau = own[a];
      if (std::find(own.begin(), own.begin() + static_cast<long>(a), tau) !=
          own.begin() + static_cast<long>(a)) {
        // The same equation listed twice: it holds the bit twice, which cancels.
        return OrthogonalityCollision{i0, v, tau, v, tau, i0, 0};
      }
      for (int i1 = 0; i1 < nk; ++i1) {
        for (const int sigma : code.generators[i1][v]) {
          const int offset = sigma - tau;
          if (i1 == i0 && offset == 0) continue;
          EquationId& seen = owner[static_cast<std::size_t>(i1 * span + offset + maxTap)];
          if (seen.checkBranch < 0) {
            seen = EquationId{v, tau};
          } else if (seen.checkBranch != v || seen.tap != tau) {
            return OrthogonalityCollision{i0, seen.checkBranch, seen.tap, v, tau, i1, offset};
          }
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace

CodeProperties analyseCode(const CodeDescription& code) {
  CodeProperties p;
  p.nk = std::clamp(code.nk, 0, kUsedBranches);
  p.nr = std::clamp(code.nr, 0, kUsedBranches);
  if (p.nk + p.nr > 0) p.rate = static_cast<double>(p.nk) / (p.nk + p.nr);
  int maxTap = 0;
  for (int i = 0; i < kUsedBranches; ++i) {
    for (int v = 0; v < kUsedBranches; ++v) {
      for (const int tap : code.generators[i][v])
        maxTap = std::max(maxTap, tap);
    }
  }
  p.blockLength = 2 * maxTap + 1;
  int fewest = 10000;
  for (int i = 0; i < p.nk; ++i) {
    int equations = 0;
    for (int v = 0; v < p.nr; ++v)
      equations += static_cast<int>(code.generators[i][v].size());
    p.equationsPerBit.push_back(equations);
    fewest = std::min(fewest, equations);
  }
  p.codeDistance = 1 + fewest;
  for (int i = 0; i < p.nk && !p.collision; ++i)
    p.collision = firstCollision(code, i, p.nk, p.nr, maxTap);
  p.guaranteedCorrectable = p.collision || p.nk == 0 ? 0 : fewest / 2;
  return p;
}

}  // namespace tsim
