#pragma once

#include <cstdint>
#include <span>

#include "channel/uniform_generator.h"

namespace tsim {

// A fast source of a channel's hard decisions, for a decoder that keeps 64 blocks in the 64 bits
// of a word. Each implementation gives exactly the decisions of its channel's transmit for the
// configuration it was made for, from the same generator sequence.
class HardNoise {
 public:
  virtual ~HardNoise() = default;

  // Continues the noise sequence from a generator state (the one the straightforward channel
  // holds before the next symbol to send), at the same configuration.
  virtual void restart(const UniformGenerator& state) = 0;
  // Sends bits.size() bits as one call of the channel's transmit would (symbols formed within the
  // call, the last one padded with 0 bits; any non-zero byte counts as 1): the decision of bit i
  // goes to bit `slice` (0..63) of words[i] as 0 / 1, the other bits of the word are kept. A
  // slice above 63 writes nothing, and a shorter `words` receives only its first entries (the
  // noise is drawn all the same).
  virtual void transmit(std::span<const std::uint8_t> bits, std::span<std::uint64_t> words,
                        unsigned slice) = 0;
  // The generator as the straightforward channel would have left it after the same bits.
  virtual UniformGenerator generatorState() const = 0;
};

}  // namespace tsim
