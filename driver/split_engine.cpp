/*
 * Runs a point's blocks ahead on worker threads, one per ChunkRunner, while the caller's simulate
 * calls consume their results in order. Workers claim chunks sized by blocksInNextCall into a ring
 * of two slots per runner and run them from the latest known position. The caller takes slots in
 * claim order. A simulate call whose length matches the slot copies the slot's counts. Any other
 * length pauses the workers for good, and the local engine then runs on alone from the last
 * position. mutex_ guards the counters and slot states; wake_ wakes the workers and done_ wakes
 * the caller and seek. addStatistics belongs to the preceding simulate and frees its slot.
 */
#include "driver/split_engine.h"

#include <algorithm>
#include <limits>

namespace tsim {

std::int64_t blocksInNextCall(const RunParameters& parameters, std::int64_t transmittedBlocks,
                              std::int64_t transmittedBits, std::int64_t informationPerBlock,
                              std::int64_t capacity) {
  // Zero once the volume is reached, which is how callers learn that a point is done.
  if (transmittedBits >= parameters.volume) return 0;
  const std::int64_t remaining = parameters.volume - transmittedBits;
  // Ceiling division: with volume 500000, nothing sent yet and 4096 bits per block, this is 122
  // whole blocks plus one more for the remainder of 288 bits, so 123.
  const std::int64_t toVolume =
      remaining / informationPerBlock + (remaining % informationPerBlock != 0 ? 1 : 0);
  std::int64_t wanted = std::min(capacity, toVolume);
  if (parameters.printProgress) {
    // With progress lines, a chunk ends at the next multiple of printblocks: at 49990 blocks sent
    // with printblocks 50000, only 10 blocks are allowed.
    wanted = std::min<std::int64_t>(
        wanted, parameters.printblocks - transmittedBlocks % parameters.printblocks);
  }
  return wanted;
}

int SplitEngine::chunkBlocksFor(std::int64_t blocks, std::int64_t informationPerBlock,
                                int threads) {
  // A chunk is sized to about 2^20 information bits, or to about four chunks per thread if that is
  // smaller, rounded up to a multiple of 64 and kept within 64..2^24. For example, 4096 bits per
  // block give 256 blocks, while 100000 blocks on 8 threads give 3136.
  constexpr std::int64_t kBatch = 64;
  const auto roundUp = [](std::int64_t value) { return (value + kBatch - 1) / kBatch * kBatch; };
  const std::int64_t byBits =
      roundUp((std::int64_t{1} << 20) / std::max<std::int64_t>(informationPerBlock, 1));
  const std::int64_t byThreads = roundUp(blocks / (4 * std::max(threads, 1)) + 1);
  return static_cast<int>(std::clamp<std::int64_t>(std::min(byBits, byThreads), kBatch, 1 << 24));
}

SplitEngine::SplitEngine(std::vector<std::unique_ptr<ChunkRunner>> runners, BlockEngine& local,
                         Plan plan, const DecoderStatistics& statistics)
    : runners_(std::move(runners)),
      local_(local),
      plan_(plan),
      slots_(2 * runners_.size()),
      scratch_(static_cast<std::size_t>(local.capacity())) {
  // Each slot holds a whole chunk's counts and its own copy of the statistics object, which later
  // chunks reset.
  for (Slot& slot : slots_) {
    slot.counts.resize(static_cast<std::size_t>(plan_.chunkBlocks));
    slot.statistics = statistics;
  }
  // The ring starts at the local engine's position before any worker thread exists to read it.
  restart(local_.position());
  threads_.reserve(runners_.size());
  for (const std::unique_ptr<ChunkRunner>& runner : runners_) {
    // Each thread keeps a reference to its runner inside runners_, which is not changed after this
    // point.
    threads_.emplace_back([this, &runner] { work(*runner); });
  }
}

SplitEngine::~SplitEngine() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // interrupt_ asks runners that are still going to return early, so join does not wait for
    // whole chunks.
    interrupt_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
}

// Forgets every claimed chunk and starts the ring at the position. It runs either under mutex_
// with no worker running, or before the threads start.
void SplitEngine::restart(const BlockPosition& position) {
  for (Slot& slot : slots_)
    slot.state = SlotState::free;
  claimed_ = 0;
  consumed_ = 0;
  nextFirst_ = position.block;
  exhausted_ = false;
  latestKnown_ = position;
  position_ = position;
  localOnly_ = false;
  current_ = nullptr;
}

void SplitEngine::seek(const BlockPosition& position) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    pausing_ = true;
    interrupt_ = true;
    // pausing_ stops new claims and interrupt_ ends the running ones, so the ring is reset only
    // when no worker is inside run.
    done_.wait(lock, [&] { return running_ == 0; });
    restart(position);
    pausing_ = false;
    interrupt_ = false;
  }
  wake_.notify_all();
}

std::int64_t SplitEngine::countedBlocks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return countedBlocks_;
}

void SplitEngine::learn(const BlockPosition& position) {
  // Keeps the furthest position seen, from which later chunks can start; the caller holds mutex_.
  if (position.block > latestKnown_.block) latestKnown_ = position;
}

// What a runner reports goes into the known positions; the engine's interrupt stops it.
class SplitEngine::Progress : public ChunkProgress {
 public:
  explicit Progress(SplitEngine& engine) : engine_(engine) {}
  void reached(const BlockPosition& position) override {
    std::lock_guard<std::mutex> lock(engine_.mutex_);
    engine_.learn(position);
  }
  // A plain flag read without the lock, polled by the runner while it works.
  bool interrupted() const override { return engine_.interrupt_.load(std::memory_order_relaxed); }

