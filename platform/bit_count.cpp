/*
 * Counts set bits through a function pointer picked on first use. It uses the popcnt-targeted loop
 * when the running x86 processor reports the instruction, and otherwise the portable std::popcount
 * loop. Both loops sum into 64 bits.
 */
#include "platform/bit_count.h"

#include <bit>

namespace tsim {
namespace {

using CountFunction = std::uint64_t (*)(const std::uint32_t* words, std::size_t count);

std::uint64_t countPortable(const std::uint32_t* words, std::size_t count) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i)
    total += static_cast<std::uint64_t>(std::popcount(words[i]));
  return total;
}

#if defined(__x86_64__) || defined(__i386__)
#define TSIM_BIT_COUNT_X86 1
// Only this function is compiled for popcnt, so the rest of the build keeps its baseline, and
// chosenCount picks it only after the run-time check.
__attribute__((target("popcnt"))) std::uint64_t countWithInstruction(const std::uint32_t* words,
                                                                     std::size_t count) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i)
    total += static_cast<std::uint64_t>(__builtin_popcount(words[i]));
  return total;
}
#endif

CountFunction chosenCount() {
  // Chosen once, never changed afterwards (safe to share between threads).
  static const CountFunction chosen = [] {
#ifdef TSIM_BIT_COUNT_X86
    if (__builtin_cpu_supports("popcnt")) return countWithInstruction;
#endif
    return countPortable;
  }();
  return chosen;
}

}  // namespace

std::uint64_t countSetBits(std::span<const std::uint32_t> words) {
  return chosenCount()(words.data(), words.size());
}

}  // namespace tsim
