/*
 * Evaluates the normal tail and erfc by integrating the normal density from 0 with the Simpson 3/8
 * rule, doubling the number of panels until successive results agree.
 */
#include "channel/error_probability.h"

#include <cmath>

namespace tsim {

long double normalDensity(float x, float, float) {
  const long double twoPi = 6.283185307179586;  // the double constant, widened
  const long double wide = x;
  return std::exp(-0.5L * (wide * wide)) / std::sqrt(twoPi);
}

long double integrateSimpson38(float a, float b, int n, float p, float q, Integrand f) {
  const double h = static_cast<double>((static_cast<long double>(b) - a) / (3.0L * n));
  double x = a + h;
  double sum3 = 0.0;
  double sum2 = 0.0;
  for (int i = 0; i < n; ++i) {
    sum3 = static_cast<double>(f(static_cast<float>(x), p, q) + sum3);
    x = x + h;
    sum3 = static_cast<double>(f(static_cast<float>(x), p, q) + sum3);
    x = x + h;
    sum2 = static_cast<double>(f(static_cast<float>(x), p, q) + sum2);
    x = x + h;
  }
  // The last node added to sum2 is the end point; subtracting f(b) leaves it with weight 1.
  return ((f(a, p, q) - f(b, p, q)) + 2.0L * sum2 + 3.0L * sum3) * h * 0.375L;
}

long double integrateAdaptive(float a, float b, float p, float q, Integrand f) {
  const long double tolerance = 1e-7;  // the double constant, widened
  int n = 8;
  long double previous = integrateSimpson38(a, b, n, p, q, f);
  for (;;) {
    n *= 2;
    const long double current = integrateSimpson38(a, b, n, p, q, f);
    // The test is written negated so that a NaN ratio also stops the loop, for example 0/0 when
    // both results are zero.
    if (!(std::fabs((current - previous) / current) > tolerance && n < 16384)) return current;
    previous = current;
  }
}

long double gaussianTail(double x) {
  // For x = 1 the integral is about 0.3413, which gives 0.1587.
  if (x > 0.0)
    return 0.5L - integrateAdaptive(0.0f, static_cast<float>(x), 1.0f, 1.0f, normalDensity);
  if (x < 0.0)
    return 0.5L + integrateAdaptive(static_cast<float>(x), 0.0f, 1.0f, 1.0f, normalDensity);
  return 0.5L;
}

long double complementaryError(double x) {
  const long double y = static_cast<long double>(x) * std::sqrt(2.0L);
  // For x = 1, Q(1.414) is about 0.0786, so erfc(1) comes out at about 0.157.
  return 2.0L * gaussianTail(static_cast<double>(y));
}

}  // namespace tsim
