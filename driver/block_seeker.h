#pragma once

#include <cstdint>

#include "channel/gaussian_seeker.h"
#include "channel/uniform_generator.h"
#include "driver/block_engine.h"

namespace tsim {

// What one block of a point takes from the two generators: a draw of the driver's generator per
// information bit, and two Gaussian samples per channel symbol, each branch of L bits being sent
// as ceil(L / bps) symbols (the last one padded).
struct BlockDraws {
  std::uint64_t randomDraws = 0;
  std::uint64_t gaussians = 0;
};

BlockDraws blockDraws(int nk, int nr, int blockLength, int bitsPerSymbol);

// Finds the start of any later block from a known one, as the blocks between would leave the
// generators. The driver's generator (a linear congruential one) is jumped directly. The noise
// depends on the polar method's rejections between, which are counted (see GaussianSeeker):
// exact, and at about two thirds of the cost of generating the noise itself. One object per
// thread (it holds work areas).
class BlockSeeker {
 public:
  explicit BlockSeeker(BlockDraws draws) : draws_(draws) {}

  // The position before `block` (>= from.block). A point starts at block 0 with the information
  // generator seeded with 0 and the channel's generator freshly seeded.
  BlockPosition seek(const BlockPosition& from, std::int64_t block);

  BlockDraws draws() const { return draws_; }

 private:
  BlockDraws draws_;
  GaussianSeeker noise_;
};

}  // namespace tsim
