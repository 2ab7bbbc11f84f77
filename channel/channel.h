#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "channel/bpsk_hard_noise.h"
#include "channel/bpsk_soft_noise.h"
#include "channel/hard_noise.h"
#include "channel/soft_noise.h"
#include "channel/uniform_generator.h"
#include "platform/text_out.h"

namespace tsim {

// A constellation point, in single precision as the tables keep it.
struct ConstellationPoint {
  float x = 0.0f;
  float y = 0.0f;
};

// 10^(dB * 0.1) in extended precision: the power ratio of a value in decibels. The 0.1 is the
// double constant, widened.
long double powerRatioFromDecibels(float decibels);

// The nearest point by the rule the decoder's figures depend on, over a constellation table
// (entry m carries label m): best starts at 100000 (single precision) and the decision at
// `sentLabel`; for every point m in table order the squared distance d is formed in extended
// precision, and if d < best (strictly, against the stored single-precision best) then
// best = d rounded to single precision and the decision is m. So ties keep the point found
// first, and points all 100000 or farther keep the sent label.
inline int nearestPointLabel(std::span<const ConstellationPoint> points, float rx, float ry,
                             int sentLabel) {
  float best = 100000.0f;
  int decision = sentLabel;
  for (std::size_t m = 0; m < points.size(); ++m) {
    const ConstellationPoint& p = points[m];
    const long double dx = static_cast<long double>(p.x) - rx;
    const long double dy = static_cast<long double>(p.y) - ry;
    const long double d = dx * dx + dy * dy;
    if (d < best) {
      best = static_cast<float>(d);
      decision = static_cast<int>(m);
    }
  }
  return decision;
}

// i XOR (i >> 1): the reflected binary code of i, so that neighbours differ in one bit.
constexpr std::int32_t grayCode(std::int32_t i) {
  return i ^ (i >> 1);
}

// A memoryless channel with additive white Gaussian noise: groups bits into symbols (labels most
// significant bit first, the last symbol padded with 0 bits), maps each label to a constellation
// point, adds noise of deviation `sigma` to both coordinates and demodulates, either by a hard
// decision (+1 / -1 per bit) or into odd soft values -15..+15 (positive means bit 1).
//
// Signal-to-noise ratios are Es/N0 in dB, stored in single precision. The noise generator is
// reseeded from `seed` at every configure(), so every point starts the same noise sequence.
// A fresh channel has seed 0, Es/N0 0 dB, one bit per symbol, and is configured.
class Channel {
 public:
  static constexpr int kMaxPoints = 256;

  Channel();
  virtual ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Es/N0 in dB at which bitErrorProbability crosses `target`, by bisection on [-20, 30] dB
  // (single-precision bounds, 16 evaluations); assumes the probability falls with Es/N0. A target
  // never reached ends within 0.001 dB of the nearer end of the interval.
  virtual long double snrForErrorProbability(double target);
  // Analytic symbol error probability at Es/N0 (dB), limited to [0, 1].
  virtual long double symbolErrorProbability(float esN0) = 0;
  // symbolErrorProbability / bits per symbol, in extended precision.
  virtual long double bitErrorProbability(float esN0);
  // Forwards to transmit.
  virtual void transmitBranch(std::span<const std::uint8_t> bits, std::span<std::int32_t> soft);
  // Sends bits.size() bits (each 0 or 1; any non-zero byte counts as 1) and writes exactly
  // bits.size() values into soft: +1 / -1 for hard decisions, odd -15..+15 for soft values.
  // Precondition soft.size() >= bits.size(); a shorter soft receives only its first soft.size()
  // values (the noise drawn is that of all bits). Draws two Gaussian samples per symbol,
  // ceil(bits.size() / bps) symbols; allocates nothing.
  virtual void transmit(std::span<const std::uint8_t> bits, std::span<std::int32_t> soft) = 0;
  // Does nothing.
  virtual void hook(std::int32_t value);
  // Writes "\nChannel parameters:\n" and the Es/N0 line; concrete channels add their own lines.
  // Exceptions raised while writing are swallowed.
  virtual void print(TextOut& stream);
  // Reseeds the generator and recomputes sigma from the constellation. The argument is ignored.
  // Returns false only when the channel cannot work with its bits per symbol (and then changes
  // nothing).
  virtual bool configure(int unused);
  // Non-zero selects soft values, 0 hard decisions.
  virtual void setSoftDecisions(int flag) = 0;
  // The selection made by setSoftDecisions.
  virtual int softDecisions() const = 0;
  // Whether configure can build a constellation for this many bits per symbol.
  virtual bool supportsBitsPerSymbol(int bps) const = 0;