 private:
  SplitEngine& engine_;
};

void SplitEngine::work(ChunkRunner& runner) {
  Progress progress(*this);
  const auto window = static_cast<std::int64_t>(slots_.size());
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] {
      // A worker claims only while fewer than two slots per runner are claimed but not yet
      // consumed, which keeps the ring from overwriting unread results.
      return stopping_ || (!pausing_ && !exhausted_ && claimed_ < consumed_ + window);
    });
    if (stopping_) return;
    const std::int64_t count =
        blocksInNextCall(plan_.parameters, nextFirst_, nextFirst_ * plan_.informationPerBlock,
                         plan_.informationPerBlock, plan_.chunkBlocks);
    if (count == 0) {
      // No more chunks; the caller's wait then ends once every claimed slot is consumed.
      exhausted_ = true;
      done_.notify_all();
      continue;
    }
    // This slot is free, since fewer than window slots are claimed but unconsumed.
    Slot& slot = slots_[static_cast<std::size_t>(claimed_ % window)];
    ++claimed_;
    slot.state = SlotState::running;
    slot.first = nextFirst_;
    slot.count = count;
    slot.statistics.reset();
    // The runner starts from the latest recorded position at or before the chunk, or else the
    // furthest known one. The blocks it must run through to reach the chunk are added to
    // countedBlocks_.
    const BlockPosition from = plan_.book != nullptr
                                   ? plan_.book->latestAtOrBefore(nextFirst_, latestKnown_)
                                   : latestKnown_;
    countedBlocks_ += nextFirst_ - from.block;
    nextFirst_ += count;
    ++running_;
    // The lock is released during the run, so other workers and the caller can go on.
    lock.unlock();

    const std::optional<ChunkRunner::Outcome> outcome =
        runner.run(from, slot.first,
                   std::span<BlockCounts>(slot.counts).first(static_cast<std::size_t>(count)),
                   slot.statistics, progress);
    lock.lock();
    --running_;
    // An interrupted run gives no outcome and leaves the slot running until restart frees it.
    if (outcome) {
      slot.start = outcome->start;
      slot.end = outcome->end;
      slot.state = SlotState::done;
      learn(outcome->end);
      if (plan_.book != nullptr) plan_.book->add(outcome->end);
    }
    done_.notify_all();
  }
}

// Frees the slot used by the last simulate and advances consumed_, so workers may claim one more
// chunk.
void SplitEngine::release() {
  if (current_ == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    current_->state = SlotState::free;
    ++consumed_;
    current_ = nullptr;
  }
  wake_.notify_all();
}

void SplitEngine::simulateLocally(const BlockPosition& from, std::int64_t count,
                                  std::span<BlockCounts> blocks, DecoderStatistics* statistics) {
  local_.seek(from);
  const std::int64_t piece = local_.capacity();
  for (std::int64_t done = 0; done < count;) {
    const std::int64_t n = std::min(piece, count - done);
    // With no output given, the counts go to scratch_ and are discarded; only the statistics are
    // wanted then.
    const std::span<BlockCounts> out =
        blocks.empty()
            ? std::span<BlockCounts>(scratch_).first(static_cast<std::size_t>(n))
            : blocks.subspan(static_cast<std::size_t>(done), static_cast<std::size_t>(n));
    local_.simulate(out);
    if (statistics != nullptr) local_.addStatistics(static_cast<int>(n), *statistics);
    done += n;
  }
}

void SplitEngine::simulate(std::span<BlockCounts> blocks) {
  // Frees the previous call's slot when addStatistics was not called for it.
  release();
  if (!localOnly_) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto window = static_cast<std::int64_t>(slots_.size());
    Slot& slot = slots_[static_cast<std::size_t>(consumed_ % window)];
    done_.wait(lock, [&] {
      return (claimed_ > consumed_ && slot.state == SlotState::done) ||
             (exhausted_ && claimed_ == consumed_);
    });
    // The plan matches this call only when the slot's chunk has exactly the requested number of
    // blocks.
    if (claimed_ > consumed_ && slot.count == static_cast<std::int64_t>(blocks.size())) {
      std::copy_n(slot.counts.begin(), blocks.size(), blocks.begin());
      current_ = &slot;
      position_ = slot.end;
      return;
    }
    // A call the plan did not foresee: the workers stop and the local engine goes on alone.
    localOnly_ = true;
    pausing_ = true;
    interrupt_ = true;
    // Wait until no worker is running before the local engine is used alone.
    done_.wait(lock, [&] { return running_ == 0; });
  }
  // Kept so that addStatistics can run the same blocks again to collect their statistics.
  callStart_ = position_;
  simulateLocally(callStart_, static_cast<std::int64_t>(blocks.size()), blocks, nullptr);
  position_ = local_.position();
}

void SplitEngine::addStatistics(int count, DecoderStatistics& statistics) {
  if (localOnly_) {
    // The local run did not collect statistics, so the first count blocks are run again from the
    // call's start.
    simulateLocally(callStart_, count, {}, &statistics);
    return;
  }
  if (current_ == nullptr) return;
  const Slot& slot = *current_;
  if (count == slot.count) {
    // The whole chunk counts, and the statistics gathered by the worker are used as they are.
    statistics += slot.statistics;
  } else {
    // The loop stops inside this chunk: only its first blocks count.
    simulateLocally(slot.start, count, {}, &statistics);
  }
  release();
}

}  // namespace tsim
