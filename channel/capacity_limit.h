#pragma once

namespace tsim {

// Shannon limits of binary antipodal signalling over the AWGN channel: the Eb/N0 below which no
// code of a given rate can reach an arbitrarily small error rate. With hard decisions the channel
// seen by the decoder is the binary symmetric channel with crossover probability
// p = Q(sqrt(2 R Eb/N0)); with soft (unquantised) decisions it is the binary-input AWGN channel.
// Figures are accurate to better than 0.001 dB for rates in [0.01, 0.99] (the integral and the
// bisection below are both far finer than that).

// 1 - H2(p), in bits per channel use; p in [0, 1].
double binarySymmetricCapacity(double p);
// Capacity of the binary-input AWGN channel at Es/N0 given as a ratio (not dB), in bits per
// channel use: 1 - E[log2(1 + exp(-2 y / s^2))] with y = 1 + s z, z standard normal,
// s^2 = 1 / (2 Es/N0).
double binaryInputAwgnCapacity(double esN0);

// Eb/N0 in dB at which the capacity of the hard-decision (binary symmetric) or soft-decision
// (binary-input AWGN) channel equals `rate`; rate in (0, 1), NaN otherwise.
double hardDecisionLimitDb(double rate);
double softDecisionLimitDb(double rate);

}  // namespace tsim
