/*
 * Decides self-orthogonality by collecting, for each ordered branch pair, the tap differences over
 * all shared check branches and rejecting any repeated value.
 */
#include "codec/self_orthogonality.h"

#include <algorithm>
#include <cstddef>

namespace tsim {

bool isSelfOrthogonal(const TapTable& taps) {
  std::vector<int> differences;
  for (std::size_t i = 0; i < taps.size(); ++i) {
    for (std::size_t j = 0; j < taps.size(); ++j) {
      differences.clear();
      // Check branches beyond the shorter of the two rows are ignored.
      const std::size_t checks = std::min(taps[i].size(), taps[j].size());
      for (std::size_t v = 0; v < checks; ++v) {
        const std::vector<int>& own = taps[i][v];
        const std::vector<int>& other = taps[j][v];
        for (std::size_t a = 0; a < own.size(); ++a) {
          for (std::size_t b = 0; b < other.size(); ++b) {
            // Skips only a bit's own pairing with itself; a tap repeated in one polynomial still
            // yields a zero difference twice.
            if (i == j && a == b) continue;
            differences.push_back(other[b] - own[a]);
          }
        }
      }
      // After sorting, equal differences sit side by side, so adjacent_find finds any repeat.
      std::sort(differences.begin(), differences.end());
      if (std::adjacent_find(differences.begin(), differences.end()) != differences.end()) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace tsim
