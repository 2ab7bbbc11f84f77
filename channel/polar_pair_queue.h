#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "channel/bpsk_noise_kernels.h"
#include "channel/generator_jump.h"
#include "channel/uniform_generator.h"

namespace tsim {

// The Gaussian samples of a seeded UniformGenerator, as the polar method of gaussian() draws them,
// produced in bulk: the accepted uniform pairs of the generator's sequence in order, handed out
// two at a time as (x pair, y pair) -- the two samples of one symbol.
//
// The generator is linear over GF(2), so it is jumped ahead and run in 16 independent vector
// lanes, each over its own consecutive stretch of the sequence. The polar method consumes uniforms
// in pairs whatever happens, so every pair is tested for acceptance (s <= 1) in bulk, in single
// precision with a proven bound (derived in the .cpp); pairs the bound cannot settle are tested
// again in extended precision. The accepted pairs are then taken in sequence order: sample j is
// the j-th accepted pair, and symbol t uses samples 2t (its x pair) and 2t + 1 (its y pair).
//
// After refill() the queue holds the x pairs of one refill (about 800) as raw state2 words, and
// the y pair of each, for the caller to classify in bulk; exactX / exactY give a pair's samples
// exactly as gaussian() would, for whatever the caller's bounds cannot settle.
//
// Only generators with a state2 within its mask run in lanes (see runsInLanes); all work areas
// are allocated by the constructor.
class PolarPairQueue {
 public:
  // Which samples the caller reads in bulk: both (symbols on a plane) or only the x pairs (two
  // points on a line, whose y samples matter only where a value is recomputed exactly).
  enum class Samples { xAndY, xOnly };
  explicit PolarPairQueue(VectorKernel kernel, Samples samples = Samples::xAndY);

  // Whether the generator can be run in lanes: a state2 within its mask (every state after a
  // step or a seed).
  static bool runsInLanes(const UniformGenerator& generator);

  // Starts the sequence of `seeded` (runsInLanes must hold) with an empty queue. A widening >= 1
  // multiplies the acceptance band that is tested in extended precision (tests use it).
  void reset(const UniformGenerator& seeded, double widening = 1.0);

  // Queue entries a refill may hold (the size of the caller's per-entry arrays).
  static constexpr std::size_t capacity() { return kQueueCapacity; }
  // x pairs queued and not yet consumed.
  std::size_t waiting() const { return size_ - head_; }
  // Queue index of the first waiting x pair; refill() sets it to 0.
  std::size_t head() const { return head_; }
  // Queue entries (index 0 .. head() + waiting() - 1): the x pairs' first and second uniform
  // words. Both arrays hold the count rounded up to 32 entries, for whole vectors.
  const std::uint32_t* firstWords() const { return queueFirst_.data(); }
  const std::uint32_t* secondWords() const { return queueSecond_.data(); }
  // The same for the y pair of each entry (the next accepted pair after its x pair); not filled
  // for a queue of x pairs only.
  const std::uint32_t* yFirstWords() const { return queueYFirst_.data(); }
  const std::uint32_t* ySecondWords() const { return queueYSecond_.data(); }
  // Takes the next refill into the queue; call only when nothing is waiting.
  void refill();
  // Marks `count` (at most waiting()) x pairs as used.
  void consume(std::size_t count);

  // The Gaussian sample of queue entry `index`'s x pair and of the y pair after it, exactly as
  // gaussian() gives them.
  long double exactX(std::size_t index) const;
  long double exactY(std::size_t index) const;

  // The generator as gaussian() would have left it after the symbols consumed since reset (a jump
  // from the reset state, a few microseconds, no allocation).
  UniformGenerator generatorState() const;

