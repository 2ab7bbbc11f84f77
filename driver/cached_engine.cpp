/*
 * Decodes a point's blocks from a ChannelOutputCache where it holds them, and hands the rest to an
 * inner engine that is made on demand and stores what it sends into the cache while there is room.
 * simulate splits each call at cache_.blocks(). The held prefix goes through decodeHeld, whose
 * decoder (bit-sliced, lanes or block by block) the constructor picks once. The rest goes through
 * the inner engine, after seeking it to the first block the cache does not hold. held_ and
 * simulated_ record that split so addStatistics reads the matching source.
 */
#include "driver/cached_engine.h"

#include <algorithm>
#include <stdexcept>

#include "driver/lane_tally.h"

namespace tsim {
namespace {

// Every channel's soft values lie in -15..15 (the lanes check it).
constexpr int kLargestMagnitude = 15;

// The per-block draw counts that BlockSeeker is built from, taken from the branch counts, block
// length and bits per symbol.
BlockDraws drawsOf(const MultiThresholdCodec& codec, const Channel& channel) {
  const BranchCounts shape = codec.branchCounts();
  return blockDraws(shape.nk, shape.nr, codec.blockLength(), channel.bitsPerSymbol());
}

}  // namespace

CachedEngine::CachedEngine(MultiThresholdCodec& codec, Channel& channel, float ebN0,
                           ChannelOutputCache& cache, bool allowFast)
    : codec_(codec),
      channel_(channel),
      cache_(cache),
      allowFast_(allowFast),
      draws_(drawsOf(codec, channel)) {
  // Held blocks of another point, code or channel setting must never be decoded as this one's.
  if (!cache.serves(channelOutputKey(ebN0, codec, channel, 0))) {
    throw std::logic_error("channel output cache prepared for another point");
  }
  const BranchCounts shape = codec.branchCounts();
  nk_ = shape.nk;
  length_ = codec.blockLength();
  // Bit-sliced decoding needs hard lanes in the cache. The early return leaves the per-block
  // vectors empty, so decodeHeld must take its sliced_ branch whenever sliced_ is set.
  if (cache.hardLanes() && allowFast && BitSlicedDecoder::supports(codec)) {
    sliced_ = std::make_unique<BitSlicedDecoder>(codec);
    sent_ = sliced_->makeBlocks();
    received_ = sliced_->makeBlocks();
    decoded_ = sliced_->makeBlocks();
    batchStatistics_ = codec.makeStatistics();
    return;
  }
  // lanes_ and incremental_ are made together: batches the lanes refuse fall back to incremental_
  // (or the codec) in decodeHeld.
  if (allowFast && IncrementalDecoder::supports(codec)) {
    incremental_ = std::make_unique<IncrementalDecoder>(codec);
    lanes_ = std::make_unique<LaneDecoder>(codec, kLargestMagnitude);
  }
  const auto length = static_cast<std::size_t>(length_);
  sentBits_.assign(static_cast<std::size_t>(shape.nk), std::vector<std::uint8_t>(length));
  decodedBits_.assign(static_cast<std::size_t>(shape.nk), std::vector<std::uint8_t>(length));
  receivedInfo_.assign(static_cast<std::size_t>(shape.nk), std::vector<std::int32_t>(length));
  receivedCheck_.assign(static_cast<std::size_t>(shape.nr), std::vector<std::int32_t>(length));
  // One statistics slot per block of a call, indexed like the blocks, so addStatistics can sum
  // those of any prefix of the held blocks.
  blockStatistics_.fill(codec.makeStatistics());
}

BlockEngine& CachedEngine::inner() {
  if (!inner_) {
    inner_ = makeBlockEngine(codec_, channel_, 0, allowFast_);
    // innerAt_ is the next block the inner engine will produce; simulate and position compare it
    // with block_ and `from` to decide whether a seek is needed.
    innerAt_ = 0;
  }
  return *inner_;
}

BlockPosition CachedEngine::positionBefore(std::int64_t block) const {
  const std::optional<BlockPosition>& end = cache_.end();
  // Starts from the cache's end when it is known and not past `block`, else from the point's
  // start. With the end at block 500, a request for block 700 steps 200 blocks on from the end,
  // while one for block 300 steps 300 from the start.
  const BlockPosition from = end && end->block <= block ? *end : cache_.start();
  if (from.block == block) return from;
  // Made lazily and mutable because positionBefore is const; a point served without seeking never
  // builds one.
  if (!seeker_) seeker_ = std::make_unique<BlockSeeker>(draws_);
  return seeker_->seek(from, block);
}

void CachedEngine::seek(const BlockPosition& position) {
  block_ = position.block;
  inner().seek(position);
  innerAt_ = position.block;
  // Zeroing the split makes a following addStatistics add nothing until simulate runs again.
  held_ = 0;
  simulated_ = 0;
}

BlockPosition CachedEngine::position() const {
  // The inner engine's own position is used only when it stands exactly at block_; otherwise one
  // is sought from the nearest known position.
  return inner_ && innerAt_ == block_ ? inner_->position() : positionBefore(block_);
}

void CachedEngine::decodeHeld(std::span<BlockCounts> blocks) {
  const int count = static_cast<int>(blocks.size());
  if (sliced_) {
    cache_.loadLanes(block_, count, sent_, received_);
    // Reset so that batchStatistics_ holds this call's held blocks only; addStatistics adds it
    // whole when asked for all of them.
    batchStatistics_.reset();
    const std::uint64_t mask = firstLanes(count);
    sliced_->decode(sent_, received_, decoded_, mask, batchStatistics_);
    LaneTally decoder;
    // The same mask goes to decode and to the tally, so both cover the same lanes; each lane's
    // decoder errors are the sent and decoded information bits that differ.
    tallyDifferences(sent_.info, decoded_.info, mask, decoder);
    for (int k = 0; k < count; ++k) {
      blocks[k].channelErrors = cache_.channelErrors(block_ + k);
      blocks[k].decoderErrors = decoder.lane(k);
    }
    return;
  }
  int k = 0;
  // A refused batch stops this loop with k at its first block, so that batch and every later one
  // are decoded singly below. For example, count 64 with the second batch refused gives blocks
  // 0..31 from lanes and 32..63 one by one.
  if (lanes_ && LaneDecoder::supports(codec_, kLargestMagnitude)) {
    for (; k < count; k += LaneDecoder::kLanes) {
      if (!decodeHeldInLanes(blocks, k, std::min(count - k, LaneDecoder::kLanes))) break;
    }
  }
  // The rest (all, without lanes) block by block.
  for (; k < count; ++k) {
    cache_.loadBlock(block_ + k, sentBits_, receivedInfo_, receivedCheck_);
    DecoderStatistics& statistics = blockStatistics_[static_cast<std::size_t>(k)];
    statistics.reset();
    if (incremental_) {
      incremental_->decode(sentBits_, receivedInfo_, receivedCheck_, decodedBits_, statistics);
    } else {
      codec_.decode(sentBits_, receivedInfo_, receivedCheck_, decodedBits_, statistics);
    }
    std::int64_t decoderErrors = 0;
    for (int i = 0; i < nk_; ++i) {
      const std::uint8_t* decoded = decodedBits_[static_cast<std::size_t>(i)].data();
      const std::uint8_t* sent = sentBits_[static_cast<std::size_t>(i)].data();
      for (int t = 0; t < length_; ++t)
        decoderErrors += static_cast<std::uint8_t>(decoded[t] != 0) != sent[t];
    }
    blocks[k].channelErrors = cache_.channelErrors(block_ + k);
    blocks[k].decoderErrors = decoderErrors;
  }
}

bool CachedEngine::decodeHeldInLanes(std::span<BlockCounts> blocks, int first, int count) {
  // outside ORs the range test of every loaded value, so one value beyond ±15 in any lane makes
  // the whole batch be refused.
  std::uint32_t outside = 0;
  for (int lane = 0; lane < count; ++lane) {
    cache_.loadBlock(block_ + first + lane, sentBits_, receivedInfo_, receivedCheck_);
    for (int i = 0; i < nk_; ++i) {
      const std::int32_t* values = receivedInfo_[static_cast<std::size_t>(i)].data();
      const std::uint8_t* bits = sentBits_[static_cast<std::size_t>(i)].data();
      for (int t = 0; t < length_; ++t) {
        // Outside -15..15 exactly when value + 15 (modulo 2^32) is above 30.
        outside |=
            static_cast<std::uint32_t>(values[t]) + kLargestMagnitude > 2 * kLargestMagnitude;
        // Out-of-range values are narrowed here as well, but the batch is then refused before
        // decode.
        lanes_->infoValues(i, t).lane[lane] = static_cast<std::int16_t>(values[t]);
        lanes_->sentBits(i, t).lane[lane] = bits[t];
      }
    }
    for (std::size_t v = 0; v < receivedCheck_.size(); ++v) {
      const std::int32_t* values = receivedCheck_[v].data();
      for (int t = 0; t < length_; ++t) {
        outside |=
            static_cast<std::uint32_t>(values[t]) + kLargestMagnitude > 2 * kLargestMagnitude;
        lanes_->checkValues(static_cast<int>(v), t).lane[lane] =
            static_cast<std::int16_t>(values[t]);
      }
    }
  }
  const auto statistics = std::span(blockStatistics_)
                              .subspan(static_cast<std::size_t>(first))
                              .first(static_cast<std::size_t>(count));
  for (DecoderStatistics& entry : statistics)
    entry.reset();
  // On refusal nothing is written into blocks, and the fallback loop resets these statistics slots
  // again before decoding the same blocks.
  if (outside != 0 || !lanes_->decode(statistics)) return false;
  for (int lane = 0; lane < count; ++lane) {
    BlockCounts& counts = blocks[static_cast<std::size_t>(first + lane)];
    counts.channelErrors = cache_.channelErrors(block_ + first + lane);
    counts.decoderErrors = lanes_->remainingErrors(lane);
  }
  return true;
}

void CachedEngine::simulate(std::span<BlockCounts> blocks) {
  // held_ counts the blocks the cache holds from block_ on. With 100 held, block_ 64 and n 64:
  // held_ 36 and simulated_ 28, starting at block 100.
  const int n = static_cast<int>(std::min<std::size_t>(blocks.size(), kCapacity));
  held_ = static_cast<int>(std::clamp<std::int64_t>(cache_.blocks() - block_, 0, n));
  if (held_ > 0) decodeHeld(blocks.first(static_cast<std::size_t>(held_)));
  simulated_ = n - held_;
  if (simulated_ > 0) {
    const std::int64_t from = block_ + held_;
    BlockEngine& engine = inner();
    // A seek is needed only when the inner engine does not already stand at `from`, for instance
    // after calls served wholly from the cache.
    if (innerAt_ != from) {
      engine.seek(positionBefore(from));
      innerAt_ = from;
    }
    // Blocks that continue the cache go into it while they all fit; the first call that does not
    // fit closes it, with the position where its blocks end.
    bool store = false;
    // Storing applies only when the inner engine continues exactly where the cache's blocks end.
    if (from == cache_.blocks() && !cache_.closed()) {
      if (from + simulated_ <= cache_.capacity()) {
        store = true;
      } else {
        // The engine still stands at from == cache_.blocks(), so its position is the cache's end;
        // it is taken before this call's blocks move it.
        if (!cache_.end()) cache_.setEnd(engine.position());
        cache_.close();
      }
    }
    // The sink is cleared when not storing, so that an engine which stored earlier stops writing
    // once the cache is full or ahead of it.
    engine.setChannelOutputSink(store ? &cache_ : nullptr);
    engine.simulate(
        blocks.subspan(static_cast<std::size_t>(held_), static_cast<std::size_t>(simulated_)));
    innerAt_ = from + simulated_;
    if (store && cache_.blocks() != innerAt_) {
      throw std::logic_error("block engine did not report its channel output");
    }
  }
  // block_ advances by n, the call's blocks capped at kCapacity, not by blocks.size().
  block_ += n;
}

void CachedEngine::addStatistics(int count, DecoderStatistics& statistics) {
  // Requested blocks are taken from the held prefix first. With count 50, held_ 36 and simulated_
  // 28: all 36 held slots, then 14 blocks from the inner engine.
  const int held = std::clamp(count, 0, held_);
  if (held > 0 && sliced_) {
    if (held == held_) {
      statistics += batchStatistics_;
    } else {
      // Decoding is deterministic: the first blocks alone give their own statistics.
      sliced_->decode(sent_, received_, decoded_, firstLanes(held), statistics);
    }
  } else {
    for (int k = 0; k < held; ++k)
      statistics += blockStatistics_[static_cast<std::size_t>(k)];
  }
  if (count > held_ && simulated_ > 0) {
    inner_->addStatistics(std::min(count - held_, simulated_), statistics);
  }
}

void CachedEngine::finishPoint() {
  // The end is set only while unknown and only when the inner engine stands right after the last
  // held block, so its position is where the cache's blocks continue.
  if (inner_ && !cache_.end() && cache_.blocks() > 0 && innerAt_ == cache_.blocks()) {
    cache_.setEnd(inner_->position());
  }
}

}  // namespace tsim
