#pragma once

// The vector kernels behind the fast noise of the two-point channel (BpskHardNoise and
// BpskSoftNoise) and of the symbol channels (SymbolHardNoise), compiled once per instruction set
// and chosen at run time. Internal to the channel library: the classes that use them document what
// the kernels compute and why their results are exact.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "channel/uniform_generator.h"

namespace tsim {

// Which vector code runs the kernels. `automatic` takes the widest one the processor has; every
// choice gives identical results.
enum class VectorKernel { automatic, portable, avx2, avx512 };

// Whether this build and this processor can run the kernel (`automatic` and `portable` always).
bool vectorKernelAvailable(VectorKernel kernel);
// The kernel that runs for a request: an unavailable one is replaced by the automatic choice, and
// the automatic choice by the widest available. Never returns `automatic`.
VectorKernel resolveVectorKernel(VectorKernel requested);

namespace bpsk_noise {

// The generator's masks.
constexpr std::uint32_t kMask1 = UniformGenerator::kMask1;
constexpr std::uint32_t kMask2 = UniformGenerator::kMask2;
// Generator lanes of one refill, whatever the vector width.
constexpr int kGeneratorLanes = 16;

// A uniform pair is accepted when s <= 1; the refill flags pairs whose single-precision s * 2^62
// lies in [low, high], where that guess may be wrong.
struct AcceptanceBand {
  float low;
  float high;
};

// Decision codes of the hard classification.
constexpr std::uint8_t kPositive = 4;        // w1 > 0
constexpr std::uint8_t kFlipsWhenAway = 8;   // |g1| sigma > 1 for certain
constexpr std::uint8_t kFlipUndecided = 16;  // the bound cannot tell

// Single-precision bounds of the hard classification (s scaled by 2^62).
struct HardParams {
  float twoSigmaSquared;  // 2 sigma^2
  float flipAbove;        // flip when 2 sigma^2 N1^2 (-ln s) > flipAbove S
  float keepBelow;        // keep the sent bit when it is < keepBelow S
  float tinyS;            // S below this: decision undecided
};

// The s of a pair for which the lanes' sample bounds are proven, 2^-22 <= s <= 1 - 2^-20,
// narrowed by a test's widening (>= 1); pairs outside take the exact path.
struct SampleRange {
  double smallestS;
  double largestS;
};
inline SampleRange provenSampleRange(double widening) {
  return {std::min(0x1p-22 * widening, 1.0), std::max(1.0 - 0x1p-20 * widening, 0.0)};
}

// Bounds of the soft kernel (single precision but for s, which is unscaled double).
struct SoftParams {
  float sigma;       // the channel's single-precision sigma
  float fourC;       // 4 c rounded to single precision: soft-value cells per unit of rx
  float margin;      // a value is undecided within margin (1 + |g sigma| + |y|) of a boundary
  double smallestS;  // s below this: undecided
  double largestS;   // s above this: undecided
};

// Runs every lane over `pairsPerLane` pairs from its state (state1, state2 arrays of
// kGeneratorLanes) and leaves it at its end; writes the pairs' state2 words pair-major (slot
// p * kGeneratorLanes + lane) and the acceptance guesses as bit masks (word (p / 32) *
// kGeneratorLanes + lane holds pairs p..p+31 of the lane from bit 0 up). Returns whether any
// guess lies in the band.
using RefillFunction = bool (*)(std::uint32_t* state1, std::uint32_t* state2, std::uint32_t* first,
                                std::uint32_t* second, std::uint32_t* acceptMasks, int pairsPerLane,
                                AcceptanceBand band);
// Decision codes of `count` x pairs (arrays hold count rounded up to 16 entries).
using ClassifyFunction = void (*)(const std::uint32_t* first, const std::uint32_t* second,
                                  std::uint8_t* codes, std::size_t count, const HardParams& params);
// Soft values of `count` x pairs for either sent bit; undecided gets bit 0 set where the value for
// bit 0 is not settled by the bounds, bit 1 for bit 1 (arrays hold count rounded up to 16 entries).
using SoftFunction = void (*)(const std::uint32_t* first, const std::uint32_t* second,
                              std::int8_t* valueZero, std::int8_t* valueOne,
                              std::uint8_t* undecided, std::size_t count, const SoftParams& params);

// Bounds of the sample kernel (double precision, s unscaled).
struct SampleParams {
  double sigma;      // the channel's single-precision sigma, widened
  double smallestS;  // s below this: outside
  double largestS;   // s above this: outside
};
// g sigma of `count` pairs as double, and 1 in outside[i] where s lies outside the bounds (the
// value is then 0 and must be recomputed); arrays hold count rounded up to 16 entries.
using SampleFunction = void (*)(const std::uint32_t* first, const std::uint32_t* second,
                                double* values, std::uint8_t* outside, std::size_t count,
                                const SampleParams& params);

// The grid slicer's constants (see SymbolHardNoise).
struct GridParams {
  double x0, hx, inverseHx, columns;  // columns at x0 + i hx, i < columns
  double y0, hy, inverseHy, rows;     // rows at y0 + j hy, j < rows
  double sampleError;                 // the box half-width per unit of |g sigma|
  double roundingError;               // the same per unit of the received coordinate
  double tinyError;                   // and absolute
  double widening;                    // test widening of the box and of the best margin
  double slackUp;                     // 1 + 2^-40
  double bestFactor;                  // 2^-23 widening (1 + 2^-40)
  double largestDistance;             // Dmax must stay below this
};
// Per symbol k: the cell j columns + i of the grid point the rule certainly decides for the
// received point around (sampleX[k] + sentX[k], sampleY[k] + sentY[k]), or -1 where the bounds
// cannot settle it (arrays hold count rounded up to 16 entries).
using GridFunction = void (*)(const double* sampleX, const double* sampleY, const float* sentX,
                              const float* sentY, std::int32_t* cells, std::size_t count,
                              const GridParams& params);

// The circle slicer's constants (see SymbolHardNoise): M points at angles 2 pi j / M.
struct CircleParams {
  double points;            // M
  std::int32_t pointsMask;  // M - 1 (M a power of 2)
  double inverseStep;       // M / (2 pi)
  const double* edgeCos;    // cos and sin of the edge angles (j - 1/2) 2 pi / M, j = 0..M
  const double* edgeSin;
  double sampleError;      // the box half-width per unit of |g sigma|
  double roundingError;    // the same per unit of the received coordinate
  double tinyError;        // and absolute
  double widening;         // test widening of the box and of the best margin
  double slackUp;          // 1 + 2^-40
  double gapFactor;        // 4 sin(pi / M), taken 2^-40 smaller
  double shiftFactor;      // 4 (1 + eps), eps the table points' distance from the circle
  double epsFactor;        // 4 eps
  double epsSquaredTerm;   // 2 eps^2 + 2^-60
  double onePlusEps;       // 1 + eps
  double bestFactor;       // 2^-22 widening
  double edgeError;        // 4 sin(pi / M) 2^-48: the rounding of the edge table
  double largestDistance;  // Dmax must stay below this
};
// Per symbol k: the angle index j of the circle point the rule certainly decides for the received
// point around (sampleX[k] + sentX[k], sampleY[k] + sentY[k]), or -1 where the bounds cannot
// settle it (arrays hold count rounded up to 16 entries).
using CircleFunction = void (*)(const double* sampleX, const double* sampleY, const float* sentX,
                                const float* sentY, std::int32_t* sectors, std::size_t count,
                                const CircleParams& params);

// Bounds of the bounded sample kernel (double precision, s unscaled).
struct BoundedSampleParams {
  double sigma;        // the channel's single-precision sigma
  double smallestS;    // s below this: outside
  double largestS;     // s above this: outside
  double closerS;      // s at most this: the closer error bound holds
  double closerError;  // relative error bound of g sigma for those
  double sampleError;  // and for the others within the s range
};
// g sigma of `count` pairs as double, and each one's relative error bound, infinite where s lies
// outside the bounds (arrays hold count rounded up to 16 entries).
using BoundedSampleFunction = void (*)(const std::uint32_t* first, const std::uint32_t* second,
                                       double* values, double* errors, std::size_t count,
                                       const BoundedSampleParams& params);
// float(samples[k] + sent[k]) where the bound errors[k] |samples[k]| + sumError |sum| settles it,
// and open[k] = 1 where it does not (arrays hold count rounded up to 16 entries).
using CoordinateFunction = void (*)(const double* samples, const double* errors, const float* sent,
                                    float* received, std::uint8_t* open, std::size_t count,
                                    double sumError);

// How the QAM lanes turn the ratio of a label bit's group sums into its value (see
// SoftSymbolDemodulator): the thresholds the rule's ratio reaches and the band around them.
struct RatioQuantiser {
  double thresholds[15];  // the ratios at which the quantiser's cell changes
  double bandPerLargest;  // the ratio band: bandPerLargest |largest| + bandConstant
  double bandConstant;
  double lowestLargest;  // a smaller largest exponent is left to the scalar path
  double smallestSum;    // and so is a smaller group sum
};

// The QAM soft values of a separable grid (see SoftSymbolDemodulator): up to 8 columns and rows,
// the values of the label bits from the most significant one, each following the columns or the
// rows.
struct QamGridParams {
  int columns;
  int rows;
  double columnX[8];
  double rowY[8];
  double weightFactor;       // -0.5 / sigma^2
  int values;                // bits per symbol
  std::uint8_t byColumn[8];  // per value: 1 when its bit follows the column
  std::uint8_t oneLines[8];  // per value: the lines (columns or rows) whose bit is 1
  RatioQuantiser ratio;
};
// The soft values of `count` received points (rx, ry): per symbol k the values at
// values[k * bits + i] and 1 in undecided[k] where the bounds do not settle them (arrays hold
// count rounded up to 16 entries).
template <typename Params>
using SymbolValuesFunction = void (*)(const float* rx, const float* ry, std::int8_t* values,
                                      std::uint8_t* undecided, std::size_t count,
                                      const Params& params);
using QamGridFunction = SymbolValuesFunction<QamGridParams>;

// The QAM soft values of any table of 2^values points (up to 64; the cross, say), from every
// point's own exponent: label bit b of point m is bit b of m, its groups listed in groupOne[b] and
// groupZero[b] (points / 2 entries each).
struct QamPointParams {
  int points;
  int values;  // bits per symbol
  const double* pointX;
  const double* pointY;
  const std::array<std::uint8_t, 128>* groupOne;
  const std::array<std::uint8_t, 128>* groupZero;
  double weightFactor;  // -0.5 / sigma^2
  RatioQuantiser ratio;
};
using QamPointFunction = SymbolValuesFunction<QamPointParams>;

// The PSK soft values (see SoftSymbolDemodulator): up to 256 points, label bit b of point m is
// bit b of m.
struct PskSoftParams {
  int points;
  int bits;
  const double* pointX;
  const double* pointY;
  double below;             // 1 - the distance band
  double above;             // 1 + the distance band
  double smallestDistance;  // a smaller squared distance is left to the scalar path
  float noMinimum;          // the rule's starting minimum
  double ratioFactor;       // 0.5 / sigma^2
  double ratioBand;         // the relative band of g
};
using PskSoftFunction = SymbolValuesFunction<PskSoftParams>;

struct Kernels {
  RefillFunction refill;
  ClassifyFunction classifyHard;
  SoftFunction soft;
  SampleFunction samples;
  GridFunction grid;
  CircleFunction circle;
  QamGridFunction qamGrid;
  QamPointFunction qamPoints;
  PskSoftFunction pskSoft;
  BoundedSampleFunction boundedSamples;
  CoordinateFunction coordinates;
};

// A bound as a single-precision constant; beyond the range of float it saturates (bands widened by
// tests).
inline float saturatedFloat(double value) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  if (value > kLargest) return std::numeric_limits<float>::infinity();
  if (value < -kLargest) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// The kernels of an available instruction set (`automatic` is resolved first).
Kernels kernelsFor(VectorKernel kernel);

}  // namespace bpsk_noise
}  // namespace tsim
