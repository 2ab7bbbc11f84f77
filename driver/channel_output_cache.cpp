/*
 * Keeps one point's channel output and returns it in two layouts. Hard decisions are stored as
 * bit-sliced groups of 64 blocks; soft values as per-block packed sent bits plus signed bytes.
 * channelOutputKey collects what the output depends on, and prepare either keeps the held blocks
 * for an equal key or resizes storage for a new one. blockSent and batchSent only append the next
 * blocks in order, and loadLanes and loadBlock read them back in the layouts the decoders take.
 * end_ stays valid only until more blocks are stored.
 */
#include "driver/channel_output_cache.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace tsim {
namespace {

constexpr int kLanes = SlicedBlocks::kLanes;

std::size_t wordsFor(std::size_t bits) {
  // Rounds up to whole words: 1281 bits take (1281 + 63) / 64 = 21 words.
  return (bits + 63) / 64;
}

}  // namespace

ChannelOutputKey channelOutputKey(float ebN0, const MultiThresholdCodec& codec,
                                  const Channel& channel, std::uint32_t informationSeed) {
  ChannelOutputKey key;
  // Bit patterns make the defaulted == compare floats exactly, so a key with a NaN still equals
  // itself.
  key.ebN0 = std::bit_cast<std::uint32_t>(ebN0);
  key.esN0 = std::bit_cast<std::uint32_t>(channel.esN0());
  key.sigma = std::bit_cast<std::uint32_t>(channel.sigma());
  key.twoOverVariance = std::bit_cast<std::uint32_t>(channel.twoOverVariance());
  // typeid of a reference gives the object's dynamic type when Channel is polymorphic, so channels
  // of different kinds with equal settings get different keys.
  key.channelType = typeid(channel);
  key.bitsPerSymbol = channel.bitsPerSymbol();
  key.softDecisions = channel.softDecisions();
  key.seed = channel.seed();
  for (int m = 0; m < channel.constellationSize(); ++m) {
    key.constellation.push_back(std::bit_cast<std::uint32_t>(channel.point(m).x));
    key.constellation.push_back(std::bit_cast<std::uint32_t>(channel.point(m).y));
  }
  key.noiseStart = channel.generatorState();
  key.informationSeed = informationSeed;
  const BranchCounts shape = codec.branchCounts();
  key.nk = shape.nk;
  key.nr = shape.nr;
  key.length = codec.blockLength();
  // Each (i, v) entry is prefixed with its tap count so boundaries cannot blur: taps {1,2},{3}
  // give 2,1,2,1,3 and {1},{2,3} give 1,1,2,2,3.
  for (int i = 0; i < shape.nk; ++i) {
    for (int v = 0; v < shape.nr; ++v) {
      const std::span<const int> taps = codec.taps(i, v);
      key.taps.push_back(static_cast<int>(taps.size()));
      key.taps.insert(key.taps.end(), taps.begin(), taps.end());
    }
  }
  // Hard decisions are +-1 whatever the constellation: one bit per value.
  key.hardLanes = key.softDecisions == 0;
  return key;
}

ChannelOutputCache::ChannelOutputCache(std::size_t boundBytes) : boundBytes_(boundBytes) {}

std::size_t ChannelOutputCache::groupWords() const {
  // Each group word holds one bit of each of 64 blocks: nk·L sent-bit words, nk·L received
  // information words, then nr·L check words.
  return infoValues_ * 2 + checkValues_;
}

void ChannelOutputCache::prepare(const ChannelOutputKey& key, std::int64_t pointBlocks) {
  // An equal key keeps the blocks, the closed flag and the end, so later candidates of the same
  // point reuse them.
  if (serves(key)) return;
  key_ = key;
  prepared_ = true;
  blocks_ = 0;
  closed_ = false;
  end_.reset();
  const auto length = static_cast<std::size_t>(key.length);
  infoValues_ = static_cast<std::size_t>(key.nk) * length;
  checkValues_ = static_cast<std::size_t>(key.nr) * length;
  sentWords_ = wordsFor(infoValues_);
  const std::int64_t wanted = std::max<std::int64_t>(pointBlocks, 0);
  // Whole storage up front, so that storing a block never allocates: the blocks the point can
  // simulate, or as many as the bound holds.
  if (key.hardLanes) {
    // Per group of 64 blocks: its bit words plus one int64 channel-error count per block. For nk =
    // nr = 1 and L = 1281 that is 3843 words, or 30744 + 512 = 31256 bytes.
    const std::size_t groupBytes =
        groupWords() * sizeof(std::uint64_t) + kLanes * sizeof(std::int64_t);
    const auto groups = static_cast<std::int64_t>(boundBytes_ / groupBytes);
    capacity_ = std::min(wanted, groups * kLanes);
    // Whole groups are allocated, rounding up: a capacity of 100 blocks takes 2 groups.
    const auto used = static_cast<std::size_t>((capacity_ + kLanes - 1) / kLanes);
    // Zeroed because the store functions only OR bits in.
    lanes_.assign(used * groupWords(), 0);
    sentBits_.clear();
    values_.clear();
  } else {
    const std::size_t blockBytes =
        sentWords_ * sizeof(std::uint64_t) + infoValues_ + checkValues_ + sizeof(std::int64_t);
    capacity_ = std::min(wanted, static_cast<std::int64_t>(boundBytes_ / blockBytes));
    const auto used = static_cast<std::size_t>(capacity_);
    lanes_.clear();
    sentBits_.assign(used * sentWords_, 0);
    values_.assign(used * (infoValues_ + checkValues_), 0);
  }
  channelErrors_.assign(static_cast<std::size_t>(capacity_), 0);
  // The vectors of an earlier, larger point keep their memory; give back what this one does not
  // need.
  lanes_.shrink_to_fit();
  sentBits_.shrink_to_fit();
  values_.shrink_to_fit();
  channelErrors_.shrink_to_fit();
}

