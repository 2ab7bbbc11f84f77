#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "channel/bpsk_soft_noise.h"
#include "channel/channel.h"
#include "channel/soft_noise.h"
#include "codec/incremental_decoder.h"
#include "codec/lane_decoder.h"
#include "codec/multi_threshold_codec.h"
#include "driver/block_engine.h"
#include "driver/run_parameters.h"

namespace tsim {

// The engine for a channel that offers a fast soft-value noise (two points with soft values:
// BpskSoftNoise; QAM above two points and PSK with soft values: SymbolSoftNoise) and a codec the
// incremental decoder supports: up to 64 blocks at a time (the capacity of the other engines,
// which the cached engine relies on), drawn, encoded and sent block after block exactly as the
// straightforward engine does (noise and soft values from the fast noise), then decoded by
// LaneDecoder in groups of 32, one block per lane. Settings the lanes do not cover (sums beyond 16
// bits, inner codes, several segments) are decoded block by block by IncrementalDecoder. Both give
// exactly the codec's decisions and statistics, so every block gets the same results. The
// statistics of each block of a group are kept apart, so any first part of it can be counted.
class SoftBpskEngine : public BlockEngine {
 public:
  static constexpr int kCapacity = 2 * LaneDecoder::kLanes;
  // Both soft noises write odd values -15..15.
  static constexpr int kLargestMagnitude = 15;

  // `noise` is the channel's fast soft noise, started at the channel's current generator state.
  // Nothing is sent through the channel; it only follows seek, as on the straightforward engine.
  SoftBpskEngine(MultiThresholdCodec& codec, Channel& channel, std::unique_ptr<SoftNoise> noise,
                 std::uint32_t informationSeed);

  int capacity() const override { return kCapacity; }
  void seek(const BlockPosition& position) override;
  // The noise state is computed by a jump (for splitting and tests, not for every group).
  BlockPosition position() const override;
  void simulate(std::span<BlockCounts> blocks) override;
  void addStatistics(int count, DecoderStatistics& statistics) override;
  void setChannelOutputSink(ChannelOutputSink* sink) override { sink_ = sink; }

  // The parts of a group on their own, for benchmarks: draw and encode `blocks` blocks, send them
  // through the noise, decode them.
  void drawAndEncode(int blocks);
  void transmit(int blocks);
  void decode(int blocks);

 private:
  // Decodes blocks first .. first + count - 1 (count <= 32) in the lanes, or block by block.
  void decodeGroup(int first, int count);

  using Branches = std::vector<std::vector<std::uint8_t>>;
  using SoftValues = std::vector<std::vector<std::int32_t>>;

  MultiThresholdCodec& codec_;
  Channel& channel_;
  std::unique_ptr<SoftNoise> noise_;
  RunRandom random_;
  std::int64_t block_ = 0;
  int nk_ = 0;
  int nr_ = 0;
  int length_ = 0;
  // taps_[i * nr + v]: the taps of g(i, v).
  std::vector<std::vector<int>> taps_;
  // Per block of the group.
  std::vector<Branches> sent_;
  std::vector<Branches> check_;
  std::vector<SoftValues> receivedInfo_;
  std::vector<SoftValues> receivedCheck_;
  std::array<std::int64_t, kCapacity> decoderErrors_{};
  std::array<DecoderStatistics, kCapacity> blockStatistics_;
  Branches decoded_;
  LaneDecoder lanes_;
  IncrementalDecoder incremental_;
  int simulated_ = 0;  // blocks of the last simulate call
  ChannelOutputSink* sink_ = nullptr;
};

}  // namespace tsim
