#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "channel/bpsk_noise_kernels.h"
#include "channel/channel.h"
#include "channel/hard_noise.h"
#include "channel/polar_pair_queue.h"
#include "channel/uniform_generator.h"

namespace tsim {

// Fast, bit-exact noise and hard decision of a channel with 2^bps points (up to 256) and hard
// decisions: the QAM grids and rectangles and the PSK circles.
//
// It produces exactly the decisions of the straightforward channel (Channel::transmitSymbols with
// nearestPointLabel), for every seed, from the same generator sequence:
//   per symbol: the label from the next bps bits (most significant first, 0 bits past the end of
//   the call); g1 = gaussian(gen), g2 = gaussian(gen); rx = float(g1 sigma + x), ry =
//   float(g2 sigma + y) in extended precision, (x, y) the point of the label; the decision is
//   nearestPointLabel(table, rx, ry, label), its bits most significant first.
//
// How it gets there quickly, without changing a single decision:
// - The Gaussians come from PolarPairQueue, symbol t taking its x pair and its y pair; g sigma of
//   both is computed in vector lanes in double precision (the kernel of the two-point soft path,
//   within 2^-27.5 |g sigma| of the extended-precision product for s in [2^-22, 1 - 2^-20]).
// - That bounds where the received point can lie: a box around the double-precision point whose
//   half-widths cover the sample's error and the rounding to single precision. The decision is
//   taken by slicing (grid: the column and row of the nearest coordinates; circle: the sector of
//   the angle) and kept only when the whole box lies inside that point's region with a margin that
//   also covers the single-precision `best` of the rule (derived in the .cpp).
// - Whatever the bounds cannot settle (a box next to a boundary, s outside the bounds, a grid
//   cell without a point, a point near the circle's centre) is recomputed on the
//   extended-precision path from the exact samples.
// - A table that is neither a regular grid nor a circle, a sigma outside [2^-20, 64] (or not a
//   number), or a generator that cannot run in lanes sends every symbol the straightforward way.
//
// The labels are those of the channel's own table (entry m carries label m); the slicers only
// learn from it where each label sits. All work areas are allocated by the constructor; reset,
// restart and transmit allocate nothing.
class SymbolHardNoise : public HardNoise {
 public:
  using Kernel = VectorKernel;
  // How the table is sliced.
  enum class Shape {
    grid,    // points on a rectangular lattice (missing cells allowed)
    circle,  // M points at angles 2 pi j / M on the unit circle, up to single-precision rounding
  };
  static constexpr int kMaxPoints = 256;

  struct FallbackCounts {
    std::uint64_t acceptance = 0;  // pairs whose s was too close to 1
    std::uint64_t decisions = 0;   // symbols whose decision was recomputed
  };

  // `points` holds 2^bps points (1 <= bps <= 8), entry m carrying label m.
  SymbolHardNoise(std::span<const ConstellationPoint> points, int bitsPerSymbol, Shape shape,
                  Kernel kernel = Kernel::automatic);

  // Starts a new noise sequence: the generator as given (its state is copied) and the channel's
  // single-precision noise deviation.
  void reset(const UniformGenerator& seeded, float sigma);
  void restart(const UniformGenerator& state) override;
  void transmit(std::span<const std::uint8_t> bits, std::span<std::uint64_t> words,
                unsigned slice) override;
  // The same with one decision byte (0 / 1) per bit; a shorter `decisions` gets its first entries.
  void transmit(std::span<const std::uint8_t> bits, std::span<std::uint8_t> decisions);
  UniformGenerator generatorState() const override;

  FallbackCounts fallbackCounts() const;
  // False when the table, sigma or generator sends every symbol the straightforward way.
  bool fastPathActive() const { return mode_ == Mode::fast; }
  // Whether the table was recognised as the shape asked for (otherwise always straightforward).
  bool shapeRecognised() const { return shapeRecognised_; }

  // For tests: multiplies the undecided bands (the box around each sample, the margin of the
  // single-precision best, the s bounds) by `factor` >= 1, so that the exact path is taken more
  // often (a huge factor sends every symbol there). Results do not change. Takes effect at the
  // next reset.
  void widenUndecidedBandsForTesting(double factor);

 private:
  enum class Mode { unset, fast, exact };

  template <class Writer>
  void transmitWith(std::span<const std::uint8_t> bits, Writer write);
  void refill();
  // decisions_[k] for the queue entries head + k (k < count) sending labels_[k], or -1 where
  // the bounds cannot settle it.
  void decideGridChunk(std::size_t head, std::size_t count);
  void decideCircleChunk(std::size_t head, std::size_t count);
  int exactDecision(int label, long double g1, long double g2) const;
  void recogniseGrid();
  void recogniseCircle();

  Kernel kernel_;
  Shape shape_;
  int bps_;
  int size_;
  std::array<ConstellationPoint, kMaxPoints> points_;
  bool shapeRecognised_ = false;

  // Grid: coordinates x0 + i hx (i < columns), y0 + j hy (j < rows); cellLabel_[j columns + i]
  // is the label there or -1.
  double x0_ = 0, hx_ = 1, y0_ = 0, hy_ = 1;
  double inverseHx_ = 1, inverseHy_ = 1;  // 1 / hx and 1 / hy, rounded
  int columns_ = 1, rows_ = 1;
  std::array<std::int16_t, kMaxPoints> cellLabel_{};
  // Circle: the label at angle 2 pi j / M, and how far any table point lies from its exact
  // place on the circle.
  std::array<std::int16_t, kMaxPoints> angleLabel_{};
  double pointError_ = 0;
  double sinHalfStep_ = 0;
  std::array<double, kMaxPoints + 1> edgeCos_{};  // directions of the sector edges
  std::array<double, kMaxPoints + 1> edgeSin_{};

  Mode mode_ = Mode::unset;
  float sigma_ = 0;
  double widening_ = 1;
  bpsk_noise::SampleParams params_{};
  bpsk_noise::SampleFunction samples_;
  bpsk_noise::GridFunction grid_;
  bpsk_noise::GridParams gridParams_{};
  bpsk_noise::CircleFunction circle_;
  bpsk_noise::CircleParams circleParams_{};
  UniformGenerator straight_;
  std::uint64_t decisionFallbacks_ = 0;
  PolarPairQueue pairs_;
  std::vector<double> sampleX_;  // g sigma of the queued x and y pairs
  std::vector<double> sampleY_;
  std::vector<std::uint8_t> outsideX_;  // 1 where s lay outside the bounds
  std::vector<std::uint8_t> outsideY_;
  std::vector<std::int16_t> labels_;     // labels of the symbols being sent
  std::vector<std::int16_t> decisions_;  // their fast decisions (-1: exact path)
  std::vector<float> sentX_;             // their sent points, for the grid kernel
  std::vector<float> sentY_;
  std::vector<std::int32_t> cells_;  // the kernel's cells (-1: not settled)
};

}  // namespace tsim
