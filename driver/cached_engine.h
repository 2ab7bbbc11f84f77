#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "channel/channel.h"
#include "codec/bit_sliced_decoder.h"
#include "codec/incremental_decoder.h"
#include "codec/lane_decoder.h"
#include "codec/multi_threshold_codec.h"
#include "driver/block_engine.h"
#include "driver/block_seeker.h"
#include "driver/channel_output_cache.h"

namespace tsim {

// A block engine that decodes the blocks a ChannelOutputCache holds and simulates the others on
// the engine makeBlockEngine gives for the configuration, storing their channel output in the
// cache while it has room.
//
// Held blocks are decoded as the configuration allows: bit-sliced when the cache keeps hard
// lanes and the codec's settings are covered by BitSlicedDecoder, else 32 at a time by
// LaneDecoder when it covers them, else block by block with IncrementalDecoder or the codec's own
// decode. All give the very counts and statistics of the
// engines that simulate the blocks (see block_engine.h), so a point reads the same whether its
// blocks come from the cache or not. A call may take its first blocks from the cache and the rest
// from the inner engine, which is then placed at the cache's end: the position the engine that
// stored the blocks left there (finishPoint), else one found from the point's start by
// BlockSeeker.
//
// The cache must have been prepared for the point (ChannelOutputCache::prepare with the key of
// the codec and channel as configured now); the constructor checks it. The decoding buffers are
// sized at construction; the inner engine (and a BlockSeeker, when the cache's end position is
// not known) is made once, at the first block past the held ones. Apart from that, simulate and
// addStatistics allocate nothing.
class CachedEngine : public BlockEngine {
 public:
  static constexpr int kCapacity = SlicedBlocks::kLanes;

  // Throws std::logic_error when `cache` does not serve the point of `codec` and `channel` as
  // they are configured now (key of channelOutputKey with information seed 0).
  CachedEngine(MultiThresholdCodec& codec, Channel& channel, float ebN0, ChannelOutputCache& cache,
               bool allowFast);

  int capacity() const override { return kCapacity; }
  void seek(const BlockPosition& position) override;
  BlockPosition position() const override;
  void simulate(std::span<BlockCounts> blocks) override;
  void addStatistics(int count, DecoderStatistics& statistics) override;

  // Tells the cache where its blocks continue, if this engine stored the last of them. Called
  // once after the point's last block (costs a jump of the noise generator).
  void finishPoint();

 private:
  void decodeHeld(std::span<BlockCounts> blocks);
  // Held blocks first .. first + count - 1 (count <= 32) decoded in lanes; false, with nothing
  // counted, when the lanes refuse them.
  bool decodeHeldInLanes(std::span<BlockCounts> blocks, int first, int count);
  // The inner engine, made when a point first needs a block the cache does not hold (a point
  // decoded from the cache alone then costs no noise source): once per point, outside the
  // per-block path. It starts at the point's start, as the channel still stands there.
  BlockEngine& inner();
  // The position before `block`, from the nearest known position at or before it.
  BlockPosition positionBefore(std::int64_t block) const;

  MultiThresholdCodec& codec_;
  Channel& channel_;
  ChannelOutputCache& cache_;
  bool allowFast_;
  BlockDraws draws_;
  std::unique_ptr<BlockEngine> inner_;
  std::int64_t block_ = 0;    // the next block
  std::int64_t innerAt_ = 0;  // where the inner engine stands (once made)
  int held_ = 0;              // blocks of the last call decoded from the cache
  int simulated_ = 0;         // blocks of the last call simulated by the inner engine
  int nk_ = 0;
  int length_ = 0;
  // Made on first use, as the inner engine.
  mutable std::unique_ptr<BlockSeeker> seeker_;

  std::unique_ptr<BitSlicedDecoder> sliced_;  // when held blocks are decoded bit-sliced
  SlicedBlocks sent_;
  SlicedBlocks received_;
  SlicedBlocks decoded_;
  DecoderStatistics batchStatistics_;

  std::unique_ptr<LaneDecoder> lanes_;               // else 32 at a time in lanes, when they apply
  std::unique_ptr<IncrementalDecoder> incremental_;  // else block by block, when it applies
  std::vector<std::vector<std::uint8_t>> sentBits_;
  std::vector<std::vector<std::uint8_t>> decodedBits_;
  std::vector<std::vector<std::int32_t>> receivedInfo_;
  std::vector<std::vector<std::int32_t>> receivedCheck_;
  std::array<DecoderStatistics, kCapacity> blockStatistics_;
};

}  // namespace tsim
