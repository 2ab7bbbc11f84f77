#include "channel/polar_pair_queue.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "channel/generator_jump.h"
#include "platform/bit_count.h"

namespace tsim {

// Why the bulk acceptance test takes exactly the pairs that gaussian() takes.
//
// A uniform pair (k1, k2) is the pair of state2 words after two generator steps, k <= M =
// 2^31 - 1. With n = 2k - M (odd, |n| <= M): w1 = float(n1 / M) and w2 = n2 / M up to 2^-64.
// In single precision (eps = 2^-24, s scaled by 2^62): N = float(n) is within eps of n, and
// within 2 eps of w1 2^31 (the exact w1 is n1 rounded to 24 bits with ties away from zero,
// float(n) with ties to even), so S = N1^2 + N2^2 is within 6.2 eps of s 2^62, and the
// extended-precision s is within 2^-62 of the exact one. Outside 2^62 (1 +- 2^-18) the test
// s > 1 is therefore settled by S; inside, it is made again in extended precision.

namespace {

using bpsk_noise::kMask1;
using bpsk_noise::kMask2;

// The polar method's quantities for one pair of raw generator words, as gaussian() forms them.
PolarPair exactPair(std::uint32_t first, std::uint32_t second) {
  return polarPair(static_cast<long double>(first) / static_cast<long double>(kMask2),
                   static_cast<long double>(second) / static_cast<long double>(kMask2));
}

}  // namespace

const GeneratorJump& PolarPairQueue::laneStretchJump() {
  // Built on first use, never changed afterwards (safe to share between threads).
  static const GeneratorJump jump(2 * kPairsPerLane);
  return jump;
}

PolarPairQueue::PolarPairQueue(VectorKernel kernel, Samples samples)
    : refillKernel_(bpsk_noise::kernelsFor(kernel).refill),
      queuesY_(samples == Samples::xAndY),
      laneJump_(laneStretchJump()),
      laneState1_(kLanes),
      laneState2_(kLanes),
      rawFirst_(kPairsPerBatch + kCarrySlots),
      rawSecond_(kPairsPerBatch + kCarrySlots),
      acceptMasks_(kPairsPerBatch / 32),
      queue_(kQueueCapacity),
      queueFirst_(kQueueCapacity),
      queueSecond_(kQueueCapacity),
      queueYFirst_(kQueueCapacity),
      queueYSecond_(kQueueCapacity) {
  static_assert(kLanes == bpsk_noise::kGeneratorLanes && kPairsPerLane % 64 == 0);
}

bool PolarPairQueue::runsInLanes(const UniformGenerator& generator) {
  // The lanes keep state2 shifted left by one, which a state2 within its mask (any state after a
  // step) allows; only the low 21 bits of state1 take part in a step.
  return generator.state2() <= kMask2;
}

void PolarPairQueue::reset(const UniformGenerator& seeded, double widening) {
  seeded_ = seeded;
  widening_ = std::max(widening, 1.0);
  acceptanceFallbacks_ = 0;
  head_ = 0;
  size_ = 0;
  hasCarry_ = false;
  nextCarrySlot_ = kPairsPerBatch;
  anyConsumed_ = false;
  const double acceptanceBand = 0x1p-18 * widening_;
  band_ = {bpsk_noise::saturatedFloat(0x1p62 * (1.0 - acceptanceBand)),
           bpsk_noise::saturatedFloat(0x1p62 * (1.0 + acceptanceBand))};
  placeLanes(packGeneratorWords(seeded.state1(), seeded.state2()));
  batchFirstPair_ = 0;
  nextBatchFirstPair_ = 0;
}

void PolarPairQueue::placeLanes(std::uint64_t packed) {
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    laneState1_[lane] = static_cast<std::uint32_t>(packed);
    laneState2_[lane] = static_cast<std::uint32_t>(packed >> 32);
    packed = laneJump_.apply(packed);
  }
}

void PolarPairQueue::jumpLanesToNextBatch() {
  // Each lane ended where the next one started; the last one ended where the next refill starts.
  placeLanes(packGeneratorWords(laneState1_[kLanes - 1], laneState2_[kLanes - 1]));
}

std::uint64_t PolarPairQueue::pairIndexOfSlot(std::uint32_t slot) const {
  if (slot >= kPairsPerBatch) return carriedPair_[slot - kPairsPerBatch];
  const std::uint64_t lane = slot % kLanes;
  const std::uint64_t pair = slot / kLanes;
  return batchFirstPair_ + lane * kPairsPerLane + pair;
}

