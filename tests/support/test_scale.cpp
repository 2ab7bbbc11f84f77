#include "support/test_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tsim::testing {

double parseTestScale(const char* text) {
  if (text == nullptr) return 1.0;
  if (std::strcmp(text, "small") == 0) return 0.1;
  char* end = nullptr;
  const double scale = std::strtod(text, &end);
  // The whole text must be the number: "0.5x" or "" is not a scale.
  if (end == text || *end != '\0' || !std::isfinite(scale) || scale <= 0) return 1.0;
  return scale;
}

double testScale() {
  return parseTestScale(std::getenv("THRESHOLDSIM_TEST_SCALE"));
}

std::size_t scaled(std::size_t count) {
  return std::max<std::size_t>(1,
                               static_cast<std::size_t>(static_cast<double>(count) * testScale()));
}

}  // namespace tsim::testing
