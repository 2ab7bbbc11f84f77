/*
 * Simulates up to kCapacity blocks per call. The information bits are drawn from RunRandom, the
 * check branches are encoded from a copy of the codec's taps, both are sent through the soft
 * noise, the channel differences are counted, and the blocks are decoded in groups of
 * LaneDecoder::kLanes. A group that the lanes cannot take, or whose values fall out of range, is
 * decoded block by block by IncrementalDecoder instead. All per-block buffers are sized once for
 * kCapacity blocks and reused. The block number, the information generator state and the noise
 * state together make up the position that seek restores. addStatistics reads only the blocks of
 * the latest simulate call.
 */
#include "driver/soft_bpsk_engine.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "codec/encoding_rule.h"

namespace tsim {

SoftBpskEngine::SoftBpskEngine(MultiThresholdCodec& codec, Channel& channel,
                               std::unique_ptr<SoftNoise> noise, std::uint32_t informationSeed)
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
  // Storage for every block a call can hold is allocated here, so that simulate reuses it rather
  // than resizing.
  sent_.assign(kCapacity, Branches(nk, std::vector<std::uint8_t>(length)));
  check_.assign(kCapacity, Branches(nr, std::vector<std::uint8_t>(length)));
  receivedInfo_.assign(kCapacity, SoftValues(nk, std::vector<std::int32_t>(length)));
  receivedCheck_.assign(kCapacity, SoftValues(nr, std::vector<std::int32_t>(length)));
  decoded_.assign(nk, std::vector<std::uint8_t>(length));
  // Every block's slot starts from the codec's own statistics object, shaped for this codec.
  blockStatistics_.fill(codec.makeStatistics());
  // The taps are flattened as i * nr + v and copied, so encoding reads them without asking the
  // codec again.
  taps_.resize(nk * nr);
  for (int i = 0; i < nk_; ++i) {
    for (int v = 0; v < nr_; ++v) {
      const std::span<const int> taps = codec.taps(i, v);
      taps_[static_cast<std::size_t>(i) * nr + static_cast<std::size_t>(v)].assign(taps.begin(),
                                                                                   taps.end());
    }
  }
  random_.seed(informationSeed);
}

// Moves the information generator, the channel and the soft noise together to the position.
// simulated_ returns to 0, so addStatistics counts nothing until the next simulate.
void SoftBpskEngine::seek(const BlockPosition& position) {
  block_ = position.block;
  random_.seed(position.informationState);
  channel_.setGeneratorState(position.noise);
  noise_->restart(position.noise);
  simulated_ = 0;
}

// The state before the next block: its number and both generator states, from which seek can
// resume.
BlockPosition SoftBpskEngine::position() const {
  return {block_, random_.state(), noise_->generatorState()};
}

