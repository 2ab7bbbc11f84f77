#pragma once

namespace tsim {

// The Es/N0 range in which a channel's decision and quantisation rules give correct figures.
//
// The Gaussian sampler is bounded: the polar method returns w1 sqrt(-2 ln s / s) with |w1| <=
// sqrt(s), so |sample| <= sqrt(-2 ln s); w1 and w2 are (2k - 2147483647) / 2147483647 with an odd
// numerator, never below 1 / 2147483647 in magnitude (w1 rounded to single precision loses less
// than 2^-23 of that), so s >= 2 / 2147483647^2 (1 - 2^-22) and |sample| <= 9.1959. Hence the
// noise moves a point by at most kMaxNoiseRadius sigma = sqrt(2) 9.2 sigma.
//
// - Hard decisions start from the squared distance 100000 and keep the sent label when no point
//   is nearer. The sent point lies within (kMaxNoiseRadius sigma)^2, so the decision is the true
//   nearest point whenever that is below 100000: sigma <= 24 (24.3 with the bound above).
// - PSK soft values start both minimum distances at 10000: both are true minima when every
//   point of the unit circle lies within that distance, (kMaxNoiseRadius sigma + 2)^2 < 10000:
//   sigma <= 7.5. Above, sigma must stay a normal single-precision number (1.18e-38) so that the
//   ratio of distances to sigma^2 keeps its precision.
// - QAM soft values divide the log-likelihood ratio by twoOverVariance = 2 / sigma^2 held in
//   single precision: it must stay a finite normal number, 2 / sigma^2 in 1.18e-38..3.4e38. The
//   sent point's own weight never underflows (its distance is at most twice the noise, the
//   exponent at most 8 x 84.6 / 2), so this is the only limit.
//
// Sigma is sqrt(E / (2 Es/N0)) with E the mean symbol energy of the QAM constellation and
// E = 1 for PSK (unit circle). The bounds are taken 0.01 dB inside the exact figures to cover the
// single-precision rounding of sigma.
struct DecibelRange {
  double low = 0.0;   // -infinity when unbounded
  double high = 0.0;  // +infinity when unbounded
};

inline constexpr double kMaxGaussianSample = 9.2;

// Es/N0 range in dB for the QAM channel (qam true) or the PSK channel with 2^bps points; bps must
// be one the channel supports.
DecibelRange reliableEsN0Range(bool qam, int bps, bool softDecisions);

}  // namespace tsim
