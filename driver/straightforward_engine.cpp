/*
 * Simulates blocks one at a time: information bits drawn, encoded into check branches, every
 * branch sent through the channel, decoded, and both error counts taken. A position is the block
 * index with both generator states, so seek can resume anywhere. Each block's decoder statistics
 * from the last simulate call are kept apart, so addStatistics can add any first part of it.
 */
#include "driver/straightforward_engine.h"

#include <algorithm>

namespace tsim {

StraightforwardEngine::StraightforwardEngine(MultiThresholdCodec& codec, Channel& channel,
                                             std::uint32_t informationSeed)
    : codec_(codec), channel_(channel) {
  const BranchCounts branches = codec.branchCounts();
  nk_ = branches.nk;
  nr_ = branches.nr;
  length_ = codec.blockLength();
  const auto length = static_cast<std::size_t>(length_);
  // All buffers are sized once, nk_ or nr_ branches of blockLength each, and reused for every
  // block.
  sent_.assign(static_cast<std::size_t>(nk_), std::vector<std::uint8_t>(length));
  decoded_.assign(static_cast<std::size_t>(nk_), std::vector<std::uint8_t>(length));
  receivedInfo_.assign(static_cast<std::size_t>(nk_), std::vector<std::int32_t>(length));
  check_.assign(static_cast<std::size_t>(nr_), std::vector<std::uint8_t>(length));
  receivedCheck_.assign(static_cast<std::size_t>(nr_), std::vector<std::int32_t>(length));
  blockStatistics_.fill(codec.makeStatistics());
  random_.seed(informationSeed);
}

void StraightforwardEngine::seek(const BlockPosition& position) {
  block_ = position.block;
  random_.seed(position.informationState);
  channel_.setGeneratorState(position.noise);
  // After a seek no block of an earlier call can be added to the statistics.
  simulated_ = 0;
}

BlockPosition StraightforwardEngine::position() const {
  return {block_, random_.state(), channel_.generatorState()};
}

void StraightforwardEngine::drawAndEncode() {
  // The information bits of one block, branch after branch.
  for (auto& branch : sent_)
    random_.drawBits(branch.data(), branch.size());
  encodeBlock(sent_, check_);
}

void StraightforwardEngine::encodeBlock(const Branches& sent, Branches& check) {
  codec_.encode(sent, check);
}

void StraightforwardEngine::sendBlock(const Branches& sent, const Branches& check,
                                      SoftValues& receivedInfo, SoftValues& receivedCheck) {
  for (int i = 0; i < nk_; ++i)
    channel_.transmit(sent[i], receivedInfo[i]);
  for (int v = 0; v < nr_; ++v)
    channel_.transmit(check[v], receivedCheck[v]);
}

void StraightforwardEngine::decodeBlock(const Branches& sent, const SoftValues& receivedInfo,
                                        const SoftValues& receivedCheck, Branches& decoded,
                                        DecoderStatistics& statistics) {
  codec_.decode(sent, receivedInfo, receivedCheck, decoded, statistics);
}

void StraightforwardEngine::transmit() {
  sendBlock(sent_, check_, receivedInfo_, receivedCheck_);
}

void StraightforwardEngine::decode() {
  // Entry 0 is not reset here, so repeated calls accumulate into it.
  decodeBlock(sent_, receivedInfo_, receivedCheck_, decoded_, blockStatistics_[0]);
}

void StraightforwardEngine::simulate(std::span<BlockCounts> blocks) {
  // A longer span gets only kCapacity blocks, e.g. 100 entries: 64 filled, the rest left as they
  // were.
  simulated_ = static_cast<int>(std::min<std::size_t>(blocks.size(), kCapacity));
  for (int k = 0; k < simulated_; ++k) {
    drawAndEncode();
    transmit();
    DecoderStatistics& statistics = blockStatistics_[k];
    // decodeBlock adds to `statistics`, so each entry is cleared first.
    statistics.reset();
    decodeBlock(sent_, receivedInfo_, receivedCheck_, decoded_, statistics);
    std::int64_t decoderErrors = 0;
    for (int i = 0; i < nk_; ++i) {
      for (int t = 0; t < length_; ++t)
        decoderErrors += static_cast<std::uint8_t>(decoded_[i][t] != 0) != sent_[i][t];
    }
    blocks[k].channelErrors =
        receivedDifferences(sent_, receivedInfo_) + receivedDifferences(check_, receivedCheck_);
    blocks[k].decoderErrors = decoderErrors;
    if (sink_ != nullptr) {
      // The sink gets the index before it advances, i.e. this block's own index.
      sink_->blockSent(block_, sent_, receivedInfo_, receivedCheck_, blocks[k].channelErrors);
    }
    ++block_;
  }
}

void StraightforwardEngine::addStatistics(int count, DecoderStatistics& statistics) {
  // A count past the last call is clipped, e.g. 70 after a 64-block call adds 64 entries.
  for (int k = 0; k < std::min(count, simulated_); ++k)
    statistics += blockStatistics_[k];
}

}  // namespace tsim