// Each block uses nk * L draws, branch 0 first, matching the order of the straightforward engine;
// changing this order changes every later bit.
void SoftBpskEngine::drawAndEncode(int blocks) {
  // Block after block, branch after branch, bit by bit, as the straightforward engine draws them.
  for (int k = 0; k < blocks; ++k) {
    Branches& sent = sent_[static_cast<std::size_t>(k)];
    for (auto& branch : sent)
      random_.drawBits(branch.data(), branch.size());
    // The codec's encoding rule, check_v[t] ^= info_i[(t + tap) mod L], on whole runs of
    // positions (the drawn bits are 0 or 1, and the XOR does not depend on the order).
    Branches& check = check_[static_cast<std::size_t>(k)];
    for (int v = 0; v < nr_; ++v) {
      std::uint8_t* out = check[static_cast<std::size_t>(v)].data();
      // The buffers hold the previous call's checks, so each check branch is cleared before the
      // information branches are XORed into it.
      std::fill_n(out, length_, 0);
      for (int i = 0; i < nk_; ++i) {
        addPolynomialRuns(sent[static_cast<std::size_t>(i)].data(),
                          taps_[static_cast<std::size_t>(i) * nr_ + v], length_, out);
      }
    }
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
  // For example, 40 blocks with 32 lanes are decoded as the groups 0..31 and 32..39.
  for (int first = 0; first < blocks; first += LaneDecoder::kLanes)
    decodeGroup(first, std::min(blocks - first, LaneDecoder::kLanes));
}

void SoftBpskEngine::decodeGroup(int first, int blocks) {
  // The group's own statistics slots, cleared so that each decoder starts from zero counts.
  const auto statistics = std::span(blockStatistics_)
                              .subspan(static_cast<std::size_t>(first))
                              .first(static_cast<std::size_t>(blocks));
  for (DecoderStatistics& entry : statistics)
    entry.reset();
  if (LaneDecoder::supports(codec_, kLargestMagnitude)) {
    // Into the lanes: block first + k in lane k (the lanes past the group keep what they held;
    // they are decoded but not counted), one position of all blocks at a time, so that every
    // lane word is written whole. A value out of range, which the soft noises never write, leaves
    // the group to the incremental decoder.
    std::uint32_t outside = 0;
    std::array<const std::int32_t*, LaneDecoder::kLanes> values{};
    std::array<const std::uint8_t*, LaneDecoder::kLanes> bits{};
    const auto gather = [&](int branch, bool information) {
      for (int t = 0; t < length_; ++t) {
        LaneDecoder::Word& word =
            information ? lanes_.infoValues(branch, t) : lanes_.checkValues(branch, t);
        for (int k = 0; k < blocks; ++k) {
          const std::int32_t value = values[static_cast<std::size_t>(k)][t];
          // Outside -15..15 exactly when value + 15 (modulo 2^32) is above 30.
          outside |= static_cast<std::uint32_t>(value) + kLargestMagnitude > 2 * kLargestMagnitude;
          // A value that does not fit is cut short here, but outside then sends the group to the
          // incremental decoder.
          word.lane[k] = static_cast<std::int16_t>(value);
        }
        // Only the information branches have their sent bits placed in the lanes beside the
        // values.
        if (!information) continue;
        LaneDecoder::Word& sent = lanes_.sentBits(branch, t);
        for (int k = 0; k < blocks; ++k)
          sent.lane[k] = bits[static_cast<std::size_t>(k)][t];
      }
    };
    for (int i = 0; i < nk_; ++i) {
      for (int k = 0; k < blocks; ++k) {
        const auto b = static_cast<std::size_t>(first + k);
        values[static_cast<std::size_t>(k)] = receivedInfo_[b][static_cast<std::size_t>(i)].data();
        bits[static_cast<std::size_t>(k)] = sent_[b][static_cast<std::size_t>(i)].data();
      }
      gather(i, true);
    }
    for (int v = 0; v < nr_; ++v) {
      for (int k = 0; k < blocks; ++k) {
        const auto b = static_cast<std::size_t>(first + k);
        values[static_cast<std::size_t>(k)] = receivedCheck_[b][static_cast<std::size_t>(v)].data();
      }
      gather(v, false);
    }
    const bool inRange = outside == 0;
    // When the lanes decline the group, the statistics they may have written are cleared again, so
    // the fallback does not add to them.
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
  // Requests longer than kCapacity are cut to kCapacity blocks; the remaining entries of `blocks`
  // are left untouched.
  const int count = static_cast<int>(std::min<std::size_t>(blocks.size(), kCapacity));
  simulated_ = count;
  drawAndEncode(count);
  transmit(count);
  for (int k = 0; k < count; ++k) {
    const auto b = static_cast<std::size_t>(k);
    // Channel differences over the information and the check branches together.
    blocks[b].channelErrors = receivedDifferences(sent_[b], receivedInfo_[b]) +
                              receivedDifferences(check_[b], receivedCheck_[b]);
    if (sink_ != nullptr) {
      // The sink sees each block under its number in the whole run, before it is decoded.
      sink_->blockSent(block_ + k, sent_[b], receivedInfo_[b], receivedCheck_[b],
                       blocks[b].channelErrors);
    }
  }
  decode(count);
  for (int k = 0; k < count; ++k)
    blocks[static_cast<std::size_t>(k)].decoderErrors = decoderErrors_[static_cast<std::size_t>(k)];
  block_ += count;
}

// The count is capped at the blocks of the last call, so any first part of it can be counted and a
// count after seek adds nothing.
void SoftBpskEngine::addStatistics(int count, DecoderStatistics& statistics) {
  for (int k = 0; k < std::min(count, simulated_); ++k)
    statistics += blockStatistics_[static_cast<std::size_t>(k)];
}

}  // namespace tsim
