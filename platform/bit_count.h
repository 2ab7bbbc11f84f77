#pragma once

#include <cstdint>
#include <span>

namespace tsim {

// The number of set bits in `words`. Uses the processor's population-count instruction where it
// has one (chosen once, at run time: the build itself targets any x86-64, whose baseline lacks
// the instruction and would call a library routine per word instead).
std::uint64_t countSetBits(std::span<const std::uint32_t> words);

}  // namespace tsim
