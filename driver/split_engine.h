#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "channel/channel.h"
#include "codec/decoder_statistics.h"
#include "codec/multi_threshold_codec.h"
#include "driver/block_engine.h"
#include "driver/block_position_book.h"
#include "driver/chunk_runner.h"
#include "driver/run_parameters.h"

namespace tsim {

// How the block loop cuts a point into calls: up to `capacity` blocks, never past the bit volume
// and never past the next progress line. The loop and the split engine both follow it, so the
// chunks simulated ahead are exactly the calls the loop makes. 0 when the volume is reached.
std::int64_t blocksInNextCall(const RunParameters& parameters, std::int64_t transmittedBlocks,
                              std::int64_t transmittedBits, std::int64_t informationPerBlock,
                              std::int64_t capacity);

// A block engine that simulates one point's blocks on several runners (threads of this process
// or of others) and hands them out in block order, with the very counts and statistics of a
// single engine.
//
// The point is cut into chunks, exactly the calls the block loop will make (blocksInNextCall
// with the chunk size as capacity). A thread per runner takes the next chunk and has the runner
// simulate it from the latest position known before it (the point's start, or the start, end or
// progress so far of a chunk taken earlier: runners report their positions as they go, so the
// counting covers only what the others have not simulated yet); the chunk's block counts and
// decoder statistics are kept. simulate() returns the next
// chunk's counts once it is done; addStatistics() adds the chunk's statistics, or, when the loop
// stops inside the chunk, re-simulates just the chunk's first blocks on `local` to take theirs.
// At most two chunks per thread are in flight (taken and not yet handed out), so memory and the
// work wasted after a stop are bounded.
class SplitEngine : public BlockEngine {
 public:
  struct Plan {
    RunParameters parameters;  // volume, printProgress and printblocks cut the chunks
    std::int64_t informationPerBlock = 0;
    int chunkBlocks = 0;  // the largest chunk (the capacity the loop sees)
    // Chunk boundaries found by earlier points of the run (begun for this point's sequence), and
    // where this point's go; none: every chunk start is counted.
    BlockPositionBook* book = nullptr;
  };

  // `local` stands at the point's start (block 0 or a later block) and is used only for a chunk
  // the loop stops in; `statistics` is a zeroed value sized for the codec. Starts a thread per
  // runner.
  SplitEngine(std::vector<std::unique_ptr<ChunkRunner>> runners, BlockEngine& local, Plan plan,
              const DecoderStatistics& statistics);
  ~SplitEngine() override;
  SplitEngine(const SplitEngine&) = delete;
  SplitEngine& operator=(const SplitEngine&) = delete;

  int capacity() const override { return plan_.chunkBlocks; }
  // Its chunks are simulated ahead: a shorter call would leave the plan and finish the point on
  // the local engine alone.
  bool plansCalls() const override { return true; }
  void seek(const BlockPosition& position) override;
  BlockPosition position() const override { return position_; }
  // blocks.size() must be the next chunk's size, as blocksInNextCall gives it; any other size
  // is served by the local engine from there on.
  void simulate(std::span<BlockCounts> blocks) override;
  void addStatistics(int count, DecoderStatistics& statistics) override;

  // The chunk size for a point of at most `blocks` blocks on `threads` threads: a multiple of
  // 64 blocks (whole batches of the fast engine) near 2^20 information bits, and small enough to
  // give every thread about four chunks.
  static int chunkBlocksFor(std::int64_t blocks, std::int64_t informationPerBlock, int threads);

  // Blocks the runners had to count over to find where their chunks start (the rest started
  // where a known position was), since the engine was made.
  std::int64_t countedBlocks() const;

 private:
  enum class SlotState { free, running, done };
  struct Slot {
    SlotState state = SlotState::free;
    std::int64_t first = 0;
    std::int64_t count = 0;
    BlockPosition start;
    BlockPosition end;
    std::vector<BlockCounts> counts;
    DecoderStatistics statistics;
  };

  class Progress;
  void work(ChunkRunner& runner);
  void restart(const BlockPosition& position);  // the lock is held, no chunk running
  void learn(const BlockPosition& position);    // the lock is held
  void release();                               // hands the current chunk's slot back
  // The local engine from `from` over `count` blocks, in calls of its capacity: the counts go
  // to `blocks` when given, the statistics to `statistics` when given.
  void simulateLocally(const BlockPosition& from, std::int64_t count, std::span<BlockCounts> blocks,
                       DecoderStatistics* statistics);

  std::vector<std::unique_ptr<ChunkRunner>> runners_;
  BlockEngine& local_;
  Plan plan_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;  // workers: a slot is free, or stop
  std::condition_variable done_;  // the loop: a chunk is done; seek: no chunk is running
  std::vector<Slot> slots_;
  std::int64_t claimed_ = 0;    // chunks taken (by index)
  std::int64_t consumed_ = 0;   // chunks handed out
  std::int64_t nextFirst_ = 0;  // first block of the next chunk to take
  bool exhausted_ = false;      // the plan has no chunk left
  bool stopping_ = false;
  bool pausing_ = false;
  std::atomic<bool> interrupt_ = false;  // workers leave the chunk they are simulating
  int running_ = 0;
  BlockPosition latestKnown_;  // the latest position known at or before nextFirst_
  std::int64_t countedBlocks_ = 0;

  // The loop's side.
  BlockPosition position_;
  bool localOnly_ = false;   // a call left the plan: the local engine goes on alone
  BlockPosition callStart_;  // local only: where the last call started
  Slot* current_ = nullptr;
  std::vector<BlockCounts> scratch_;  // counts of re-simulated blocks, not needed again
  std::vector<std::thread> threads_;
};

}  // namespace tsim