std::uint32_t PolarPairQueue::nextAcceptedSlot(std::uint32_t slot) const {
  // The pair after the carried one is the refill's first; otherwise search on in the lane, then
  // in the following lanes.
  std::uint32_t lane = 0;
  std::uint32_t pair = 0;
  if (slot < kPairsPerBatch) {
    lane = slot % kLanes;
    pair = slot / kLanes + 1;
  }
  for (; lane < kLanes; ++lane, pair = 0) {
    for (std::uint32_t word = pair / 32; word < kPairsPerLane / 32; ++word) {
      std::uint32_t mask = acceptMasks_[word * kLanes + lane];
      if (word == pair / 32) mask &= ~std::uint32_t{0} << (pair % 32);
      if (mask != 0) {
        return (word * 32 + static_cast<std::uint32_t>(std::countr_zero(mask))) * kLanes + lane;
      }
    }
  }
  return kPairsPerBatch;  // not reached for an x entry that was queued
}

long double PolarPairQueue::exactGaussianOfSlot(std::uint32_t slot) const {
  const PolarPair pair = exactPair(rawFirst_[slot], rawSecond_[slot]);
  return pair.w1 * std::sqrt(-2.0L * std::log(pair.s) / pair.s);
}

long double PolarPairQueue::exactX(std::size_t index) const {
  return exactGaussianOfSlot(queue_[index]);
}

long double PolarPairQueue::exactY(std::size_t index) const {
  return exactGaussianOfSlot(nextAcceptedSlot(queue_[index]));
}

void PolarPairQueue::resolveUndecidedAcceptance() {
  // The kernel only says that some guess is undecided. Its single-precision S is within 2^-21.4
  // relative of s, and so is the one recomputed here in any floating-point format at least as
  // wide, so every pair within 2^-18 of 1 there is within 2^-17 here: those are decided exactly.
  const double band = 0x1p-17 * widening_;
  for (std::uint32_t slot = 0; slot < kPairsPerBatch; ++slot) {
    const auto n1 = static_cast<std::int32_t>(2 * rawFirst_[slot] - kMask2);
    const auto n2 = static_cast<std::int32_t>(2 * rawSecond_[slot] - kMask2);
    const double first = static_cast<float>(n1);
    const double second = static_cast<float>(n2);
    const double s = (first * first + second * second) * 0x1p-62;
    if (!(std::fabs(s - 1.0) <= band)) continue;
    ++acceptanceFallbacks_;
    const bool accepted = exactPair(rawFirst_[slot], rawSecond_[slot]).accepted();
    const std::uint32_t lane = slot % kLanes;
    const std::uint32_t pair = slot / kLanes;
    std::uint32_t& mask = acceptMasks_[(pair / 32) * kLanes + lane];
    const std::uint32_t bit = std::uint32_t{1} << (pair % 32);
    mask = accepted ? (mask | bit) : (mask & ~bit);
  }
}

