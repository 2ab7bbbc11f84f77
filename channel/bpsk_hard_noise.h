#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "channel/bpsk_noise_kernels.h"
#include "channel/hard_noise.h"
#include "channel/polar_pair_queue.h"
#include "channel/uniform_generator.h"

namespace tsim {

// Fast, bit-exact noise and hard decision of the two-point QAM channel (BPSK: bit 0 at (-1, 0),
// bit 1 at (1, 0)) with hard decisions.
//
// It produces exactly the decisions of the straightforward channel, bit for bit and for every
// seed, from the same generator sequence:
//   per bit: g1 = gaussian(gen), g2 = gaussian(gen) (always both, in this order);
//   rx = float(g1 * sigma + x), ry = float(g2 * sigma) (products and sums in extended precision);
//   best = 100000 (single); decision = bit; for m = 0, 1: d = (x_m - rx)^2 + (0 - ry)^2 in
//   extended precision; if d < best: best = float(d), decision = m.
//
// How it gets there quickly, without changing a single decision:
// - The generator is linear over GF(2), so it is jumped ahead and run in 16 independent vector
//   lanes, each over its own consecutive stretch of the sequence. The polar method consumes
//   uniforms in pairs whatever happens, so every pair is classified in bulk and the accepted pairs
//   are then taken in sequence order: Gaussian j is the j-th accepted pair, and channel bit t
//   uses Gaussians 2t (x) and 2t + 1 (y).
// - With sigma in [0, 16] the decision is the sign of rx unless |rx| is within a few
//   single-precision ulps of 0 (then the rounding of best decides). A decision can differ from
//   the sent bit only when w1 points away from the sent point, and then it flips exactly when
//   |g1| sigma > 1. Acceptance (s <= 1) and that test, as 2 sigma^2 w1^2 (-ln s) against s, are
//   computed in single precision with a proven error bound and a margin (derived in the .cpp).
// - Whatever the bounds cannot settle is recomputed on the extended-precision path of the rule
//   above: pairs with s within 2^-18 of 1, decisions with s below 2^-40, and decisions whose
//   |g1| sigma lies within the margin of 1. They are rare: about 3 decisions in 10^5 bits at
//   Eb/N0 = -5 dB (rate 1/2), one in 10^7 at 9 dB, and 6 acceptances in 10^6 pairs.
// - Outside the proven range (sigma not in [0, 16] or not a number, or a state2 above its mask)
//   every bit takes the straightforward path.
//
// The vector code is compiled for AVX-512, AVX2 and the baseline instruction set and chosen at
// run time by the processor's features; all variants give identical results (they only classify:
// every result either follows from a proven bound or is recomputed exactly).
//
// All work areas are allocated by the constructor; reset and transmit allocate nothing.
class BpskHardNoise : public HardNoise {
 public:
  // Which vector code classifies the pairs. `automatic` takes the widest one the processor has.
  using Kernel = VectorKernel;

  // How often the bounds did not settle a result and the extended-precision path decided, since
  // the last reset.
  struct FallbackCounts {
    std::uint64_t acceptance = 0;  // pairs whose s was too close to 1
    std::uint64_t decisions = 0;   // channel bits whose decision was recomputed
  };

  // Whether this build and this processor can run the kernel (`automatic` and `portable` always).
  static bool kernelAvailable(Kernel kernel);

  // An unavailable kernel is replaced by the automatic choice. Allocates the work areas (about
  // 60 KB) and builds the jump tables (well under a millisecond). transmit before the first reset
  // sends nothing.
  explicit BpskHardNoise(Kernel kernel = Kernel::automatic);

  // Starts a new noise sequence: the generator as given (normally freshly seeded; its state is
  // copied) and the channel's single-precision noise deviation.
  void reset(const UniformGenerator& seeded, float sigma);
  // Continues the noise sequence from another generator state (the one the straightforward
  // channel holds before the next bit to send), at the same sigma.
  void restart(const UniformGenerator& state) override;

  // Sends bits.size() bits (any non-zero byte counts as 1) and writes the hard decisions as 0 / 1
  // bytes. Draws the noise of every bit; when decisions is shorter than bits, only its
  // decisions.size() first entries are written.
  void transmit(std::span<const std::uint8_t> bits, std::span<std::uint8_t> decisions);

  // The same, for a decoder that keeps 64 blocks in the 64 bits of a word: the decision of bit i
  // goes to bit `slice` (0..63) of words[i], the other bits of the word are kept. A slice above
  // 63 writes nothing (the noise is drawn all the same).
  void transmit(std::span<const std::uint8_t> bits, std::span<std::uint64_t> words,
                unsigned slice) override;

  // The generator as the straightforward channel would have left it after the same bits. It is
  // computed by a jump from the reset state (a few microseconds, no allocation).
  UniformGenerator generatorState() const override;

  FallbackCounts fallbackCounts() const;
  // The kernel in use (never `automatic`).
  Kernel kernel() const { return kernel_; }
  // False when the current sigma or generator sends every bit the straightforward way.
  bool fastPathActive() const { return mode_ == Mode::fast; }

  // The number of pairs the polar method accepts among whole refills of the sequence that starts
  // at `start` (see PolarPairQueue::countAcceptedPairs): for finding where a stretch of Gaussians
  // starts without computing them, about two thirds of the cost of transmit per pair. Uses the
  // work areas, so a transmit afterwards needs a reset first (until then it sends nothing).
  using AcceptedCount = PolarPairQueue::AcceptedCount;
  static constexpr std::uint64_t kPairsPerCount = PolarPairQueue::kPairsPerCount;
  AcceptedCount countAcceptedPairs(const UniformGenerator& start, std::uint64_t pairs,
                                   std::uint64_t below);

  // For tests: multiplies the undecided bands (around s = 1, below s = 2^-40, around the decision
  // threshold) by `factor` >= 1, so that the extended-precision path is taken more often (a huge
  // factor sends every pair and every possible flip there). Results do not change. Takes effect
  // at the next reset.
  void widenUndecidedBandsForTesting(double factor);

 private:
  enum class Mode { unset, fast, exact };

  template <class Writer>
  void transmitWith(std::span<const std::uint8_t> bits, Writer write);
  // Takes the next refill into the queue and classifies its x pairs.
  void refill();

  Kernel kernel_;
  Mode mode_ = Mode::unset;
  float sigma_ = 0;
  double widening_ = 1;
  // Single-precision classification bounds of the current sigma (derived in the .cpp).
  bpsk_noise::HardParams params_{};
  bpsk_noise::ClassifyFunction classify_;
  UniformGenerator straight_;  // the generator of the straightforward path (exact mode)
  std::uint64_t decisionFallbacks_ = 0;
  PolarPairQueue pairs_;
  std::vector<std::uint8_t> queueCodes_;      // decision codes of the queued x pairs
  std::vector<std::uint8_t> chunkDecisions_;  // decisions of the x pairs being used
};

}  // namespace tsim
