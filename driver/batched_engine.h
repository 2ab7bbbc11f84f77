#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "channel/hard_noise.h"
#include "codec/bit_sliced_decoder.h"
#include "codec/multi_threshold_codec.h"
#include "driver/block_engine.h"
#include "driver/run_parameters.h"

namespace tsim {

// The engine for a channel that offers its fast hard-decision noise and a codec the bit-sliced
// decoder supports: up to 64 blocks at a time, block j of a batch in bit j of every word. The
// blocks are drawn and sent in the same order as one after the other, so every block gets the
// same bits, noise and decisions as on the straightforward engine. Statistics of a first part of
// a batch are taken by decoding the batch again with only those blocks counted (decoding is
// deterministic).
class BatchedEngine : public BlockEngine {
 public:
  static constexpr int kCapacity = SlicedBlocks::kLanes;

  // `noise` is the channel's fast noise source, started at the channel's current generator state.
  BatchedEngine(const MultiThresholdCodec& codec, std::unique_ptr<HardNoise> noise,
                std::uint32_t informationSeed);

  int capacity() const override { return kCapacity; }
  void seek(const BlockPosition& position) override;
  BlockPosition position() const override;
  void simulate(std::span<BlockCounts> blocks) override;
  void addStatistics(int count, DecoderStatistics& statistics) override;
  void setChannelOutputSink(ChannelOutputSink* sink) override { sink_ = sink; }

  // The parts of a batch on their own, for benchmarks: draw and encode `lanes` blocks, send them
  // through the noise, decode them.
  void drawAndEncode(int lanes);
  void transmit(int lanes);
  void decode(int lanes);

 private:
  void sendBranch(const std::vector<std::uint64_t>& sent, std::vector<std::uint64_t>& received,
                  int branch, int lane);

  BitSlicedDecoder decoder_;
  std::unique_ptr<HardNoise> noise_;
  RunRandom random_;
  std::int64_t block_ = 0;
  int nk_ = 0;
  int nr_ = 0;
  int length_ = 0;
  SlicedBlocks sent_;
  SlicedBlocks received_;
  SlicedBlocks decoded_;
  std::vector<std::uint8_t> laneBits_;
  std::vector<std::uint8_t> drawn_;  // the information bits of one block, one per byte
  DecoderStatistics batchStatistics_;
  int simulated_ = 0;  // lanes of the last simulate call
  ChannelOutputSink* sink_ = nullptr;
};

}  // namespace tsim
