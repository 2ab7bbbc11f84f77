/*
 * Jumps the generator ahead by any count, using compile-time matrices over GF(2) of its step
 * raised to powers of two; GeneratorJump precomputes one fixed jump as byte tables.
 */
#include "channel/generator_jump.h"

#include <cstddef>

namespace tsim {
namespace {

constexpr std::uint32_t kMask1 = UniformGenerator::kMask1;
constexpr std::uint32_t kMask2 = UniformGenerator::kMask2;

// A 64 x 64 matrix over GF(2) as the images of the 64 unit vectors.
using Matrix = std::array<std::uint64_t, 64>;

// Six rounds on a packed state, exactly those of UniformGenerator::next().
constexpr std::uint64_t stepPacked(std::uint64_t packed) {
  std::uint32_t state1 = static_cast<std::uint32_t>(packed);
  std::uint32_t state2 = static_cast<std::uint32_t>(packed >> 32);
  for (int round = 0; round < 6; ++round) {
    const std::uint32_t newState1 = state2 & kMask1;
    // The new state2 reads the old state1, so newState1 is computed first and state1 is
    // overwritten only afterwards.
    state2 = ((state2 >> 21) ^ ((state1 ^ state2) << 10)) & kMask2;
    state1 = newState1;
  }
  return packGeneratorWords(state1, state2);
}

constexpr std::uint64_t applyMatrix(const Matrix& columns, std::uint64_t vector) {
  std::uint64_t result = 0;
  for (std::size_t bit = 0; bit < 64; ++bit) {
    // Matrix-vector product over GF(2): the XOR of the columns for the vector's set bits.
    if ((vector >> bit) & 1u) result ^= columns[bit];
  }
  return result;
}

// step^(2^k) for k = 0..63, by repeated squaring.
constexpr std::array<Matrix, 64> stepPowers() {
  std::array<Matrix, 64> powers{};
  for (std::size_t bit = 0; bit < 64; ++bit) {
    powers[0][bit] = stepPacked(std::uint64_t{1} << bit);
  }
  for (std::size_t k = 1; k < 64; ++k) {
    for (std::size_t bit = 0; bit < 64; ++bit) {
      // Column `bit` of the square is the previous power applied to its own column `bit`.
      powers[k][bit] = applyMatrix(powers[k - 1], powers[k - 1][bit]);
    }
  }
  return powers;
}

constexpr std::array<Matrix, 64> kStepPowers = stepPowers();

}  // namespace

std::uint64_t packGeneratorState(const UniformGenerator& generator) {
  return packGeneratorWords(generator.state1(), generator.state2());
}

UniformGenerator unpackGeneratorState(std::uint64_t packed) {
  return UniformGenerator(static_cast<std::uint32_t>(packed),
                          static_cast<std::uint32_t>(packed >> 32));
}

std::uint64_t jumpPackedState(std::uint64_t packed, std::uint64_t steps) {
  for (std::size_t k = 0; steps != 0; ++k, steps >>= 1) {
    // For steps = 6 (binary 110) this applies step^2 and then step^4; powers of one map commute,
    // so the order does not matter.
    if (steps & 1u) packed = applyMatrix(kStepPowers[k], packed);
  }
  return packed;
}

UniformGenerator jumpedAhead(const UniformGenerator& generator, std::uint64_t steps) {
  return unpackGeneratorState(jumpPackedState(packGeneratorState(generator), steps));
}

GeneratorJump::GeneratorJump(std::uint64_t steps) {
  Matrix jump{};
  for (std::size_t bit = 0; bit < 64; ++bit) {
    // By linearity, jumping each unit vector gives the columns of the jump matrix.
    jump[bit] = jumpPackedState(std::uint64_t{1} << bit, steps);
  }
  for (std::size_t byte = 0; byte < 8; ++byte) {
    for (std::size_t value = 0; value < 256; ++value) {
      std::uint64_t image = 0;
      for (std::size_t bit = 0; bit < 8; ++bit) {
        // The entry for `value` in byte b is the image of `value` placed at bits 8b..8b+7, so
        // apply can XOR one entry per byte.
        if ((value >> bit) & 1u) image ^= jump[8 * byte + bit];
      }
      table_[byte * 256 + value] = image;
    }
  }
}

}  // namespace tsim
