/*
 * Converts the header's limits on sigma into Es/N0 bounds in dB by inverting sigma = sqrt(E / (2
 * Es/N0)) for each decision rule, then moves each bound 0.01 dB inward.
 */
#include "channel/reliable_range.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "channel/qam_channel.h"

namespace tsim {
namespace {

constexpr double kMargin = 0.01;  // dB

// Es/N0 in dB at which sigma = sqrt(energy / (2 Es/N0)) equals `sigma`.
double esN0ForSigma(double energy, double sigma) {
  return 10.0 * std::log10(energy / (2.0 * sigma * sigma));
}

}  // namespace

DecibelRange reliableEsN0Range(bool qam, int bps, bool softDecisions) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const double energy = qam ? QamChannel::meanSymbolEnergyFor(bps) : 1.0;
  const double noiseRadius = std::sqrt(2.0) * kMaxGaussianSample;  // in units of sigma
  if (!softDecisions) {
    // Hard decisions need (noiseRadius sigma)^2 below 100000: sigma = 316.23 / 13.01, about 24.3,
    // with no upper limit.
    const double sigma = std::sqrt(100000.0) / noiseRadius;
    return DecibelRange{esN0ForSigma(energy, sigma) + kMargin, kInfinity};
  }
  if (!qam) {
    // The 2 is the unit circle's diameter, which keeps every point within distance 100 of the
    // received point.
    const double sigma = (std::sqrt(10000.0) - 2.0) / noiseRadius;
    return DecibelRange{esN0ForSigma(energy, sigma) + kMargin,
                        esN0ForSigma(energy, FLT_MIN) - kMargin};
  }
  // 2 / sigma^2 = x  <=>  sigma = sqrt(2 / x).
  return DecibelRange{esN0ForSigma(energy, std::sqrt(2.0 / FLT_MIN)) + kMargin,
                      esN0ForSigma(energy, std::sqrt(2.0 / FLT_MAX)) - kMargin};
}

}  // namespace tsim
