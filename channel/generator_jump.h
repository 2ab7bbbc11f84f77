#pragma once

#include <array>
#include <cstdint>

#include "channel/uniform_generator.h"

namespace tsim {

// Jump-ahead for the channel's generator.
//
// One step of the generator (the six rounds of next()) is a
// linear map over GF(2) of the 64-bit vector state1 | state2 << 32: every round only shifts,
// masks and XORs. n steps are that map to the n-th power, so a jump by any count takes at most
// 64 matrix-vector products with the powers step^(2^k), which are computed once, at compile time.

// The generator state as one GF(2) vector: state1 in the low word, state2 in the high word.
constexpr std::uint64_t packGeneratorWords(std::uint32_t state1, std::uint32_t state2) {
  return static_cast<std::uint64_t>(state1) | (static_cast<std::uint64_t>(state2) << 32);
}
std::uint64_t packGeneratorState(const UniformGenerator& generator);
// The generator with the given packed state.
UniformGenerator unpackGeneratorState(std::uint64_t packed);

// The generator after `steps` calls of next(), in O(log steps).
UniformGenerator jumpedAhead(const UniformGenerator& generator, std::uint64_t steps);
std::uint64_t jumpPackedState(std::uint64_t packed, std::uint64_t steps);

// One fixed jump as eight tables of 256 images, one per byte of the packed state: applying it
// is eight look-ups, for callers that repeat the same jump many times (16 KB).
class GeneratorJump {
 public:
  explicit GeneratorJump(std::uint64_t steps);

  std::uint64_t apply(std::uint64_t packed) const {
    std::uint64_t result = 0;
    for (std::size_t byte = 0; byte < 8; ++byte) {
      result ^= table_[byte * 256 + ((packed >> (8 * byte)) & 0xFFu)];
    }
    return result;
  }

 private:
  std::array<std::uint64_t, 8 * 256> table_{};
};

}  // namespace tsim
