#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "codec/bit_sliced_decoder.h"

namespace tsim {

// Per-lane numbers of set bits over up to 2^16 - 1 words (bit j of a word counts for lane j),
// kept as vertical counters: plane b holds bit b of every lane's count. A batch's branches hold
// at most 8 x 1999 words.
class LaneTally {
 public:
  void add(std::uint64_t word) {
    for (std::size_t b = 0; word != 0 && b < planes_.size(); ++b) {
      const std::uint64_t carry = planes_[b] & word;
      planes_[b] ^= word;
      word = carry;
    }
  }
  std::int64_t lane(int j) const {
    std::int64_t count = 0;
    for (std::size_t b = 0; b < planes_.size(); ++b)
      count |= static_cast<std::int64_t>((planes_[b] >> j) & 1u) << b;
    return count;
  }

 private:
  std::array<std::uint64_t, 16> planes_{};
};

// The mask of lanes 0..count-1.
inline std::uint64_t firstLanes(int count) {
  return count >= SlicedBlocks::kLanes ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// Tallies, per lane of `mask`, the positions where `a` and `b` differ.
inline void tallyDifferences(const std::vector<std::uint64_t>& a,
                             const std::vector<std::uint64_t>& b, std::uint64_t mask,
                             LaneTally& tally) {
  for (std::size_t k = 0; k < a.size(); ++k)
    tally.add((a[k] ^ b[k]) & mask);
}

}  // namespace tsim