BlockPosition ChannelOutputCache::start() const {
  return {0, key_.informationSeed, key_.noiseStart};
}

void ChannelOutputCache::setEnd(const BlockPosition& position) {
  assert(position.block == blocks_);
  // Accepted only at the current count of held blocks; in builds without asserts, any other
  // position is ignored.
  if (position.block == blocks_) end_ = position;
}

bool ChannelOutputCache::takes(std::int64_t first, std::int64_t count) const {
  // Only an append that starts at the next block and stays within capacity is accepted, so the
  // held blocks stay a gapless prefix.
  return prepared_ && !closed_ && first == blocks_ && count >= 0 && blocks_ + count <= capacity_;
}

void ChannelOutputCache::blockSent(std::int64_t block, BitBranches sent, SoftBranches receivedInfo,
                                   SoftBranches receivedCheck, std::int64_t channelErrors) {
  if (!takes(block, 1)) return;
  const int nk = key_.nk;
  const int nr = key_.nr;
  const int length = key_.length;
  if (key_.hardLanes) {
    std::uint64_t* words = group(block);
    // Block 70 lands in group 70 / 64 = 1, lane 70 % 64 = 6.
    const int lane = static_cast<int>(block % kLanes);
    const auto setBit = [lane](std::uint64_t& word, bool bit) {
      word |= static_cast<std::uint64_t>(bit) << lane;
    };
    for (int i = 0; i < nk; ++i) {
      std::uint64_t* sentWords = words + static_cast<std::size_t>(i) * length;
      std::uint64_t* infoWords = sentWords + infoValues_;
      for (int t = 0; t < length; ++t) {
        setBit(sentWords[t], sent[i][t] != 0);
        // Only the sign survives: positive sets the bit, and loadBlock maps 1 and 0 back to +1 and
        // -1.
        setBit(infoWords[t], receivedInfo[i][t] > 0);
      }
    }
    for (int v = 0; v < nr; ++v) {
      std::uint64_t* checkWords = words + 2 * infoValues_ + static_cast<std::size_t>(v) * length;
      for (int t = 0; t < length; ++t)
        setBit(checkWords[t], receivedCheck[v][t] > 0);
    }
  } else {
    const auto index = static_cast<std::size_t>(block);
    std::uint64_t* bits = sentBits_.data() + index * sentWords_;
    std::int8_t* values = values_.data() + index * (infoValues_ + checkValues_);
    std::size_t k = 0;
    for (int i = 0; i < nk; ++i) {
      for (int t = 0; t < length; ++t, ++k) {
        // Sent bits are packed continuously across branches, bit k = i·L + t of the block.
        bits[k / 64] |= static_cast<std::uint64_t>(sent[i][t] != 0) << (k % 64);
        assert(receivedInfo[i][t] >= -15 && receivedInfo[i][t] <= 15);
        *values++ = static_cast<std::int8_t>(receivedInfo[i][t]);
      }
    }
    for (int v = 0; v < nr; ++v) {
      for (int t = 0; t < length; ++t)
        *values++ = static_cast<std::int8_t>(receivedCheck[v][t]);
    }
  }
  channelErrors_[static_cast<std::size_t>(block)] = channelErrors;
  ++blocks_;
  // The stored end no longer marks where the held blocks continue once another block is appended.
  end_.reset();
}

