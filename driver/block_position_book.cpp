/*
 * Keeps positions reached within one block sequence, sorted by block, behind one mutex, so threads
 * of a run can share them. begin forgets them only when the origin or the draws per block change.
 * add inserts each block once, and latestAtOrBefore picks the nearest kept start not after a
 * block, or the caller's fallback if that is later.
 */
#include "driver/block_position_book.h"

#include <algorithm>

namespace tsim {
namespace {

bool before(const BlockPosition& position, std::int64_t block) {
  return position.block < block;
}

}  // namespace

void BlockPositionBook::begin(const BlockPosition& origin, BlockDraws draws) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A repeated begin of the same sequence keeps the positions, letting later points reuse them.
  const bool same = begun_ && origin == origin_ && draws.randomDraws == draws_.randomDraws &&
                    draws.gaussians == draws_.gaussians;
  if (same) return;
  begun_ = true;
  origin_ = origin;
  draws_ = draws;
  positions_.clear();
}

void BlockPositionBook::add(const BlockPosition& position) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Block 0 is the origin itself, and nothing is added once the book is full.
  if (!begun_ || position.block <= 0 || positions_.size() >= kCapacity) return;
  // Chunks end nearly in order, so the place is almost always the end.
  const auto place = std::lower_bound(positions_.begin(), positions_.end(), position.block, before);
  if (place != positions_.end() && place->block == position.block) return;
  positions_.insert(place, position);
}

BlockPosition BlockPositionBook::latestAtOrBefore(std::int64_t block,
                                                  const BlockPosition& fallback) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto after = std::upper_bound(
      positions_.begin(), positions_.end(), block,
      [](std::int64_t value, const BlockPosition& position) { return value < position.block; });
  if (after == positions_.begin()) return fallback;
  const BlockPosition& known = *(after - 1);
  // Equal blocks return the fallback.
  return known.block > fallback.block ? known : fallback;
}

std::size_t BlockPositionBook::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return positions_.size();
}

}  // namespace tsim
