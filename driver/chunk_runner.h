#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "channel/channel.h"
#include "codec/decoder_statistics.h"
#include "codec/multi_threshold_codec.h"
#include "driver/block_engine.h"
#include "driver/block_seeker.h"

namespace tsim {

// What a chunk runner reports while it works, and how it is told to stop.
class ChunkProgress {
 public:
  virtual ~ChunkProgress() = default;
  // A position the runner has reached (the chunk's start once found, then after each part).
  virtual void reached(const BlockPosition& position) = 0;
  // Whether the chunk is no longer wanted.
  virtual bool interrupted() const = 0;
};

// Simulates chunks of one point's blocks, wherever it runs (a thread of this process, or another
// process). run() simulates counts.size() blocks from block `first`, starting from the position
// found from `from` (from.block <= first) as the blocks between would leave the generators;
// writes each block's counts, adds the decoder statistics of the chunk to `statistics` and
// returns the chunk's start and the position after it, or nothing when interrupted.
class ChunkRunner {
 public:
  struct Outcome {
    BlockPosition start;
    BlockPosition end;
  };
  virtual ~ChunkRunner() = default;
  virtual std::optional<Outcome> run(const BlockPosition& from, std::int64_t first,
                                     std::span<BlockCounts> counts, DecoderStatistics& statistics,
                                     ChunkProgress& progress) = 0;
};

struct RunContext;

// Runners in other processes that share the chunks of every split point.
class RemoteRunners {
 public:
  virtual ~RemoteRunners() = default;
  // How many runners each point gets from here.
  virtual int count() const = 0;
  // Adds count() runners for a point at Eb/N0 `ebN0` (dB) of the run, the codec with its
  // current per-iteration settings.
  virtual void addRunners(const RunContext& context, float ebN0, const MultiThresholdCodec& codec,
                          std::vector<std::unique_ptr<ChunkRunner>>& runners) = 0;
};

// A runner on a thread of this process, with its own codec, channel and engine.
class LocalChunkRunner : public ChunkRunner {
 public:
  // The engine must refer to the codec and the channel given with it.
  LocalChunkRunner(std::unique_ptr<MultiThresholdCodec> codec, std::unique_ptr<Channel> channel,
                   std::unique_ptr<BlockEngine> engine, BlockDraws draws);

  std::optional<Outcome> run(const BlockPosition& from, std::int64_t first,
                             std::span<BlockCounts> counts, DecoderStatistics& statistics,
                             ChunkProgress& progress) override;

 private:
  // Declared in this order so that the engine, which refers to the others, goes first.
  std::unique_ptr<MultiThresholdCodec> codec_;
  std::unique_ptr<Channel> channel_;
  std::unique_ptr<BlockEngine> engine_;
  BlockSeeker seeker_;
};

// Runs a chunk on `engine` with `seeker`: the body of LocalChunkRunner::run, shared with the
// runners of other processes.
std::optional<ChunkRunner::Outcome> runChunk(BlockEngine& engine, BlockSeeker& seeker,
                                             const BlockPosition& from, std::int64_t first,
                                             std::span<BlockCounts> counts,
                                             DecoderStatistics& statistics,
                                             ChunkProgress& progress);

}  // namespace tsim
