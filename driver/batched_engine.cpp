/*
 * Simulates up to 64 blocks per call, block j of a batch in bit j of every word. simulate draws
 * and packs the information bits lane by lane, encodes the whole batch, sends each lane's branches
 * through the hard noise, decodes once, then tallies channel and decoder differences per lane.
 * seek and position save and restore the next block's index and both generator states. The
 * statistics of the last decode are kept so addStatistics can serve a whole batch without decoding
 * again; simulated_ ties them to the last simulate call.
 */
#include "driver/batched_engine.h"

#include <algorithm>

#include "driver/lane_tally.h"

namespace tsim {

BatchedEngine::BatchedEngine(const MultiThresholdCodec& codec, std::unique_ptr<HardNoise> noise,
                             std::uint32_t informationSeed)
    : decoder_(codec),
      noise_(std::move(noise)),
      sent_(decoder_.makeBlocks()),
      received_(decoder_.makeBlocks()),
      decoded_(decoder_.makeBlocks()),
      laneBits_(static_cast<std::size_t>(codec.blockLength())),
      batchStatistics_(codec.makeStatistics()) {
  const BranchCounts branches = codec.branchCounts();
  nk_ = branches.nk;
  nr_ = branches.nr;
  length_ = codec.blockLength();
  // One block's information bits in branch order, so one drawBits call per lane keeps the draw
  // order of block-by-block simulation; for nk=2 and a length of 1000 this is 2000 bytes.
  drawn_.resize(static_cast<std::size_t>(nk_) * static_cast<std::size_t>(length_));
  random_.seed(informationSeed);
}

void BatchedEngine::seek(const BlockPosition& position) {
  block_ = position.block;
  random_.seed(position.informationState);
  noise_->restart(position.noise);
  // With no batch since the seek, addStatistics adds nothing until the next simulate.
  simulated_ = 0;
}

BlockPosition BatchedEngine::position() const {
  return {block_, random_.state(), noise_->generatorState()};
}

void BatchedEngine::drawAndEncode(int lanes) {
  // Block after block, branch after branch, as the straightforward engine draws them.
  std::fill(sent_.info.begin(), sent_.info.end(), 0);
  for (int lane = 0; lane < lanes; ++lane) {
    random_.drawBits(drawn_.data(), drawn_.size());
    // Byte k of the block goes to bit `lane` of word k.
    for (std::size_t k = 0; k < drawn_.size(); ++k)
      sent_.info[k] |= static_cast<std::uint64_t>(drawn_[k]) << lane;
  }
  decoder_.encode(sent_);
}

void BatchedEngine::sendBranch(const std::vector<std::uint64_t>& sent,
                               std::vector<std::uint64_t>& received, int branch, int lane) {
  // Branches lie one after another in the sliced buffers, each `length_` words long.
  const std::size_t offset = static_cast<std::size_t>(branch) * length_;
  for (int t = 0; t < length_; ++t)
    laneBits_[t] = static_cast<std::uint8_t>((sent[offset + t] >> lane) & 1u);
  noise_->transmit(laneBits_, std::span<std::uint64_t>(received).subspan(offset, length_),
                   static_cast<unsigned>(lane));
}

void BatchedEngine::transmit(int lanes) {
  // Block after block, information branches then check branches, as the channel would send them.
  for (int lane = 0; lane < lanes; ++lane) {
    for (int i = 0; i < nk_; ++i)
      sendBranch(sent_.info, received_.info, i, lane);
    for (int v = 0; v < nr_; ++v)
      sendBranch(sent_.check, received_.check, v, lane);
  }
}

void BatchedEngine::decode(int lanes) {
  // Reset so the kept statistics cover this batch alone.
  batchStatistics_.reset();
  decoder_.decode(sent_, received_, decoded_, firstLanes(lanes), batchStatistics_);
}

void BatchedEngine::simulate(std::span<BlockCounts> blocks) {
  // A span longer than 64, say 100, gives 64 lanes, and only its first 64 counts are written.
  const int lanes = static_cast<int>(std::min<std::size_t>(blocks.size(), kCapacity));
  simulated_ = lanes;
  drawAndEncode(lanes);
  transmit(lanes);
  decode(lanes);

  // The mask keeps unused high lanes out of the tallies.
  const std::uint64_t mask = firstLanes(lanes);
  LaneTally channel;
  tallyDifferences(sent_.info, received_.info, mask, channel);
  // Channel errors cover information and check branches, decoder errors only the information bits.
  tallyDifferences(sent_.check, received_.check, mask, channel);
  LaneTally decoder;
  tallyDifferences(sent_.info, decoded_.info, mask, decoder);
  for (int lane = 0; lane < lanes; ++lane) {
    blocks[lane].channelErrors = channel.lane(lane);
    blocks[lane].decoderErrors = decoder.lane(lane);
  }
  // The sink sees the batch before block_ advances, so firstBlock is the batch's first index.
  if (sink_ != nullptr) sink_->batchSent(block_, sent_, received_, blocks.first(lanes));
  block_ += lanes;
}

void BatchedEngine::addStatistics(int count, DecoderStatistics& statistics) {
  if (count <= 0 || simulated_ == 0) return;
  if (count >= simulated_) {
    statistics += batchStatistics_;
  } else {
    // A shorter first part needs its own decode restricted to `count` lanes; sent_ and received_
    // are unchanged since simulate, so the decisions are the same.
    decoder_.decode(sent_, received_, decoded_, firstLanes(count), statistics);
  }
}

}  // namespace tsim
