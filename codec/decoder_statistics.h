#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tsim {

// Counters are 64-bit so that long runs never wrap; within the 32-bit range every printed line
// reads as with 32-bit counters.
using Count = std::int64_t;

// Per-iteration counters of the decoder, summed over the blocks a caller decoded into them.
// Element 0 holds the state before decoding (errorCounts, syndromeCounts) or the total over all
// iterations (the flip counters); element it + 1 holds iteration it. A value sized for n
// iterations holds n + 1 entries in every list; decoding fewer iterations leaves the entries
// beyond them alone.
struct DecoderStatistics {
  DecoderStatistics() = default;
  explicit DecoderStatistics(int iterations) { resize(iterations); }

  // Sized for `iterations` iterations and zeroed; the storage is kept when it is large enough.
  void resize(int iterations) {
    const auto size = static_cast<std::size_t>(iterations < 0 ? 0 : iterations) + 1;
    for (std::vector<Count>* counter : counters())
      counter->assign(size, 0);
    decodedBitCount = 0;
  }
  // Zeroes every entry; the sizes stay.
  void reset() {
    for (std::vector<Count>* counter : counters()) {
      for (Count& value : *counter)
        value = 0;
    }
    decodedBitCount = 0;
  }
  // Whether every list has room for `iterations` iterations.
  bool holds(int iterations) const {
    const auto needed = static_cast<std::size_t>(iterations < 0 ? 0 : iterations) + 1;
    for (const std::vector<Count>* counter : counters()) {
      if (counter->size() < needed) return false;
    }
    return true;
  }
  // Adds entry by entry over the entries both hold.
  DecoderStatistics& operator+=(const DecoderStatistics& other) {
    const auto mine = counters();
    const auto theirs = other.counters();
    for (std::size_t c = 0; c < mine.size(); ++c) {
      std::vector<Count>& to = *mine[c];
      const std::vector<Count>& from = *theirs[c];
      const std::size_t common = to.size() < from.size() ? to.size() : from.size();
      for (std::size_t k = 0; k < common; ++k)
        to[k] += from[k];
    }
    decodedBitCount += other.decodedBitCount;
    return *this;
  }
  bool operator==(const DecoderStatistics&) const = default;

  std::vector<Count> errorCounts;
  std::vector<Count> flipCounts;
  std::vector<Count> goodFlipCounts;
  std::vector<Count> cascadeFlipCounts;
  std::vector<Count> cascadeGoodFlipCounts;
  std::vector<Count> syndromeCounts;
  Count decodedBitCount = 0;

 private:
  std::array<std::vector<Count>*, 6> counters() {
    return {&errorCounts,           &flipCounts,    &goodFlipCounts, &cascadeFlipCounts,
            &cascadeGoodFlipCounts, &syndromeCounts};
  }
  std::array<const std::vector<Count>*, 6> counters() const {
    return {&errorCounts,           &flipCounts,    &goodFlipCounts, &cascadeFlipCounts,
            &cascadeGoodFlipCounts, &syndromeCounts};
  }
};

}  // namespace tsim
