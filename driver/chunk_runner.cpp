/*
 * Runs one chunk of a point's blocks on an engine. The start is found by seeking from the latest
 * known position, unless that position already is the first block. The engine is moved there, and
 * the blocks are simulated in pieces no larger than the engine's capacity. Between pieces the
 * runner checks for interruption and reports progress. LocalChunkRunner owns the codec, channel
 * and engine that runChunk drives, and keeps a seeker built from its draws.
 */
#include "driver/chunk_runner.h"

#include <algorithm>
#include <utility>

namespace tsim {

std::optional<ChunkRunner::Outcome> runChunk(BlockEngine& engine, BlockSeeker& seeker,
                                             const BlockPosition& from, std::int64_t first,
                                             std::span<BlockCounts> counts,
                                             DecoderStatistics& statistics,
                                             ChunkProgress& progress) {
  // Where the chunk starts: counted from the latest known position before it.
  const BlockPosition start = from.block == first ? from : seeker.seek(from, first);
  progress.reached(start);
  engine.seek(start);
  const auto count = static_cast<std::int64_t>(counts.size());
  // The chunk is simulated in pieces of at most the engine's capacity: with capacity 64 and 150
  // blocks, the loop runs 64, 64, then 22, checking for interruption before each piece.
  const std::int64_t piece = engine.capacity();
  for (std::int64_t done = 0; done < count;) {
    if (progress.interrupted()) return std::nullopt;
    const std::int64_t n = std::min(piece, count - done);
    engine.simulate(counts.subspan(static_cast<std::size_t>(done), static_cast<std::size_t>(n)));
    engine.addStatistics(static_cast<int>(n), statistics);
    done += n;
    // Published progress: a runner taking a later chunk counts only from here on.
    if (done < count) progress.reached(engine.position());
  }
  // The end is the engine's position after the last piece, which is never passed to reached();
  // with no blocks at all, the end equals the start.
  return ChunkRunner::Outcome{start, engine.position()};
}

LocalChunkRunner::LocalChunkRunner(std::unique_ptr<MultiThresholdCodec> codec,
                                   std::unique_ptr<Channel> channel,
                                   std::unique_ptr<BlockEngine> engine, BlockDraws draws)
    : codec_(std::move(codec)),
      channel_(std::move(channel)),
      engine_(std::move(engine)),
      seeker_(draws) {}

std::optional<ChunkRunner::Outcome> LocalChunkRunner::run(const BlockPosition& from,
                                                          std::int64_t first,
                                                          std::span<BlockCounts> counts,
                                                          DecoderStatistics& statistics,
                                                          ChunkProgress& progress) {
  return runChunk(*engine_, seeker_, from, first, counts, statistics, progress);
}

}  // namespace tsim
