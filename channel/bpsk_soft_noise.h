#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "channel/bpsk_noise_kernels.h"
#include "channel/polar_pair_queue.h"
#include "channel/soft_noise.h"
#include "channel/uniform_generator.h"

namespace tsim {

// Fast, bit-exact noise and soft values of the two-point QAM channel (bit 0 at (-1, 0), bit 1 at
// (1, 0)) with soft decisions.
//
// It produces exactly the soft values of the straightforward channel, for every seed, from the
// same generator sequence:
//   per bit: g1 = gaussian(gen), g2 = gaussian(gen) (always both, in this order);
//   rx = float(g1 * sigma + x), ry = float(g2 * sigma) (extended precision, then single);
//   the value is qamSoftValues over the two points: z = ln(w1 / w0) / twoOverVariance with
//   w_m = exp(-0.5 d_m / sigma / sigma), quantised into odd values -15..15 (softScale 1).
//
// How it gets there quickly, without changing a single value:
// - Mathematically ln(w1 / w0) = (d0 - d1) / (2 sigma^2) = 2 rx / sigma^2, whatever ry: z = c rx
//   with the per-point constant c = 2 / (sigma^2 twoOverVariance) (1 up to the rounding of sigma
//   and twoOverVariance), and the value is 2 floor(4 z) + 1 limited to -15..15. So a value is a
//   uniform quantisation of rx times c, and the noise of the second coordinate only has to be
//   drawn, not used.
// - The Gaussian samples come from PolarPairQueue (the generator in vector lanes, acceptance in
//   bulk). g1 sigma is computed in double precision from the raw uniforms with a proven error
//   bound, and 4 c (g1 sigma + x) is compared with the cell boundaries (the integers -7..7).
// - Whatever the bound cannot settle is recomputed on the extended-precision path of the rule:
//   values next to a cell boundary (including next to 0, where the straightforward rule gives +1
//   for a tiny negative rx), pairs with s below 2^-22 or within 2^-20 of 1. They are rare: about
//   1 in 10^5 values at Eb/N0 from -5 to 12 dB (counted in fallbackCounts).
// - Outside the proven range (sigma not in [1/32, 16], twoOverVariance not the one of that sigma,
//   a generator with other masks than the seeded ones) every bit takes the straightforward path.
//
// The vector code is compiled for AVX-512, AVX2 and the baseline instruction set and chosen at run
// time; all give identical results. All work areas are allocated by the constructor; reset and
// transmit allocate nothing.
class BpskSoftNoise : public SoftNoise {
 public:
  using Kernel = VectorKernel;

  // How often the bounds did not settle a result and the extended-precision path decided, since
  // the last reset.
  struct FallbackCounts {
    std::uint64_t acceptance = 0;  // pairs whose s was too close to 1 for the acceptance test
    std::uint64_t values = 0;      // soft values recomputed
  };

  // An unavailable kernel is replaced by the automatic choice. Allocates the work areas and builds
  // the jump tables (well under a millisecond). transmit before the first reset sends nothing.
  explicit BpskSoftNoise(Kernel kernel = Kernel::automatic);

  // Starts a new noise sequence: the generator as given (normally freshly seeded; its state is
  // copied) and the channel's single-precision sigma and twoOverVariance.
  void reset(const UniformGenerator& seeded, float sigma, float twoOverVariance);
  // Continues the noise sequence from another generator state (the one the straightforward
  // channel holds before the next bit to send), with the same sigma and twoOverVariance.
  void restart(const UniformGenerator& state) override;

  // Sends bits.size() bits (any non-zero byte counts as 1) and writes their soft values. Draws the
  // noise of every bit; when soft is shorter than bits, only its soft.size() first entries are
  // written.
  void transmit(std::span<const std::uint8_t> bits, std::span<std::int32_t> soft) override;

  // The generator as the straightforward channel would have left it after the same bits (a jump
  // from the reset state: for tests and checks, not for the simulation loop).
  UniformGenerator generatorState() const override;

  FallbackCounts fallbackCounts() const;
  // The kernel in use (never `automatic`).
  Kernel kernel() const { return kernel_; }
  // False when the current settings send every bit the straightforward way.
  bool fastPathActive() const { return mode_ == Mode::fast; }

  // For tests: multiplies the undecided bands by `factor` >= 1, so that the extended-precision
  // path is taken more often (a huge factor sends every value there). Results do not change.
  // Takes effect at the next reset.
  void widenUndecidedBandsForTesting(double factor);

 private:
  enum class Mode { unset, fast, exact };

  // Takes the next refill into the queue and computes the soft values of its x pairs.
  void refill();
  std::int32_t exactValue(std::uint8_t bit, long double g1, long double g2) const;

  Kernel kernel_;
  Mode mode_ = Mode::unset;
  float sigma_ = 0;
  float twoOverVariance_ = 0;
  double widening_ = 1;
  bpsk_noise::SoftParams params_{};
  bpsk_noise::SoftFunction soft_;
  UniformGenerator straight_;  // the generator of the straightforward path (exact mode)
  std::uint64_t valueFallbacks_ = 0;
  PolarPairQueue pairs_;
  // Per queued x pair: the soft value if bit 0 / bit 1 is sent, and which of them the bounds
  // did not settle (bit 0 / bit 1).
  std::vector<std::int8_t> valueZero_;
  std::vector<std::int8_t> valueOne_;
  std::vector<std::uint8_t> undecided_;
};

}  // namespace tsim
