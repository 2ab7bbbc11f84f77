#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "channel/channel.h"
#include "codec/multi_threshold_codec.h"
#include "driver/block_engine.h"
#include "driver/run_parameters.h"

namespace tsim {

// The reference engine for every channel and codec: one block after the other, the information
// bits drawn bit by bit, encoded and sent through the channel's own transmit, decoded by the
// codec. It keeps the decoder statistics of each block of a batch apart, so that any first part
// of the batch can be counted.
class StraightforwardEngine : public BlockEngine {
 public:
  static constexpr int kCapacity = 64;

  // Places the engine at block 0 with the channel's current generator state.
  StraightforwardEngine(MultiThresholdCodec& codec, Channel& channel,
                        std::uint32_t informationSeed);

  int capacity() const override { return kCapacity; }
  void seek(const BlockPosition& position) override;
  BlockPosition position() const override;
  void simulate(std::span<BlockCounts> blocks) override;
  void addStatistics(int count, DecoderStatistics& statistics) override;
  void setChannelOutputSink(ChannelOutputSink* sink) override { sink_ = sink; }

  // The parts of a block on their own, for benchmarks: draw and encode the next block, send the
  // current one through the channel, decode the current one (statistics of batch entry 0).
  void drawAndEncode();
  void transmit();
  void decode();

 protected:
  using Branches = std::vector<std::vector<std::uint8_t>>;
  using SoftValues = std::vector<std::vector<std::int32_t>>;

  // The steps an engine for a particular configuration may do faster, with the same results:
  // encoding the drawn information bits (0 or 1 each) into the check branches, sending the
  // current block (every information branch, then every check branch, into the received values)
  // and decoding it, adding its counts to `statistics`.
  virtual void encodeBlock(const Branches& sent, Branches& check);
  virtual void sendBlock(const Branches& sent, const Branches& check, SoftValues& receivedInfo,
                         SoftValues& receivedCheck);
  virtual void decodeBlock(const Branches& sent, const SoftValues& receivedInfo,
                           const SoftValues& receivedCheck, Branches& decoded,
                           DecoderStatistics& statistics);

 private:
  MultiThresholdCodec& codec_;
  Channel& channel_;
  RunRandom random_;
  std::int64_t block_ = 0;
  int nk_ = 0;
  int nr_ = 0;
  int length_ = 0;
  Branches sent_;
  Branches check_;
  Branches decoded_;
  SoftValues receivedInfo_;
  SoftValues receivedCheck_;
  std::array<DecoderStatistics, kCapacity> blockStatistics_;
  int simulated_ = 0;  // blocks of the last simulate call
  ChannelOutputSink* sink_ = nullptr;
};

}  // namespace tsim