void ChannelOutputCache::batchSent(std::int64_t firstBlock, const SlicedBlocks& sent,
                                   const SlicedBlocks& received,
                                   std::span<const BlockCounts> blocks) {
  const auto count = static_cast<int>(blocks.size());
  if (!key_.hardLanes || count < 1 || count > kLanes || !takes(firstBlock, count)) return;
  // Lanes 0..count-1 of the batch become lanes s.. of the group of firstBlock and, past lane 63,
  // the first lanes of the next group.
  const int shift = static_cast<int>(firstBlock % kLanes);
  // A full batch gets an all-ones mask instead of shifting 1 by 64, which C++ leaves undefined.
  const std::uint64_t mask = count >= kLanes ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  const bool spills = shift + count > kLanes;
  std::uint64_t* low = group(firstBlock);
  std::uint64_t* high = spills ? low + groupWords() : nullptr;
  const auto store = [&](std::size_t at, std::uint64_t word) {
    word &= mask;
    low[at] |= word << shift;
    // spills is false whenever shift is 0, so the right shift by kLanes - shift never reaches 64.
    if (spills) high[at] |= word >> (kLanes - shift);
  };
  for (std::size_t w = 0; w < infoValues_; ++w) {
    store(w, sent.info[w]);
    store(infoValues_ + w, received.info[w]);
  }
  for (std::size_t w = 0; w < checkValues_; ++w)
    store(2 * infoValues_ + w, received.check[w]);
  for (int k = 0; k < count; ++k)
    channelErrors_[static_cast<std::size_t>(firstBlock + k)] = blocks[k].channelErrors;
  blocks_ += count;
  end_.reset();
}

void ChannelOutputCache::loadLanes(std::int64_t first, int count, SlicedBlocks& sent,
                                   SlicedBlocks& received) const {
  assert(key_.hardLanes && count >= 1 && count <= kLanes && first + count <= blocks_);
  // Reverses batchSent's placement, so a range that straddles two groups comes back as contiguous
  // lanes 0..count-1.
  const int shift = static_cast<int>(first % kLanes);
  const std::uint64_t mask = count >= kLanes ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  const std::uint64_t* low = group(first);
  const std::uint64_t* high = shift + count > kLanes ? low + groupWords() : nullptr;
  const auto load = [&](std::size_t at) {
    std::uint64_t word = low[at] >> shift;
    if (high != nullptr) word |= high[at] << (kLanes - shift);
    return word & mask;
  };
  for (std::size_t w = 0; w < infoValues_; ++w) {
    sent.info[w] = load(w);
    received.info[w] = load(infoValues_ + w);
  }
  for (std::size_t w = 0; w < checkValues_; ++w)
    received.check[w] = load(2 * infoValues_ + w);
}

void ChannelOutputCache::loadBlock(std::int64_t block, MutableBitBranches sent,
                                   std::span<std::vector<std::int32_t>> receivedInfo,
                                   std::span<std::vector<std::int32_t>> receivedCheck) const {
  assert(block >= 0 && block < blocks_);
  const int nk = key_.nk;
  const int nr = key_.nr;
  const int length = key_.length;
  if (key_.hardLanes) {
    const std::uint64_t* words = group(block);
    const int lane = static_cast<int>(block % kLanes);
    const auto bit = [lane](std::uint64_t word) { return static_cast<int>((word >> lane) & 1u); };
    for (int i = 0; i < nk; ++i) {
      const std::uint64_t* sentWords = words + static_cast<std::size_t>(i) * length;
      const std::uint64_t* infoWords = sentWords + infoValues_;
      for (int t = 0; t < length; ++t) {
        sent[i][t] = static_cast<std::uint8_t>(bit(sentWords[t]));
        // 2·bit − 1 turns the stored sign bit back into −1 or +1.
        receivedInfo[i][t] = 2 * bit(infoWords[t]) - 1;
      }
    }
    for (int v = 0; v < nr; ++v) {
      const std::uint64_t* checkWords =
          words + 2 * infoValues_ + static_cast<std::size_t>(v) * length;
      for (int t = 0; t < length; ++t)
        receivedCheck[v][t] = 2 * bit(checkWords[t]) - 1;
    }
    return;
  }
  const auto index = static_cast<std::size_t>(block);
  const std::uint64_t* bits = sentBits_.data() + index * sentWords_;
  const std::int8_t* values = values_.data() + index * (infoValues_ + checkValues_);
  std::size_t k = 0;
  for (int i = 0; i < nk; ++i) {
    for (int t = 0; t < length; ++t, ++k) {
      sent[i][t] = static_cast<std::uint8_t>((bits[k / 64] >> (k % 64)) & 1u);
      // The signed byte is widened back to the int32 value it was stored from.
      receivedInfo[i][t] = *values++;
    }
  }
  for (int v = 0; v < nr; ++v) {
    for (int t = 0; t < length; ++t)
      receivedCheck[v][t] = *values++;
  }
}

}  // namespace tsim
