/*
 * Locates positions in the polar-method Gaussian sequence by counting accepted uniform pairs:
 * whole lane batches are counted in bulk, then single pairs are stepped, with jumps over the
 * generator outputs already counted.
 */
#include "channel/gaussian_seeker.h"

#include <limits>

#include "channel/generator_jump.h"

namespace tsim {
namespace {

bool acceptsNextPair(UniformGenerator& generator) {
  const long double first = generator.next();
  // The first output is taken in its own statement because C++ leaves the evaluation order of call
  // arguments unspecified.
  return polarPair(first, generator.next()).accepted();
}

}  // namespace

std::uint64_t GaussianSeeker::countAccepted(const UniformGenerator& origin, std::uint64_t firstPair,
                                            std::uint64_t pairs) {
  // Each pair uses two outputs of next(), so pair p starts 2p steps after the origin.
  UniformGenerator generator = jumpedAhead(origin, 2 * firstPair);
  const BpskHardNoise::AcceptedCount bulk =
      lanes_.countAcceptedPairs(generator, pairs, std::numeric_limits<std::uint64_t>::max());
  generator = jumpedAhead(generator, 2 * bulk.pairs);
  std::uint64_t accepted = bulk.accepted;
  for (std::uint64_t pair = bulk.pairs; pair < pairs; ++pair) {
    accepted += acceptsNextPair(generator) ? 1 : 0;
  }
  return accepted;
}

UniformGenerator GaussianSeeker::afterSamples(const UniformGenerator& origin, std::uint64_t samples,
                                              PairAnchor from) {
  if (samples == 0) return origin;
  if (from.accepted >= samples) from = {};
  UniformGenerator generator = jumpedAhead(origin, 2 * from.pair);
  // Whole refills while they stay short of the sample, then pair by pair up to its pair.
  const BpskHardNoise::AcceptedCount bulk = lanes_.countAcceptedPairs(
      generator, std::numeric_limits<std::uint64_t>::max(), samples - from.accepted);
  generator = jumpedAhead(generator, 2 * bulk.pairs);
  // This is at least 1, because the bulk count stops before any batch that would reach the target.
  std::uint64_t remaining = samples - from.accepted - bulk.accepted;
  for (;;) {
    // For 5 samples with 3 already counted in bulk, this returns just after the second accepted
    // pair found here.
    if (acceptsNextPair(generator) && --remaining == 0) return generator;
  }
}

}  // namespace tsim
