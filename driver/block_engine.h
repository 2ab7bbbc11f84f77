#pragma once

// Block engines: how a point's blocks are simulated, apart from when the point stops.
//
// A point is a sequence of blocks, each drawn (information bits from RunRandom), encoded, sent
// through the channel and decoded. The one block loop (runBlocks) owns the stop rule, the
// counting and the console and progress lines; it asks an engine for "the next n blocks" and
// receives each block's counts. Five engines implement it: the straightforward one (block after
// block, any channel and codec), the batched one (64 blocks at once with the channel's
// vectorised hard decisions and the bit-sliced decoder), the soft one (the channel's vectorised
// soft values, on two points or on the larger constellations, decoded 32 blocks at a time in
// vector lanes), the fast-noise one (block after block, the channel's vectorised noise: for codec
// settings the other decoders do not take) and the incremental one (block after
// block, the channel's own transmit, the incremental decoder, for a channel without fast noise),
// chosen by makeBlockEngine from what the channel and the codec offer for their
// configuration. All give the same counts block for block.
//
// Blocks are independent of the stop rule: an engine simulates blocks whether or not the loop
// will count them, and the decoder statistics of a batch can be taken for any first part of it.
// An engine can also be placed at any block of a point with the generators' states there
// (BlockPosition), so a point's blocks can be split into chunks simulated apart and counted in
// block order; a chunk the stop falls into can be simulated again from its position to take the
// statistics of its counted part. All buffers are sized when the engine is made; simulate and
// addStatistics allocate nothing.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "channel/channel.h"
#include "channel/uniform_generator.h"
#include "codec/decoder_statistics.h"
#include "codec/multi_threshold_codec.h"

namespace tsim {

struct SlicedBlocks;

// The counts of one simulated block.
struct BlockCounts {
  std::int64_t channelErrors = 0;  // hard decisions differing from the sent bits (info and check)
  std::int64_t decoderErrors = 0;  // decoded information bits differing from the sent ones
  bool erroneous() const { return decoderErrors > 0; }
};

// The channel errors of a block sent block by block: received values whose sign (> 0 for a 1)
// differs from the sent bits, over every branch.
std::int64_t receivedDifferences(const std::vector<std::vector<std::uint8_t>>& sent,
                                 const std::vector<std::vector<std::int32_t>>& received);

// Where a point's block sequence stands: the index of the next block and the generators' states
// before its first draw.
struct BlockPosition {
  std::int64_t block = 0;
  std::uint32_t informationState = 0;  // RunRandom::state()
  UniformGenerator noise;              // the channel's generator
  bool operator==(const BlockPosition&) const = default;
};

// Receives the channel output of the blocks an engine simulates, as the engine makes it: the sent
// information bits, the received values of the information and check branches and the block's
// channel errors. A block comes either on its own (branches as the codec takes them) or as lanes
// 0..blocks.size()-1 of a bit-sliced batch of hard decisions. `block` is the block's index in the
// point.
class ChannelOutputSink {
 public:
  virtual ~ChannelOutputSink() = default;
  virtual void blockSent(std::int64_t block, BitBranches sent, SoftBranches receivedInfo,
                         SoftBranches receivedCheck, std::int64_t channelErrors) = 0;
  virtual void batchSent(std::int64_t firstBlock, const SlicedBlocks& sent,
                         const SlicedBlocks& received, std::span<const BlockCounts> blocks) = 0;
};

class BlockEngine {
 public:
  virtual ~BlockEngine() = default;

  // The most blocks one simulate call takes.
  virtual int capacity() const = 0;
  // Places the engine before the block of `position`.
  virtual void seek(const BlockPosition& position) = 0;
  // Where the engine stands (the batched engine computes the noise state by a jump: for
  // splitting and tests, not for every batch).
  virtual BlockPosition position() const = 0;
  // Simulates the next blocks.size() blocks (1..capacity()) and writes each block's counts.
  virtual void simulate(std::span<BlockCounts> blocks) = 0;
  // Adds to `statistics` the decoder statistics of the first `count` blocks of the last
  // simulate call (0..its size).
  virtual void addStatistics(int count, DecoderStatistics& statistics) = 0;
  // Hands the channel output of every block simulated from now on to `sink` (null: to nobody).
  // The engines of makeBlockEngine report it; an engine that does not ignores the call.
  virtual void setChannelOutputSink(ChannelOutputSink* /*sink*/) {}
  // Whether the engine simulates its calls ahead, as the block loop cuts them by volume and
  // progress lines alone (blocksInNextCall with its capacity): the loop then asks for exactly
  // those calls, never shorter ones.
  virtual bool plansCalls() const { return false; }
};

// The engine for the codec and channel as they are configured now, placed at block 0 with the
// channel's current generator state and RunRandom seeded with `informationSeed`. With
// `allowFast` the batched engine is taken when the channel offers its fast noise and the codec
// its bit-sliced decoding, the soft engine when the channel offers a fast soft-value noise (two
// points or symbols) and the codec its incremental decoding, the fast-noise engine when the channel
// offers either noise and the codec neither decoding (it decodes with the incremental decoder where
// that applies, else with the codec), the incremental engine for any other channel when the codec
// offers its incremental decoding; otherwise, or without them, the straightforward one. The codec
// and channel must outlive the engine; the straightforward engine sends through the channel.
std::unique_ptr<BlockEngine> makeBlockEngine(MultiThresholdCodec& codec, Channel& channel,
                                             std::uint32_t informationSeed, bool allowFast);

}  // namespace tsim
