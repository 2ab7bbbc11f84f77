#pragma once

#include <cstdint>

#include "channel/bpsk_hard_noise.h"
#include "channel/uniform_generator.h"

namespace tsim {

// A position in a generator sequence, counted in uniform pairs from its origin (pair p is made of
// outputs 2p and 2p + 1), with the number of pairs the polar method accepted before it.
struct PairAnchor {
  std::uint64_t pair = 0;
  std::uint64_t accepted = 0;  // accepted pairs among pairs 0 .. pair - 1
};

// Finds where the Gaussian samples of a generator sequence start, without computing them.
//
// gaussian() takes uniform pairs until one is accepted and returns one sample for it, so sample n
// (from 0) belongs to the n-th accepted pair, and the generator after n samples stands right
// after that pair. Counting accepted pairs needs the acceptance test alone (no logarithm); the
// vector lanes of the hard-decision noise do it in bulk, exactly, and the last stretch is stepped
// with the very test gaussian() applies. Counts of disjoint stretches add up, so workers can count
// stretches of one sequence apart and turn the prefix sums into anchors.
// The sequence starts at `origin`, a generator as seed() or next() left it. The object only
// holds the work areas of the vector lanes (about 80 KB): one per thread.
class GaussianSeeker {
 public:
  // Accepted pairs among pairs firstPair .. firstPair + pairs - 1.
  std::uint64_t countAccepted(const UniformGenerator& origin, std::uint64_t firstPair,
                              std::uint64_t pairs);

  // The generator as `samples` calls of gaussian() from the origin leave it. The search starts at
  // `from` when it lies before that point (from.accepted < samples), else at the origin.
  UniformGenerator afterSamples(const UniformGenerator& origin, std::uint64_t samples,
                                PairAnchor from = {});

 private:
  BpskHardNoise lanes_;
};

}  // namespace tsim
