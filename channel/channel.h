#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "channel/uniform_generator.h"
#include "platform/text_out.h"

namespace tsim {

// A memoryless channel with additive white Gaussian noise: groups bits into symbols (labels most
// significant bit first, the last symbol padded with 0 bits), maps each label to a constellation
// point, adds noise of deviation `sigma` to both coordinates and demodulates, either by a hard
// decision (+1 / -1 per bit) or into odd soft values -15..+15 (positive means bit 1).
//
// Signal-to-noise ratios are Es/N0 in dB, stored in single precision. The noise generator is
// reseeded from `seed` at every configure(), so every point starts the same noise sequence.
class Channel {
 public:
  static constexpr int kMaxPoints = 256;

  Channel();
  virtual ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Es/N0 in dB at which bitErrorProbability crosses `target`, by bisection on [-20, 30] dB
  // (single-precision bounds, 16 evaluations); assumes the probability falls with Es/N0.
  virtual long double snrForErrorProbability(double target);
  // Analytic symbol error probability at Es/N0 (dB), limited to [0, 1].
  virtual long double symbolErrorProbability(float esN0) = 0;
  // symbolErrorProbability / bits per symbol.
  virtual long double bitErrorProbability(float esN0);
  // Forwards to transmit.
  virtual void transmitBranch(std::span<const std::uint8_t> bits, std::span<std::int32_t> soft);
  // Sends bits.size() bits; writes exactly bits.size() values into soft (soft.size() >= bits.size()).
  virtual void transmit(std::span<const std::uint8_t> bits, std::span<std::int32_t> soft) = 0;
  // Does nothing.
  virtual void hook(std::int32_t value);
  // Writes "\nChannel parameters:\n" and the Es/N0 line; concrete channels add their own lines.
  virtual void print(TextOut& stream);
  // Reseeds the generator and recomputes sigma from the constellation. The argument is ignored.
  // Returns false only when the channel cannot work with its bits per symbol.
  virtual bool configure(int unused);
  // Non-zero selects soft values, 0 hard decisions.
  virtual void setSoftDecisions(int flag) = 0;
  // Whether configure can build a constellation for this many bits per symbol.
  virtual bool supportsBitsPerSymbol(int bps) const = 0;

  // Stores bps, sets the constellation size to 2^bps and returns configure(0).
  bool setBitsPerSymbol(int bps);
  // Takes effect at the next configure.
  void setSeed(std::int32_t seed) { seed_ = seed; }
  // Stores Es/N0 (dB) and recomputes sigma for unit symbol energy; does not reseed.
  void setEsN0(float esN0);
  int bitsPerSymbol() const { return bps_; }
  int constellationSize() const { return constellationSize_; }
  float esN0() const { return esN0_; }
  float sigma() const { return sigma_; }
  float twoOverVariance() const { return twoOverVariance_; }
  std::int32_t seed() const { return seed_; }
  UniformGenerator& generator() { return *generator_; }

 protected:
  // Sets sigma = sqrt(energy / (2 * 10^(esN0 * 0.1))) computed in extended precision and stored in
  // single precision, and twoOverVariance = 2 / s / s from the unrounded s.
  void setNoiseForEnergy(long double energy);
  // The common transmit procedure with its hard decision; `soft` is called for every received
  // point when soft values are selected: soft(rx, ry, out, remaining) writes at most `remaining`
  // values, most significant label bit first, and returns how many it wrote.
  template <class SoftDemodulator>
  void transmitSymbols(std::span<const std::uint8_t> bits, std::span<std::int32_t> soft,
                       bool softDecisions, SoftDemodulator&& demodulate);
  // Nearest point by the strict-comparison rule; ties and far points keep the sent label.
  int hardDecision(float rx, float ry, int sentLabel) const;

  float sigma_ = 0.0f;
  std::unique_ptr<UniformGenerator> generator_;
  float esN0_ = 0.0f;
  float twoOverVariance_ = 0.0f;
  std::int32_t seed_ = 0;
  int bps_ = 1;
  int constellationSize_ = 2;
  // Constellation: entry m is the point that carries label m.
  std::array<float, kMaxPoints> pointX_{};
  std::array<float, kMaxPoints> pointY_{};
  std::array<std::int32_t, kMaxPoints> grayIndex_{};
};

}  // namespace tsim