  // Stores bps, sets the constellation size to 2^bps and returns configure(0). Bits per symbol the
  // channel cannot do are refused: returns false and leaves the channel as it was.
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
  // The noise generator's state before the next symbol, and a way to continue from a saved one
  // (to simulate a stretch of a point's blocks elsewhere). configure() reseeds it.
  UniformGenerator generatorState() const { return *generator_; }
  void setGeneratorState(const UniformGenerator& state) { *generator_ = state; }

  // A faster noise source that gives exactly this channel's hard decisions for the current
  // configuration, starting from the current generator state and sigma, or null when the
  // channel has none for it. The channel itself is left as it is.
  virtual std::unique_ptr<HardNoise> makeHardNoise() const;
  // The same for soft values: a noise source giving exactly this channel's soft values, or null.
  virtual std::unique_ptr<BpskSoftNoise> makeSoftNoise() const;
  // The same for soft values on the constellations makeSoftNoise leaves out (QAM above two
  // points, PSK): exactly this channel's soft values, symbol by symbol, or null.
  virtual std::unique_ptr<SoftNoise> makeSymbolSoftNoise() const;
  // The point that carries `label` (0 <= label < constellationSize()).
  ConstellationPoint point(int label) const { return points_[static_cast<std::size_t>(label)]; }

  // The nearest point to (rx, ry) by nearestPointLabel over this channel's constellation.
  int hardDecision(float rx, float ry, int sentLabel) const {
    return nearestPointLabel(std::span(points_).first(static_cast<std::size_t>(constellationSize_)),
                             rx, ry, sentLabel);
  }

 protected:
  // Sets sigma = sqrt(variance), the root taken in extended precision and stored in single
  // precision, and twoOverVariance = 2 / s / s from the unrounded root s.
  void setNoiseVariance(long double variance);
  // Refills grayIndex for the current constellation size.
  void fillGrayIndex();
  // The common transmit procedure with its hard decision; when soft values are selected,
  // demodulate(rx, ry, out) is called for every received point and must fill out (at most bps
  // values) for the label bits from the most significant one.
  template <class SoftDemodulator>
  void transmitSymbols(std::span<const std::uint8_t> bits, std::span<std::int32_t> soft,
                       bool softDecisions, SoftDemodulator&& demodulate);

  float sigma_ = 0.0f;
  std::unique_ptr<UniformGenerator> generator_;
  float esN0_ = 0.0f;
  float twoOverVariance_ = 0.0f;
  std::int32_t seed_ = 0;
  int bps_ = 1;
  int constellationSize_ = 2;
  // Constellation: entry m is the point that carries label m.
  std::array<ConstellationPoint, kMaxPoints> points_{};
  std::array<std::int32_t, kMaxPoints> grayIndex_{};
};

template <class SoftDemodulator>
void Channel::transmitSymbols(std::span<const std::uint8_t> bits, std::span<std::int32_t> soft,
                              bool softDecisions, SoftDemodulator&& demodulate) {
  const std::size_t count = bits.size();
  const std::size_t limit = std::min(count, soft.size());
  const std::size_t bps = static_cast<std::size_t>(bps_);
  const std::size_t symbols = (count + bps - 1) / bps;
  const long double sigma = sigma_;
  UniformGenerator& generator = *generator_;
  std::size_t read = 0;
  std::size_t write = 0;
  for (std::size_t symbol = 0; symbol < symbols; ++symbol) {
    int label = 0;
    for (std::size_t i = 0; i < bps; ++i) {
      label <<= 1;
      if (read < count) {
        label += bits[read] != 0 ? 1 : 0;
        ++read;
      }
    }
    const ConstellationPoint sent = points_[static_cast<std::size_t>(label)];
    // Always two samples, the first for x: the noise sequence does not depend on the mode.
    const float rx = static_cast<float>(gaussian(generator) * sigma + sent.x);
    const float ry = static_cast<float>(gaussian(generator) * sigma + sent.y);
    const std::size_t values = std::min(bps, limit - write);
    if (!softDecisions) {
      const int decision = hardDecision(rx, ry, label);
      for (std::size_t i = 0; i < values; ++i) {
        soft[write + i] = ((decision >> (bps - 1 - i)) & 1) != 0 ? 1 : -1;
      }
    } else if (values > 0) {
      demodulate(rx, ry, soft.subspan(write, values));
    }
    write += values;
  }
}

}  // namespace tsim