void PolarPairQueue::refill() {
  const bool undecided =
      refillKernel_(laneState1_.data(), laneState2_.data(), rawFirst_.data(), rawSecond_.data(),
                    acceptMasks_.data(), kPairsPerLane, band_);
  batchFirstPair_ = nextBatchFirstPair_;
  nextBatchFirstPair_ += kPairsPerBatch;
  jumpLanesToNextBatch();
  if (undecided) resolveUndecidedAcceptance();

  // Queue the x pairs (accepted pairs 0, 2, 4, ... counted from the start, in sequence order:
  // lane by lane, pair by pair); an x pair left without its y pair at the end waits in a carry
  // slot. Within a 64-pair word the prefix parity of the mask tells which accepted pairs are x.
  std::uint32_t* queue = queue_.data();
  std::uint32_t* queueFirst = queueFirst_.data();
  std::uint32_t* queueSecond = queueSecond_.data();
  std::uint32_t* queueYFirst = queueYFirst_.data();
  std::uint32_t* queueYSecond = queueYSecond_.data();
  const std::uint32_t* first = rawFirst_.data();
  const std::uint32_t* second = rawSecond_.data();
  std::size_t size = 0;
  std::size_t ySize = 0;     // y pairs queued, in the same order as their x pairs
  std::uint32_t parity = 0;  // number of accepted pairs so far, mod 2
  if (hasCarry_) {
    queue[0] = carriedSlot_;
    queueFirst[0] = first[carriedSlot_];
    queueSecond[0] = second[carriedSlot_];
    size = 1;
    parity = 1;
  }
  const std::uint32_t* masks = acceptMasks_.data();
  for (std::uint32_t lane = 0; lane < kLanes; ++lane) {
    for (std::uint32_t word = 0; word < kPairsPerLane / 64; ++word) {
      const std::uint64_t accepted = masks[2 * word * kLanes + lane] |
                                     (std::uint64_t{masks[(2 * word + 1) * kLanes + lane]} << 32);
      std::uint64_t odd = accepted;  // bit i: parity of the accepted pairs up to i
      odd ^= odd << 1;
      odd ^= odd << 2;
      odd ^= odd << 4;
      odd ^= odd << 8;
      odd ^= odd << 16;
      odd ^= odd << 32;
      std::uint64_t x = accepted & (parity != 0 ? ~odd : odd);
      // The y pairs' words only for a queue whose caller reads them.
      std::uint64_t y = queuesY_ ? accepted & ~x : 0;
      parity ^= static_cast<std::uint32_t>(odd >> 63);
      const std::uint32_t base = 64 * word * kLanes + lane;
      while (y != 0) {
        const std::uint32_t slot = base + static_cast<std::uint32_t>(std::countr_zero(y)) * kLanes;
        y &= y - 1;
        queueYFirst[ySize] = first[slot];
        queueYSecond[ySize] = second[slot];
        ++ySize;
      }
      while (x != 0) {
        const std::uint32_t slot = base + static_cast<std::uint32_t>(std::countr_zero(x)) * kLanes;
        x &= x - 1;
        queue[size] = slot;
        queueFirst[size] = first[slot];
        queueSecond[size] = second[slot];
        ++size;
      }
    }
  }
  hasCarry_ = parity == 1;
  if (hasCarry_) {
    --size;
    const std::uint32_t slot = queue[size];
    const std::uint32_t carry = nextCarrySlot_;
    nextCarrySlot_ = carry == kPairsPerBatch ? kPairsPerBatch + 1 : kPairsPerBatch;
    carriedPair_[carry - kPairsPerBatch] = pairIndexOfSlot(slot);
    rawFirst_[carry] = rawFirst_[slot];
    rawSecond_[carry] = rawSecond_[slot];
    carriedSlot_ = carry;
  }
  head_ = 0;
  size_ = size;
}

void PolarPairQueue::consume(std::size_t count) {
  if (count == 0) return;
  head_ += count;
  anyConsumed_ = true;
  lastConsumedSlot_ = queue_[head_ - 1];
}

UniformGenerator PolarPairQueue::generatorState() const {
  if (!anyConsumed_) return seeded_;
  // The last x entry used is in the current refill (or carried into it), and so is its y pair.
  const std::uint64_t lastPair = pairIndexOfSlot(nextAcceptedSlot(lastConsumedSlot_));
  return jumpedAhead(seeded_, 2 * (lastPair + 1));
}

PolarPairQueue::AcceptedCount PolarPairQueue::countAcceptedPairs(const UniformGenerator& start,
                                                                 std::uint64_t pairs,
                                                                 std::uint64_t below) {
  head_ = 0;
  size_ = 0;
  AcceptedCount count;
  if (!runsInLanes(start)) return count;  // nothing counted: the caller steps
  const double acceptanceBand = 0x1p-18 * widening_;
  band_ = {bpsk_noise::saturatedFloat(0x1p62 * (1.0 - acceptanceBand)),
           bpsk_noise::saturatedFloat(0x1p62 * (1.0 + acceptanceBand))};
  placeLanes(packGeneratorWords(start.state1(), start.state2()));
  while (pairs - count.pairs >= kPairsPerBatch) {
    const bool undecided =
        refillKernel_(laneState1_.data(), laneState2_.data(), rawFirst_.data(), rawSecond_.data(),
                      acceptMasks_.data(), kPairsPerLane, band_);
    if (undecided) resolveUndecidedAcceptance();
    const std::uint64_t accepted = countSetBits(acceptMasks_);
    if (count.accepted + accepted >= below) break;
    count.accepted += accepted;
    count.pairs += kPairsPerBatch;
    jumpLanesToNextBatch();
  }
  return count;
}

}  // namespace tsim
