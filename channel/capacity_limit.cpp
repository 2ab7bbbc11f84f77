#include "channel/capacity_limit.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace tsim {
namespace {

double binaryEntropy(double p) {
  if (p <= 0.0 || p >= 1.0) return 0.0;
  return -p * std::log2(p) - (1.0 - p) * std::log2(1.0 - p);
}

// log2(1 + exp(x)) without overflow for large x.
double log2OnePlusExp(double x) {
  if (x > 30.0) return (x + std::log1p(std::exp(-x))) / std::log(2.0);
  return std::log1p(std::exp(x)) / std::log(2.0);
}

// Both capacities rise with Eb/N0, so the crossing is found by bisection on the dB scale; 60
// halvings of a 60 dB interval leave far less than 1e-9 dB.
template <typename Capacity>
double limitDb(double rate, Capacity capacityAtEbN0) {
  if (!(rate > 0.0 && rate < 1.0)) return std::numeric_limits<double>::quiet_NaN();
  double low = -20.0;
  double high = 40.0;
  for (int step = 0; step < 60; ++step) {
    const double middle = 0.5 * (low + high);
    if (capacityAtEbN0(std::pow(10.0, middle * 0.1)) >= rate) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return 0.5 * (low + high);
}

}  // namespace

double binarySymmetricCapacity(double p) {
  return 1.0 - binaryEntropy(p);
}

double binaryInputAwgnCapacity(double esN0) {
  // Expectation over z by the trapezoidal rule on [-12, 12]: the Gaussian weight beyond is below
  // 1e-32 and the integrand is smooth (analytic), so 2400 panels give an error far below 1e-12.
  const double s2 = 1.0 / (2.0 * esN0);
  const double s = std::sqrt(s2);
  constexpr int kPanels = 2400;
  constexpr double kSpan = 12.0;
  const double h = 2.0 * kSpan / kPanels;
  double sum = 0.0;
  for (int k = 0; k <= kPanels; ++k) {
    const double z = -kSpan + h * k;
    const double weight = std::exp(-0.5 * z * z) / std::sqrt(2.0 * std::numbers::pi);
    const double y = 1.0 + s * z;
    const double term = weight * log2OnePlusExp(-2.0 * y / s2);
    sum += (k == 0 || k == kPanels) ? 0.5 * term : term;
  }
  return 1.0 - sum * h;
}

double hardDecisionLimitDb(double rate) {
  return limitDb(rate, [rate](double ebN0) {
    const double p = 0.5 * std::erfc(std::sqrt(rate * ebN0));  // Q(sqrt(2 R Eb/N0))
    return binarySymmetricCapacity(p);
  });
}

double softDecisionLimitDb(double rate) {
  return limitDb(rate, [rate](double ebN0) { return binaryInputAwgnCapacity(rate * ebN0); });
}

}  // namespace tsim
