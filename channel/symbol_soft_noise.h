#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "channel/bpsk_noise_kernels.h"
#include "channel/channel.h"
#include "channel/polar_pair_queue.h"
#include "channel/psk_channel.h"
#include "channel/qam_channel.h"
#include "channel/soft_noise.h"
#include "channel/soft_symbol_demodulator.h"
#include "channel/uniform_generator.h"

namespace tsim {

// Fast, bit-exact noise and soft values of a channel with 2^bps points and soft values: the QAM
// grids, rectangle and cross (4 to 64 points) and the PSK circles (2 to 256 points).
//
// It produces exactly the soft values of the straightforward channel (Channel::transmitSymbols
// with the channel's soft rule), for every seed, from the same generator sequence:
//   per symbol: the label from the next bps bits (most significant first, 0 bits past the end of
//   the call); g1 = gaussian(gen), g2 = gaussian(gen); rx = float(g1 sigma + x), ry =
//   float(g2 sigma + y) in extended precision, (x, y) the point of the label; then the soft rule
//   (qamSoftValues or pskSoftValues) on (rx, ry), its values most significant bit first.
//
// How it gets there quickly, without changing a single value:
// - The Gaussians come from PolarPairQueue, symbol t taking its x pair and its y pair; g sigma of
//   both is computed in vector lanes in double precision with a proven bound (the kernel of the
//   hard-decision path).
// - The bound gives an interval around the double-precision g sigma + x that holds the
//   extended-precision one; when both ends round to the same single-precision number, that is rx
//   (rounding is monotonic). Otherwise, and for pairs whose s lies outside the bound's range, the
//   coordinate is recomputed from the exact sample. So (rx, ry) are always the channel's own.
//   The samples, their bounds and the coordinates of a chunk of symbols are formed in lanes.
// - The soft values of (rx, ry) come from SoftSymbolDemodulator, exact by its own bounds: a chunk
//   of symbols at a time in its vector lanes where it can, each symbol they leave undecided (and
//   every symbol where it cannot) one by one.
// - A sigma outside [2^-20, 64] (or not a number) or a generator that cannot run in lanes sends
//   every symbol the straightforward way.
//
// All work areas are allocated by the constructor; reset, restart and transmit allocate nothing.
class SymbolSoftNoise : public SoftNoise {
 public:
  using Kernel = VectorKernel;

  struct FallbackCounts {
    std::uint64_t acceptance = 0;   // pairs whose s was too close to 1
    std::uint64_t coordinates = 0;  // received coordinates recomputed from the exact sample
    std::uint64_t symbols = 0;      // symbols whose soft values took the extended-precision rule
  };

  explicit SymbolSoftNoise(const QamSoftRule& rule, Kernel kernel = Kernel::automatic);
  explicit SymbolSoftNoise(const PskSoftRule& rule, Kernel kernel = Kernel::automatic);

  // Starts a new noise sequence from the generator as given (its state is copied).
  void reset(const UniformGenerator& seeded);
  void restart(const UniformGenerator& state) override { reset(state); }
  void transmit(std::span<const std::uint8_t> bits, std::span<std::int32_t> soft) override;
  UniformGenerator generatorState() const override;

  FallbackCounts fallbackCounts() const;
  // False when sigma or the generator sends every symbol the straightforward way.
  bool fastPathActive() const { return mode_ == Mode::fast; }

  // For tests: multiplies the undecided bands (around each coordinate, the s bounds and those of
  // the demodulator) by `factor` >= 1, so that the exact paths are taken more often. Results do
  // not change. Takes effect at the next reset.
  void widenUndecidedBandsForTesting(double factor);

 private:
  enum class Mode { unset, fast, exact };

  SymbolSoftNoise(SoftSymbolDemodulator demodulator, Kernel kernel);
  void refill();
  // float(g sigma + sent) in extended precision, as the rule forms a received coordinate.
  float exactCoordinate(long double g, float sent) const;
  Kernel kernel_;
  SoftSymbolDemodulator demodulator_;
  int bps_;
  float sigma_;
  Mode mode_ = Mode::unset;
  double widening_ = 1;
  bpsk_noise::BoundedSampleParams params_{};
  bpsk_noise::BoundedSampleFunction samples_;
  bpsk_noise::CoordinateFunction coordinates_;
  UniformGenerator straight_;
  std::uint64_t coordinateFallbacks_ = 0;
  PolarPairQueue pairs_;
  std::vector<double> sampleX_;  // g sigma of the queued x and y pairs
  std::vector<double> sampleY_;
  std::vector<double> errorX_;  // and the relative error bound of each (infinite: outside)
  std::vector<double> errorY_;
  // A chunk's sent points, received points (1 in open where the bound does not settle them) and
  // values from the demodulator's lanes.
  std::vector<float> sentX_;
  std::vector<float> sentY_;
  std::vector<std::uint8_t> openX_;
  std::vector<std::uint8_t> openY_;
  std::vector<float> receivedX_;
  std::vector<float> receivedY_;
  std::vector<std::int8_t> batchValues_;
  std::vector<std::uint8_t> batchUndecided_;
};

}  // namespace tsim
