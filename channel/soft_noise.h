#pragma once

#include <cstdint>
#include <span>

#include "channel/uniform_generator.h"

namespace tsim {

// A fast source of a channel's soft values. Each implementation gives exactly the values of its
// channel's transmit for the configuration it was made for, from the same generator sequence.
class SoftNoise {
 public:
  virtual ~SoftNoise() = default;

  // Continues the noise sequence from a generator state (the one the straightforward channel
  // holds before the next symbol to send), at the same configuration.
  virtual void restart(const UniformGenerator& state) = 0;
  // Sends bits.size() bits as one call of the channel's transmit would (symbols formed within the
  // call, the last one padded with 0 bits; any non-zero byte counts as 1) and writes their soft
  // values; a shorter `soft` receives only its first entries (the noise is drawn all the same).
  virtual void transmit(std::span<const std::uint8_t> bits, std::span<std::int32_t> soft) = 0;
  // The generator as the straightforward channel would have left it after the same bits.
  virtual UniformGenerator generatorState() const = 0;
};

}  // namespace tsim
