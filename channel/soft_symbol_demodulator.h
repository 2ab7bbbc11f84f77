#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "channel/bpsk_noise_kernels.h"
#include "channel/channel.h"
#include "channel/psk_channel.h"
#include "channel/qam_channel.h"

namespace tsim {

// The soft values of one received point (rx, ry) by a channel's soft rule (qamSoftValues or
// pskSoftValues), computed mostly in double precision and exactly equal to the rule's: every
// double-precision step carries a proven error bound (derived in the .cpp), and whatever a bound
// cannot settle is computed by the rule itself in extended precision.
class SoftSymbolDemodulator {
 public:
  enum class Family { qam, psk };

  // How often the rule itself decided, since construction or the last resetCounts.
  struct FallbackCounts {
    std::uint64_t distances = 0;  // PSK: squared distances formed in extended precision
    std::uint64_t ratios = 0;     // PSK: values whose g was formed in extended precision
    std::uint64_t symbols = 0;    // QAM: symbols whose values the rule computed
  };

  explicit SoftSymbolDemodulator(const QamSoftRule& rule);
  explicit SoftSymbolDemodulator(const PskSoftRule& rule);

  // Fills out (at most bitsPerSymbol values) for the label bits from the most significant one.
  void values(float rx, float ry, std::span<std::int32_t> out);
  // Runs the batch below in the vector code of `kernel` (identical results with every choice).
  void useKernel(VectorKernel kernel);
  // Whether batchValues can settle symbols (a QAM table of 2^bps points, or PSK, with usable
  // bounds).
  bool batchable() const { return batchable_; }
  // The values of `count` received points at once, in vector lanes: symbol k's values (label
  // bits from the most significant one) at values[k * bitsPerSymbol() + i], and 1 in
  // undecided[k] where the lanes' bounds do not settle them (those are for values()). Arrays hold
  // count rounded up to 16 entries. Call only when batchable().
  void batchValues(const float* rx, const float* ry, std::size_t count, std::int8_t* values,
                   std::uint8_t* undecided) const;
  // The rule itself, in extended precision.
  void exactValues(float rx, float ry, std::span<std::int32_t> out) const;

  Family family() const { return family_; }
  int bitsPerSymbol() const { return bps_; }
  int size() const { return size_; }
  float sigma() const { return sigma_; }
  ConstellationPoint point(int label) const { return points_[static_cast<std::size_t>(label)]; }
  FallbackCounts fallbackCounts() const { return counts_; }
  // QAM: whether the values come from one-dimensional weights (a full grid whose label bits each
  // follow the column or the row).
  bool separableGrid() const { return separable_; }
  void resetCounts() { counts_ = {}; }
  // For tests: multiplies the undecided bands by `factor` >= 1 (results do not change).
  void widenUndecidedBandsForTesting(double factor);

 private:
  QamSoftRule qamRule() const;
  PskSoftRule pskRule() const;
  void pskValues(float rx, float ry, std::span<std::int32_t> out);
  void qamValues(float rx, float ry, std::span<std::int32_t> out);
  // The quantiser cell of L = ln(A / B) known within `spread` (besides the rounding errors bounded
  // by the largest exponents); false when the bounds cannot settle it.
  bool quantisedByLog(double l, double spread, double largest, double largestOne,
                      double largestZero, int& value) const;
  // QAM on a full grid whose label bits each follow the column or the row: the values from the
  // one-dimensional weights; false where the bounds do not settle them.
  bool separableValues(float rx, float ry, std::span<std::int32_t> out) const;
  void recogniseSeparableGrid();
  // The lanes' constants from the tables, the bounds and the widening.
  void fillBatchParams();
  void fillGroups();
  // The relative band around the ratio A / B within which the rule's ratio lies, for the largest
  // exponent.
  double ratioBand(double largest) const;
  // The value from the group sums by the thresholds; false when not settled.
  bool cellOfRatio(double ones, double zeros, double band, int& value) const;
  // The same from the groups' largest exponents, for a group far below the other.
  bool degenerateBit(const std::array<double, 64>& exponents, int bit, double largest,
                     int& value) const;

  Family family_;
  int bps_;
  int size_;
  float sigma_;
  float twoOverVariance_ = 0;
  float softScale_ = 1;
  std::array<ConstellationPoint, Channel::kMaxPoints> points_{};
  std::array<double, Channel::kMaxPoints> pointX_{};  // the points, widened
  std::array<double, Channel::kMaxPoints> pointY_{};
  double widening_ = 1;
  // QAM: -0.5 / sigma^2 and 4 / (twoOverVariance softScale), the quantiser cells per unit of
  // ln(A / B), from extended precision.
  double weightFactor_ = 0;
  // PSK: 0.5 / sigma^2 from extended precision.
  double ratioFactor_ = 0;
  double cellsPerUnit_ = 0;
  // QAM: the ratios A / B at which the quantiser's cell changes (v = 1..15), the part of the
  // ratio's error bound that depends on the table and noise, and whether the thresholds lie within
  // the double range.
  std::array<double, 16> thresholds_{};  // the last one infinite
  // Per label bit, the points whose bit is 1 and those whose bit is 0 (tables of 2^bps points).
  std::array<std::array<std::uint8_t, 128>, 8> groupOne_{};
  std::array<std::array<std::uint8_t, 128>, 8> groupZero_{};
  bool groupsFilled_ = false;
  double thresholdReach_ = 0;
  double vRounding_ = 0;
  bool thresholdsUsable_ = false;
  // QAM on a separable grid: the column and row coordinates, per label bit whether it follows
  // the column (else the row) and the lines carrying 1 and 0.
  bool separable_ = false;
  int columns_ = 0;
  int rows_ = 0;
  std::array<double, 8> columnX_{};
  std::array<double, 8> rowY_{};
  std::array<bool, 6> bitOfColumn_{};
  std::array<int, 6> lineCount_{};
  std::array<std::array<std::uint8_t, 8>, 6> lineOne_{};
  std::array<std::array<std::uint8_t, 8>, 6> lineZero_{};
  bool fast_ = false;
  FallbackCounts counts_;
  VectorKernel kernel_ = VectorKernel::automatic;
  bool batchable_ = false;
  bpsk_noise::QamGridFunction qamGrid_ = nullptr;
  bpsk_noise::QamPointFunction qamPoints_ = nullptr;
  bpsk_noise::PskSoftFunction pskSoft_ = nullptr;
  bpsk_noise::QamGridParams gridParams_{};
  // QAM tables that are not separable grids (the cross) go to the lanes point by point.
  bpsk_noise::QamPointParams pointParams_{};
  bpsk_noise::PskSoftParams pskParams_{};
};

}  // namespace tsim
