#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "driver/block_engine.h"
#include "driver/block_seeker.h"

namespace tsim {

// Where the blocks of a run's points start, learned from earlier split points.
//
// Every point of a run draws the same sequence: the information generator is seeded with 0 and
// the channel's generator with the run's seed at each point, and a block takes the same number
// of draws from each whatever the signal-to-noise ratio. So the generators' states before block
// b, once found for one point, hold for every later point with the same start and draws, and a
// split point need not count the polar method's rejections again up to where an earlier point
// went. The book keeps the chunk boundaries the split points reached (at most kCapacity of them)
// and is shared by the threads of a run.
class BlockPositionBook {
 public:
  // About 6 MB of positions: with chunks near 2^20 information bits, points of over 10^11 bits.
  static constexpr std::size_t kCapacity = std::size_t{1} << 18;

  // The blocks of a point that starts at `origin` (block 0) and draws `draws` per block: the
  // positions kept stay when they belong to the same sequence, else they are forgotten.
  void begin(const BlockPosition& origin, BlockDraws draws);
  // Keeps a position reached in the sequence begun last (block > 0).
  void add(const BlockPosition& position);
  // The latest position kept at or before `block`, or `fallback` when it is at least as late.
  BlockPosition latestAtOrBefore(std::int64_t block, const BlockPosition& fallback) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  bool begun_ = false;
  BlockPosition origin_;
  BlockDraws draws_;
  std::vector<BlockPosition> positions_;  // by block, ascending, no block twice
};

}  // namespace tsim
