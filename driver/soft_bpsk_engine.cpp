#include "driver/soft_bpsk_engine.h"

#include <algorithm>
#include <utility>

namespace tsim {
namespace {

std::int64_t differences(const std::vector<std::vector<std::uint8_t>>& sent,
                         const std::vector<std::vector<std::int32_t>>& received) {
  std::int64_t errors = 0;
  for (std::size_t branch = 0; branch < sent.size(); ++branch) {
    const auto& bits = sent[branch];
    const auto& soft = received[branch];
    for (std::size_t t = 0; t < bits.size(); ++t)
      errors += static_cast<std::uint8_t>(soft[t] > 0) != bits[t];
  }
  return errors;
}

}  // namespace

SoftBpskEngine::SoftBpskEngine(MultiThresholdCodec& codec, Channel& channel,
                               std::unique_ptr<BpskSoftNoise> noise, std::uint32_t informationSeed)
    : codec_(codec),
      channel_(channel),
      noise_(std::move(noise)),
      lanes_(codec, kLargestMagnitude),
      incremental_(codec) {
  const BranchCounts branches = codec.branchCounts();
  nk_ = branches.nk;
  nr_ = branches.nr;
  length_ = codec.blockLength();
  const auto length = static_cast<std::size_t>(length_);
  const auto nk = static_cast<std::size_t>(nk_);
  const auto nr = static_cast<std::size_t>(nr_);
  sent_.assign(kCapacity, Branches(nk, std::vector<std::uint8_t>(length)));
  check_.assign(kCapacity, Branches(nr, std::vector<std::uint8_t>(length)));
  receivedInfo_.assign(kCapacity, SoftValues(nk, std::vector<std::int32_t>(length)));
  receivedCheck_.assign(kCapacity, SoftValues(nr, std::vector<std::int32_t>(length)));
  decoded_.assign(nk, std::vector<std::uint8_t>(length));
  blockStatistics_.fill(codec.makeStatistics());
  random_.seed(informationSeed);
}

void SoftBpskEngine::seek(const BlockPosition& position) {
  block_ = position.block;
  random_.seed(position.informationState);
  channel_.setGeneratorState(position.noise);
  noise_->restart(position.noise);
  simulated_ = 0;
}

BlockPosition SoftBpskEngine::position() const {
  return {block_, random_.state(), noise_->generatorState()};
}

void SoftBpskEngine::drawAndEncode(int blocks) {
  // Block after block, branch after branch, bit by bit, as the straightforward engine draws them.
  for (int k = 0; k < blocks; ++k) {
    Branches& sent = sent_[static_cast<std::size_t>(k)];
    for (auto& branch : sent) {
      for (auto& bit : branch)
        bit = random_.next() >= 16384 ? 1 : 0;
    }
    codec_.encode(sent, check_[static_cast<std::size_t>(k)]);
  }
}

void SoftBpskEngine::transmit(int blocks) {
  // Block after block, information branches then check branches, as the channel would send them.
  for (int k = 0; k < blocks; ++k) {
    const auto b = static_cast<std::size_t>(k);
    for (int i = 0; i < nk_; ++i)
      noise_->transmit(sent_[b][static_cast<std::size_t>(i)], receivedInfo_[b][i]);
    for (int v = 0; v < nr_; ++v)
      noise_->transmit(check_[b][static_cast<std::size_t>(v)], receivedCheck_[b][v]);
  }
}

void SoftBpskEngine::decode(int blocks) {
  for (int first = 0; first < blocks; first += LaneDecoder::kLanes)
    decodeGroup(first, std::min(blocks - first, LaneDecoder::kLanes));
}

void SoftBpskEngine::decodeGroup(int first, int blocks) {
  const auto statistics = std::span(blockStatistics_)
                              .subspan(static_cast<std::size_t>(first))
                              .first(static_cast<std::size_t>(blocks));
  for (DecoderStatistics& entry : statistics)
    entry.reset();
  if (LaneDecoder::supports(codec_, kLargestMagnitude)) {
    // Into the lanes: block first + k in lane k (the lanes past the group keep what they held;
    // they are decoded but not counted). A value out of range, which BpskSoftNoise never writes,
    // leaves the group to the incremental decoder.
    bool inRange = true;
    for (int k = 0; k < blocks; ++k) {
      const auto b = static_cast<std::size_t>(first + k);
      for (int i = 0; i < nk_; ++i) {
        const std::int32_t* values = receivedInfo_[b][static_cast<std::size_t>(i)].data();
        const std::uint8_t* bits = sent_[b][static_cast<std::size_t>(i)].data();
        for (int t = 0; t < length_; ++t) {
          inRange &= values[t] >= -kLargestMagnitude && values[t] <= kLargestMagnitude;
          lanes_.infoValues(i, t).lane[k] = static_cast<std::int16_t>(values[t]);
          lanes_.sentBits(i, t).lane[k] = bits[t];
        }
      }
      for (int v = 0; v < nr_; ++v) {
        const std::int32_t* values = receivedCheck_[b][static_cast<std::size_t>(v)].data();
        for (int t = 0; t < length_; ++t) {
          inRange &= values[t] >= -kLargestMagnitude && values[t] <= kLargestMagnitude;
          lanes_.checkValues(v, t).lane[k] = static_cast<std::int16_t>(values[t]);
        }
      }
    }
    if (inRange && lanes_.decode(statistics)) {
      for (int k = 0; k < blocks; ++k)
        decoderErrors_[static_cast<std::size_t>(first + k)] = lanes_.remainingErrors(k);
      return;
    }
    for (DecoderStatistics& entry : statistics)
      entry.reset();
  }
  for (int k = 0; k < blocks; ++k) {
    const auto b = static_cast<std::size_t>(first + k);
    incremental_.decode(sent_[b], receivedInfo_[b], receivedCheck_[b], decoded_,
                        blockStatistics_[b]);
    std::int64_t errors = 0;
    for (int i = 0; i < nk_; ++i) {
      for (int t = 0; t < length_; ++t)
        errors += static_cast<std::uint8_t>(decoded_[i][t] != 0) != sent_[b][i][t];
    }
    decoderErrors_[b] = errors;
  }
}

void SoftBpskEngine::simulate(std::span<BlockCounts> blocks) {
  const int count = static_cast<int>(std::min<std::size_t>(blocks.size(), kCapacity));
  simulated_ = count;
  drawAndEncode(count);
  transmit(count);
  for (int k = 0; k < count; ++k) {
    const auto b = static_cast<std::size_t>(k);
    blocks[b].channelErrors =
        differences(sent_[b], receivedInfo_[b]) + differences(check_[b], receivedCheck_[b]);
    if (sink_ != nullptr) {
      sink_->blockSent(block_ + k, sent_[b], receivedInfo_[b], receivedCheck_[b],
                       blocks[b].channelErrors);
    }
  }
  decode(count);
  for (int k = 0; k < count; ++k)
    blocks[static_cast<std::size_t>(k)].decoderErrors = decoderErrors_[static_cast<std::size_t>(k)];
  block_ += count;
}

void SoftBpskEngine::addStatistics(int count, DecoderStatistics& statistics) {
  for (int k = 0; k < std::min(count, simulated_); ++k)
    statistics += blockStatistics_[static_cast<std::size_t>(k)];
}

}  // namespace tsim
