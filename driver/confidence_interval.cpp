#include "driver/confidence_interval.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tsim {
namespace {

// The continued fraction of I_x(a, b) without its prefactor, by the modified Lentz method. It
// converges fast for x < (a + 1) / (a + b + 2); the number of terms grows about as
// sqrt(max(a, b)), so the limit leaves room for points of 2^31 blocks.
long double betaContinuedFraction(long double a, long double b, long double x) {
  constexpr int kMaxTerms = 1000000;
  constexpr long double kEpsilon = 1e-18L;
  constexpr long double kTiny = std::numeric_limits<long double>::min() / kEpsilon;
  const auto guard = [](long double value) { return std::fabs(value) < kTiny ? kTiny : value; };
  const long double sum = a + b;
  const long double above = a + 1.0L;
  const long double below = a - 1.0L;
  long double c = 1.0L;
  long double d = 1.0L / guard(1.0L - sum * x / above);
  long double h = d;
  for (int m = 1; m <= kMaxTerms; ++m) {
    const long double twice = 2.0L * m;
    long double term = m * (b - m) * x / ((below + twice) * (a + twice));
    d = 1.0L / guard(1.0L + term * d);
    c = guard(1.0L + term / c);
    h *= d * c;
    term = -(a + m) * (sum + m) * x / ((a + twice) * (above + twice));
    d = 1.0L / guard(1.0L + term * d);
    c = guard(1.0L + term / c);
    const long double step = d * c;
    h *= step;
    if (std::fabs(step - 1.0L) < kEpsilon) break;
  }
  return h;
}

}  // namespace

long double regularizedIncompleteBeta(long double a, long double b, long double x) {
  if (x <= 0.0L) return 0.0L;
  if (x >= 1.0L) return 1.0L;
  const long double logFront =
      std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x);
  const long double front = std::exp(logFront);
  if (x < (a + 1.0L) / (a + b + 2.0L)) return front * betaContinuedFraction(a, b, x) / a;
  return 1.0L - front * betaContinuedFraction(b, a, 1.0L - x) / b;
}

long double inverseRegularizedIncompleteBeta(long double a, long double b, long double p) {
  // Regula falsi with the Illinois modification: the bracket [low, high] always holds the root,
  // and halving the value kept at an end that stays put twice keeps convergence superlinear
  // (some 10 to 20 evaluations instead of the 70 to 100 of bisection). A step that would leave
  // the bracket falls back to bisection.
  long double low = 0.0L;
  long double high = 1.0L;
  long double lowValue = -p;         // I_0 - p
  long double highValue = 1.0L - p;  // I_1 - p
  int kept = 0;                      // -1: low moved last, +1: high moved last
  for (int step = 0; step < 400; ++step) {
    long double x = (low * highValue - high * lowValue) / (highValue - lowValue);
    if (!(x > low && x < high)) x = low + (high - low) / 2.0L;
    if (!(x > low && x < high)) break;  // the bracket cannot shrink any more
    const long double value = regularizedIncompleteBeta(a, b, x) - p;
    if (value == 0.0L) return x;
    if (value < 0.0L) {
      low = x;
      lowValue = value;
      if (kept == -1) highValue /= 2.0L;
      kept = -1;
    } else {
      high = x;
      highValue = value;
      if (kept == 1) lowValue /= 2.0L;
      kept = 1;
    }
    if (high - low <= 1e-18L * high) break;
  }
  return low + (high - low) / 2.0L;
}

long double studentQuantile(long double probability, long double degrees) {
  if (probability == 0.5L) return 0.0L;
  if (probability < 0.5L) return -studentQuantile(1.0L - probability, degrees);
  // P(T > t) = I_y(d/2, 1/2) / 2 with y = d / (d + t^2), which falls as t grows.
  const long double y =
      inverseRegularizedIncompleteBeta(degrees / 2.0L, 0.5L, 2.0L * (1.0L - probability));
  return std::sqrt(degrees * (1.0L - y) / y);
}

Interval clopperPearson(std::int64_t events, std::int64_t trials, double level) {
  if (trials <= 0) return {0.0, 1.0};
  const long double alpha = 1.0L - level;
  const long double k = static_cast<long double>(events);
  const long double n = static_cast<long double>(trials);
  Interval interval{0.0, 1.0};
  if (events > 0) {
    interval.lower =
        static_cast<double>(inverseRegularizedIncompleteBeta(k, n - k + 1.0L, alpha / 2.0L));
  }
  if (events < trials) {
    interval.upper =
        static_cast<double>(inverseRegularizedIncompleteBeta(k + 1.0L, n - k, 1.0L - alpha / 2.0L));
  }
  return interval;
}

Interval bitErrorRateInterval(const BlockErrorSums& sums, std::int64_t bitsPerBlock, double level) {
  if (sums.blocks <= 0 || bitsPerBlock <= 0) return {0.0, 1.0};
  const long double m = static_cast<long double>(bitsPerBlock);
  const Interval blocks = clopperPearson(sums.erroneousBlocks, sums.blocks, level);
  if (sums.erroneousBlocks == 0) return {0.0, blocks.upper};
  Interval bounds{static_cast<double>(blocks.lower / m), blocks.upper};
  if (sums.erroneousBlocks < 2) return bounds;

  // The sums are integers held exactly in the 64-bit significand; with a zero count among the
  // e_b the variance is a fair fraction of the mean square, so the subtraction costs nothing.
  const long double n = static_cast<long double>(sums.blocks);
  const long double s1 = static_cast<long double>(sums.errors);
  const long double s2 = static_cast<long double>(sums.errorSquares);
  const long double variance = (s2 - s1 * s1 / n) / (n - 1.0L);
  if (!(variance > 0.0L)) return bounds;
  const long double mean = s1 / n;
  const long double relativeError = std::sqrt(variance / n) / mean;
  const long double t = studentQuantile(1.0L - (1.0L - level) / 2.0L,
                                        static_cast<long double>(sums.erroneousBlocks - 1));
  const long double spread = std::exp(t * relativeError);
  bounds.lower = std::max(bounds.lower, static_cast<double>(mean / spread / m));
  bounds.upper = std::min(bounds.upper, static_cast<double>(mean * spread / m));
  return bounds;
}

Interval naiveBitErrorRateInterval(const BlockErrorSums& sums, std::int64_t bitsPerBlock,
                                   double level) {
  return clopperPearson(sums.errors, sums.blocks * bitsPerBlock, level);
}

double relativeHalfWidth(const Interval& interval, double rate) {
  if (!(rate > 0.0)) return std::numeric_limits<double>::infinity();
  return (interval.upper - interval.lower) / 2.0 / rate;
}

}  // namespace tsim
