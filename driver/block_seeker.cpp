/*
 * Counts what one block draws and jumps both generators over whole blocks.
 */
#include "driver/block_seeker.h"

#include "driver/run_parameters.h"

namespace tsim {

BlockDraws blockDraws(int nk, int nr, int blockLength, int bitsPerSymbol) {
  const auto length = static_cast<std::uint64_t>(blockLength);
  const auto bps = static_cast<std::uint64_t>(bitsPerSymbol);
  // Rounds up: a length of 1000 at 3 bits per symbol gives 334 symbols, hence 668 Gaussians per
  // branch.
  const std::uint64_t symbolsPerBranch = (length + bps - 1) / bps;
  return {static_cast<std::uint64_t>(nk) * length,
          2 * static_cast<std::uint64_t>(nk + nr) * symbolsPerBranch};
}

BlockPosition BlockSeeker::seek(const BlockPosition& from, std::int64_t block) {
  const auto blocks = static_cast<std::uint64_t>(block - from.block);
  RunRandom random;
  random.seed(from.informationState);
  // Information draws per block times the blocks skipped.
  random.discard(blocks * draws_.randomDraws);
  return {block, random.state(), noise_.afterSamples(from.noise, blocks * draws_.gaussians)};
}

}  // namespace tsim
