#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tsim::testing {

// How much the long randomised tests simulate, from THRESHOLDSIM_TEST_SCALE: a positive number
// multiplies their amounts (10 for a long soak), the word "small" stands for 0.1 (the sanitizer
// builds of CI use it); unset, empty or anything else gives 1.
double testScale();
// The value testScale() gives for a setting's text (null: unset).
double parseTestScale(const char* text);

// count x testScale(), at least 1.
std::size_t scaled(std::size_t count);

}  // namespace tsim::testing
