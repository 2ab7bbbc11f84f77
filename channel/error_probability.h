#pragma once

namespace tsim {

// Gaussian tail and complementary error function by numerical integration of the normal density
// (composite Simpson 3/8 rule, intervals doubled until the integral settles). No library error
// function is used, so the figures are those of this method: the stopping rule is relative to the
// integral from 0 to x (close to 0.5 for large x), so small tails carry a small absolute error
// (Q(5) comes out near 2.85e-7 against the exact 2.87e-7).

// An integrand f(x, p, q): x in single precision, p and q two parameters passed through.
using Integrand = long double (*)(float x, float p, float q);

// exp(-0.5 x^2) / sqrt(2 pi), x^2 formed from the single-precision x, all in extended precision
// (2 pi is the double constant 6.283185307179586). p and q are ignored.
long double normalDensity(float x, float p, float q);

// Composite Simpson 3/8 rule on 3n equal subintervals of [a, b] (n >= 1). The step h is computed
// in extended precision and kept in double; the abscissa advances in double by repeated addition
// of h and is rounded to single precision at every call of f; the interior sums are kept in double.
long double integrateSimpson38(float a, float b, int n, float p, float q, Integrand f);

// integrateSimpson38 with n = 8, 16, 32, ... until two successive results differ by at most 1e-7
// relative to the newer one, or n reaches 16384 (2 to 12 integrations).
long double integrateAdaptive(float a, float b, float p, float q, Integrand f);

// Q(x) = P(N > x) for a standard normal N: 0.5 exactly at 0 (and for NaN), otherwise 0.5 minus (or
// plus) the integral of the density between 0 and x rounded to single precision. Not limited to
// [0, 1]: callers limit their probabilities.
long double gaussianTail(double x);

// erfc(x) = 2 Q(x sqrt 2), the product formed in extended precision and passed on in double.
long double complementaryError(double x);

}  // namespace tsim
