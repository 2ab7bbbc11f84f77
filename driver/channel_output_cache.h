#pragma once

// The channel output of one point, kept so that the point can be decoded again without drawing,
// encoding and sending its blocks anew.
//
// The tuning runs simulate one Eb/N0 point once per (weight, threshold) candidate. Every
// simulation of the point starts the channel from its seed and the information bits from seed 0,
// so block k carries the same information bits and the same received values for every
// candidate; only the decoding differs. The cache keeps, per block, the sent information bits,
// the received values of the information and check branches and the block's channel errors,
// filled by the first simulation of the point and read by the next ones (see CachedEngine).
//
// Storage, all sized up front by prepare() (nothing grows while blocks are stored):
//  - hard decisions (+-1) are kept as bits, bit-sliced in groups of 64 blocks as the bit-sliced
//    decoder takes them: block 64g + j in bit j of group g's words, for the sent information bits
//    and the received information and check bits alike;
//  - soft values (odd, -15..15) are kept as one signed byte each, with the sent bits packed 64 to
//    a word, block after block.
// The blocks held never exceed a byte bound; blocks past them are recomputed by the caller.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <typeindex>
#include <vector>

#include "channel/channel.h"
#include "channel/uniform_generator.h"
#include "codec/bit_sliced_decoder.h"
#include "codec/multi_threshold_codec.h"
#include "driver/block_engine.h"

namespace tsim {

// The most bytes a point's channel output may take. For the shipped example's code (rate 1/2,
// L = 1281) 256 MiB hold about 98000 blocks (125 Mbit of information bits) with soft values and
// about 550000 blocks (700 Mbit) with hard decisions.
inline constexpr std::size_t kChannelOutputCacheBytes = std::size_t{256} << 20;

// Everything a point's channel output depends on: the Eb/N0 and what the channel made of it, the
// channel's kind, constellation, decisions, seed and generator state at the point's start, the
// information generator's seed, and the code (branches, block length, taps). The decoder's
// settings are not part of it: they are what the candidates change. Single-precision values are
// held as their bit patterns, so that a key equals itself whatever they hold (a NaN included).
struct ChannelOutputKey {
  std::uint32_t ebN0 = 0;
  std::uint32_t esN0 = 0;
  std::uint32_t sigma = 0;
  std::uint32_t twoOverVariance = 0;
  std::type_index channelType = typeid(void);
  int bitsPerSymbol = 0;
  int softDecisions = 0;
  std::int32_t seed = 0;
  std::vector<std::uint32_t> constellation;  // x, y of every point in label order
  UniformGenerator noiseStart;
  std::uint32_t informationSeed = 0;
  int nk = 0;
  int nr = 0;
  int length = 0;
  std::vector<int> taps;   // per (i, v): the number of taps, then the taps
  bool hardLanes = false;  // hard decisions, kept bit-sliced

  bool operator==(const ChannelOutputKey&) const = default;
};

// The key of a point whose channel has just been configured for it (configurePoint), with the
// information bits drawn from `informationSeed`.
ChannelOutputKey channelOutputKey(float ebN0, const MultiThresholdCodec& codec,
                                  const Channel& channel, std::uint32_t informationSeed);

class ChannelOutputCache : public ChannelOutputSink {
 public:
  explicit ChannelOutputCache(std::size_t boundBytes = kChannelOutputCacheBytes);

  // Makes the cache serve the point of `key`, which simulates at most `pointBlocks` blocks. With
  // the key it holds, the blocks kept stay; with any other, they are dropped and the storage is
  // sized for min(pointBlocks, what the bound allows) blocks.
  void prepare(const ChannelOutputKey& key, std::int64_t pointBlocks);
  // Whether the cache serves the point of `key`.
  bool serves(const ChannelOutputKey& key) const { return prepared_ && key == key_; }
  const ChannelOutputKey& key() const { return key_; }

  // Blocks 0..blocks()-1 are held.
  std::int64_t blocks() const { return blocks_; }
  // The most blocks the storage takes.
  std::int64_t capacity() const { return capacity_; }
  std::size_t boundBytes() const { return boundBytes_; }
  bool hardLanes() const { return key_.hardLanes; }

  // Where the point starts, and where its blocks continue after the ones held: known once the
  // engine that stored them has said so (setEnd); forgotten when more are stored.
  BlockPosition start() const;
  const std::optional<BlockPosition>& end() const { return end_; }
  void setEnd(const BlockPosition& position);
  // No more blocks are stored: the bound is reached.
  void close() { closed_ = true; }
  bool closed() const { return closed_; }

  // Block `block`'s channel errors (block < blocks()).
  std::int64_t channelErrors(std::int64_t block) const {
    return channelErrors_[static_cast<std::size_t>(block)];
  }
  // Blocks first..first+count-1 (count 1..64, all held, hardLanes()) as lanes 0..count-1 of
  // `sent` (information words) and `received` (information and check words); the lanes above
  // are 0.
  void loadLanes(std::int64_t first, int count, SlicedBlocks& sent, SlicedBlocks& received) const;
  // One held block as the codec takes it: sent bits 0/1, received values.
  void loadBlock(std::int64_t block, MutableBitBranches sent,
                 std::span<std::vector<std::int32_t>> receivedInfo,
                 std::span<std::vector<std::int32_t>> receivedCheck) const;

  // Stores the next block (block == blocks() < capacity(), not closed); anything else is a
  // caller's error and is ignored, so the blocks held stay a gapless start of the point.
  void blockSent(std::int64_t block, BitBranches sent, SoftBranches receivedInfo,
                 SoftBranches receivedCheck, std::int64_t channelErrors) override;
  // Stores the next blocks from a batch (hardLanes() only, same rule for all of them).
  void batchSent(std::int64_t firstBlock, const SlicedBlocks& sent, const SlicedBlocks& received,
                 std::span<const BlockCounts> blocks) override;

 private:
  bool takes(std::int64_t first, std::int64_t count) const;
  std::size_t groupWords() const;
  std::uint64_t* group(std::int64_t block) {
    return lanes_.data() + static_cast<std::size_t>(block / SlicedBlocks::kLanes) * groupWords();
  }
  const std::uint64_t* group(std::int64_t block) const {
    return lanes_.data() + static_cast<std::size_t>(block / SlicedBlocks::kLanes) * groupWords();
  }

  std::size_t boundBytes_;
  ChannelOutputKey key_;
  bool prepared_ = false;
  std::int64_t blocks_ = 0;
  std::int64_t capacity_ = 0;
  bool closed_ = false;
  std::optional<BlockPosition> end_;
  std::size_t infoValues_ = 0;   // nk * L
  std::size_t checkValues_ = 0;  // nr * L
  std::size_t sentWords_ = 0;    // ceil(nk * L / 64), per block of the byte storage
  std::vector<std::int64_t> channelErrors_;
  // Bit-sliced hard decisions: per group of 64 blocks the sent information words, then the
  // received information words, then the received check words.
  std::vector<std::uint64_t> lanes_;
  // Byte storage: per block sentWords_ words of sent bits, and (nk + nr) * L received values.
  std::vector<std::uint64_t> sentBits_;
  std::vector<std::int8_t> values_;
};

}  // namespace tsim