  // The number of pairs the polar method accepts (s <= 1, the exact test of gaussian()) among
  // whole refills of the sequence that starts at `start`: refills of kPairsPerCount pairs are
  // counted while fewer than `pairs` pairs are counted and the count stays below `below`; the
  // refill that would reach `below` is not counted. For finding where a stretch of Gaussians
  // starts without computing them. Uses the work areas and empties the queue: a reset is needed
  // before the next refill.
  struct AcceptedCount {
    std::uint64_t pairs = 0;     // pairs counted, a multiple of kPairsPerCount
    std::uint64_t accepted = 0;  // accepted among them
  };
  static constexpr std::uint64_t kPairsPerCount = 16 * 128;
  AcceptedCount countAcceptedPairs(const UniformGenerator& start, std::uint64_t pairs,
                                   std::uint64_t below);
  // Pairs whose acceptance was decided in extended precision since reset.
  std::uint64_t acceptanceFallbacks() const { return acceptanceFallbacks_; }

 private:
  // Work-area geometry, fixed: 16 lanes of 128 pairs per refill, and two slots for an x pair
  // carried over to the next refill (used in turn: the one carried into a refill is still waiting
  // while the refill may carry the next one).
  static constexpr std::uint32_t kLanes = 16;
  static constexpr std::uint32_t kPairsPerLane = 128;
  static constexpr std::uint32_t kPairsPerBatch = kLanes * kPairsPerLane;
  static constexpr std::uint32_t kCarrySlots = 2;
  // Room for every x pair of a refill plus the carried one, rounded up for whole vectors.
  static constexpr std::uint32_t kQueueCapacity = kPairsPerBatch / 2 + 32;
  static_assert(kPairsPerCount == kPairsPerBatch);

  // Lane k starts k lane stretches after the packed state.
  void placeLanes(std::uint64_t packed);
  void resolveUndecidedAcceptance();
  void jumpLanesToNextBatch();
  std::uint64_t pairIndexOfSlot(std::uint32_t slot) const;
  std::uint32_t nextAcceptedSlot(std::uint32_t slot) const;
  long double exactGaussianOfSlot(std::uint32_t slot) const;

  bpsk_noise::RefillFunction refillKernel_;
  bool queuesY_ = true;  // whether refill() fills the y pairs' words
  double widening_ = 1.0;
  bpsk_noise::AcceptanceBand band_{};
  UniformGenerator seeded_;  // as given to reset
  std::uint64_t acceptanceFallbacks_ = 0;

  // The jump over one lane's stretch of the sequence: the same for every queue, so its tables
  // are built once per process (queues are made at every point).
  static const GeneratorJump& laneStretchJump();
  const GeneratorJump& laneJump_;

  // Lane states (state1, state2) for the next refill.
  std::vector<std::uint32_t> laneState1_;
  std::vector<std::uint32_t> laneState2_;
  // The refill's uniform pairs, pair-major (slot p * kLanes + lane is pair p of the lane, then
  // the carry slots), and which are accepted, as bit masks (word (p / 32) * kLanes + lane).
  std::vector<std::uint32_t> rawFirst_;
  std::vector<std::uint32_t> rawSecond_;
  std::vector<std::uint32_t> acceptMasks_;
  std::uint64_t batchFirstPair_ = 0;      // absolute index of the refill's first pair
  std::uint64_t nextBatchFirstPair_ = 0;  // the same for the next refill
  bool hasCarry_ = false;                 // an x pair waits for its y pair in carriedSlot_
  std::uint32_t carriedSlot_ = 0;
  std::uint32_t nextCarrySlot_ = kPairsPerBatch;  // the carry slot the next refill may fill
  std::uint64_t carriedPair_[kCarrySlots] = {};   // absolute pair index of each carry slot
  // The x pairs (accepted pairs 0, 2, 4, ... counted from the start) not yet used, each with its
  // y pair in the same refill: slot and uniforms.
  std::vector<std::uint32_t> queue_;
  std::vector<std::uint32_t> queueFirst_;
  std::vector<std::uint32_t> queueSecond_;
  std::vector<std::uint32_t> queueYFirst_;
  std::vector<std::uint32_t> queueYSecond_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
  bool anyConsumed_ = false;
  std::uint32_t lastConsumedSlot_ = 0;
};

}  // namespace tsim
