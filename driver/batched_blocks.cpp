/*
 * Simulates a point's blocks 64 at a time in bit-sliced form: each 64-bit word holds one position
 * of up to 64 blocks, one block per bit (lane). BatchWorkspace holds the sliced sent, received and
 * decoded blocks, the bit-sliced decoder and the hard-decision noise. run repeats draw, encode,
 * transmit and decode on a batch, then counts lanes only up to the one that ends the point.
 * timeParts times transmission and decoding separately on a single fixed batch.
 */
#include "driver/batched_blocks.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <vector>

#include "channel/bpsk_hard_noise.h"
#include "channel/qam_channel.h"
#include "codec/bit_sliced_decoder.h"

namespace tsim {
namespace {

constexpr int kLanes = SlicedBlocks::kLanes;

std::uint64_t firstLanes(int count) {
  // Mask of lanes 0..count - 1, e.g. 3 gives 0b111; the full-width case avoids a shift by 64, and
  // 0 gives an empty mask.
  return count >= kLanes ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// Everything a point's batches work on, taken once per point.
class BatchWorkspace {
 public:
  BatchWorkspace(MultiThresholdCodec& codec, Channel& channel)
      : codec_(codec),
        decoder_(codec),
        sent_(decoder_.makeBlocks()),
        received_(decoder_.makeBlocks()),
        decoded_(decoder_.makeBlocks()),
        laneBits_(static_cast<std::size_t>(codec.blockLength())),
        batchStatistics_(codec.statistics()) {
    const BranchCounts branches = codec.branchCounts();
    nk_ = branches.nk;
    nr_ = branches.nr;
    length_ = codec.blockLength();
    noise_.reset(channel.generator(), channel.sigma());
  }

  int nk() const { return nk_; }
  int length() const { return length_; }

  // Draws the information bits of `lanes` blocks, block after block and branch after branch.
  void drawInformation(RunRandom& random, int lanes) {
    // Cleared first because lanes are ORed in, and lanes beyond `lanes` must stay 0.
    std::fill(sent_.info.begin(), sent_.info.end(), 0);
    for (int lane = 0; lane < lanes; ++lane) {
      // A draw of 16384 or more (its bit 14, the draws being below 32768) gives a 1.
      for (std::uint64_t& word : sent_.info) {
        word |= static_cast<std::uint64_t>(random.next() >> 14) << lane;
      }
    }
  }

  // Check words of every lane at once, by the encoding rule on whole words.
  void encode() {
    for (int v = 0; v < nr_; ++v) {
      std::uint64_t* check = sent_.check.data() + static_cast<std::size_t>(v) * length_;
      std::fill(check, check + length_, 0);
      for (int i = 0; i < nk_; ++i) {
        const std::uint64_t* info = sent_.info.data() + static_cast<std::size_t>(i) * length_;
        for (const int tap : codec_.taps(i, v)) {
          for (int t = 0; t < length_; ++t) {
            int p = t + tap;
            // One subtraction suffices because every tap is below L; the XOR works on all 64 lanes
            // at once.
            if (p >= length_) p -= length_;
            check[t] ^= info[p];
          }
        }
      }
    }
  }

  // Sends every branch of every lane through the noise, block after block in branch order.
  void transmit(int lanes) {
    // Lanes form the outer loop, so noise is drawn block after block in the same order the
    // information was drawn.
    for (int lane = 0; lane < lanes; ++lane) {
      for (int i = 0; i < nk_; ++i)
        sendBranch(sent_.info, received_.info, i, lane);
      for (int v = 0; v < nr_; ++v)
        sendBranch(sent_.check, received_.check, v, lane);
    }
  }

  // Decodes the batch; the statistics of the lanes in `mask` are added to `statistics`.
  void decode(std::uint64_t mask, DecoderStatistics& statistics) {
    decoder_.decode(sent_, received_, decoded_, mask, statistics);
  }

  DecoderStatistics& clearedBatchStatistics() {
    // Zeroes the counts while keeping the vector sizes copied from the codec's statistics, so each
    // batch starts from zero.
    for (auto* counts :
         {&batchStatistics_.errorCounts, &batchStatistics_.flipCounts,
          &batchStatistics_.goodFlipCounts, &batchStatistics_.cascadeFlipCounts,
          &batchStatistics_.cascadeGoodFlipCounts, &batchStatistics_.syndromeCounts}) {
      std::fill(counts->begin(), counts->end(), 0);
    }
    batchStatistics_.decodedBitCount = 0;
    return batchStatistics_;
  }

  void addBatchStatistics() {
    DecoderStatistics& total = codec_.statistics();
    const auto add = [](std::vector<Count>& to, const std::vector<Count>& from) {
      for (std::size_t k = 0; k < to.size() && k < from.size(); ++k)
        to[k] += from[k];
    };
    add(total.errorCounts, batchStatistics_.errorCounts);
    add(total.flipCounts, batchStatistics_.flipCounts);
    add(total.goodFlipCounts, batchStatistics_.goodFlipCounts);
    add(total.cascadeFlipCounts, batchStatistics_.cascadeFlipCounts);
    add(total.cascadeGoodFlipCounts, batchStatistics_.cascadeGoodFlipCounts);
    add(total.syndromeCounts, batchStatistics_.syndromeCounts);
    total.decodedBitCount += batchStatistics_.decodedBitCount;
  }

  // Lanes whose decoded information differs from the sent one somewhere.
  std::uint64_t erroneousLanes() const {
    std::uint64_t lanes = 0;
    // A lane's bit is set if any information position differs; lanes beyond the batch are masked
    // off by the caller.
    for (std::size_t k = 0; k < sent_.info.size(); ++k)
      lanes |= sent_.info[k] ^ decoded_.info[k];
    return lanes;
  }

  std::int64_t decoderErrors(std::uint64_t mask) const {
    return differences(sent_.info, decoded_.info, mask);
  }
  std::int64_t channelErrors(std::uint64_t mask) const {
    return differences(sent_.info, received_.info, mask) +
           differences(sent_.check, received_.check, mask);
  }
  std::int64_t laneDecoderErrors(int lane) const { return decoderErrors(std::uint64_t{1} << lane); }

 private:
  void sendBranch(const std::vector<std::uint64_t>& sent, std::vector<std::uint64_t>& received,
                  int branch, int lane) {
    const std::size_t offset = static_cast<std::size_t>(branch) * length_;
    for (int t = 0; t < length_; ++t) {
      // Picks the lane's bit at each position into a byte per position for the noise, which
      // receives the branch's slice of received words and the lane index.
      laneBits_[t] = static_cast<std::uint8_t>((sent[offset + t] >> lane) & 1u);
    }
    noise_.transmit(laneBits_, std::span<std::uint64_t>(received).subspan(offset, length_),
                    static_cast<unsigned>(lane));
  }

  static std::int64_t differences(const std::vector<std::uint64_t>& a,
                                  const std::vector<std::uint64_t>& b, std::uint64_t mask) {
    std::int64_t count = 0;
    for (std::size_t k = 0; k < a.size(); ++k)
      count += std::popcount((a[k] ^ b[k]) & mask);
    return count;
  }

  MultiThresholdCodec& codec_;
  BitSlicedDecoder decoder_;
  SlicedBlocks sent_;
  SlicedBlocks received_;
  SlicedBlocks decoded_;
  std::vector<std::uint8_t> laneBits_;
  DecoderStatistics batchStatistics_;
  BpskHardNoise noise_;
  int nk_ = 0;
  int nr_ = 0;
  int length_ = 0;
};

}  // namespace

bool BatchedBlocks::applies(const Channel& channel, const MultiThresholdCodec& codec) {
  // Only a two-point QAM channel with hard decisions and a codec the bit-sliced decoder supports
  // take this path.
  const auto* qam = dynamic_cast<const QamChannel*>(&channel);
  return qam != nullptr && qam->constellationSize() == 2 && qam->softDecisions() == 0 &&
         BitSlicedDecoder::supports(codec);
}

void BatchedBlocks::run(RunContext& context, TextOut& report, MultiThresholdCodec& codec,
                        Channel& channel, PointCounts& counts, PointWatch& watch) {
  const RunParameters& p = context.parameters;
  BatchWorkspace work(codec, channel);
  const std::int64_t informationPerBlock = static_cast<std::int64_t>(work.nk()) * work.length();
  const BranchCounts branches = codec.branchCounts();
  const std::int64_t channelPerBlock =
      static_cast<std::int64_t>(branches.nk + branches.nr) * work.length();

  while (counts.errorBlocks < p.minBlockErr && counts.transmittedBits < p.volume &&
         !watch.reason()) {
    // As many blocks as fit before the bit volume is reached and before the next progress line.
    const std::int64_t toVolume =
        (p.volume - counts.transmittedBits + informationPerBlock - 1) / informationPerBlock;
    std::int64_t lanes = std::min<std::int64_t>(kLanes, toVolume);
    if (p.printProgress) {
      lanes =
          std::min<std::int64_t>(lanes, p.printblocks - counts.transmittedBlocks % p.printblocks);
    }
    const int n = static_cast<int>(lanes);
    work.drawInformation(context.random, n);
    work.encode();
    work.transmit(n);
    // Statistics of the whole batch go to a scratch copy first, since it is not yet known how many
    // lanes will count.
    work.decode(firstLanes(n), work.clearedBatchStatistics());

    // The block that reaches minBlockErr, or that the watch ends the point with, ends the point;
    // later lanes do not count.
    const std::uint64_t erroneous = work.erroneousLanes() & firstLanes(n);
    int last = n - 1;
    std::int64_t errorBlocks = counts.errorBlocks;
    for (int lane = 0; lane < n; ++lane) {
      const bool laneErroneous = (erroneous >> lane) & 1u;
      if (laneErroneous) ++errorBlocks;
      // The watch sees every counted lane in order, with that lane's decoder errors when it is
      // erroneous.
      const bool watchEnds = watch.afterBlock(laneErroneous ? work.laneDecoderErrors(lane) : 0);
      if (errorBlocks >= p.minBlockErr || watchEnds) {
        last = lane;
        break;
      }
    }
    const std::uint64_t counted = firstLanes(last + 1);
    if (last == n - 1) {
      work.addBatchStatistics();
    } else {
      // When the point ends inside the batch, the same received words are decoded again with only
      // lanes 0..last in the mask, straight into the codec's totals; the scratch batch statistics
      // are dropped.
      work.decode(counted, codec.statistics());
    }

    for (int lane = 0; lane <= last; ++lane) {
      counts.channelBits += channelPerBlock;
      counts.transmittedBits += informationPerBlock;
      const bool blockHasErrors = (erroneous >> lane) & 1u;
      if (blockHasErrors) {
        ++counts.errorBlocks;
        // Decoder errors are added lane by lane here so each error-block line shows the running
        // total; otherwise they are added once below.
        if (p.printErrorBlocks) {
          counts.decoderErrors += work.laneDecoderErrors(lane);
          writeErrorBlockLine(context.console, counts);
        }
      }
      ++counts.transmittedBlocks;
    }
    if (!p.printErrorBlocks) counts.decoderErrors += work.decoderErrors(counted);
    counts.channelErrors += work.channelErrors(counted);

    const std::int64_t blockIndex = counts.transmittedBlocks - 1;
    // No progress line when the point ended early in the batch, because the batch then stops short
    // of the boundary it was sized to.
    if (p.printProgress && last == n - 1 && (blockIndex + 1) % p.printblocks == 0) {
      writeProgressLines(context.console, report, codec, blockIndex, counts);
    }
  }
}

PartTimes BatchedBlocks::timeParts(RunContext& context, MultiThresholdCodec& codec,
                                   Channel& channel, std::int64_t blocks) {
  using Clock = std::chrono::steady_clock;
  BatchWorkspace work(codec, channel);
  // A single full batch is drawn and encoded; every timed round reuses it.
  work.drawInformation(context.random, kLanes);
  work.encode();
  PartTimes times;
  auto start = Clock::now();
  for (std::int64_t done = 0; done < blocks; done += kLanes) {
    work.transmit(static_cast<int>(std::min<std::int64_t>(kLanes, blocks - done)));
  }
  times.transmission = std::chrono::duration<double>(Clock::now() - start).count();
  start = Clock::now();
  for (std::int64_t done = 0; done < blocks; done += kLanes) {
    // Decoding works on the received words of the last transmission, and the scratch statistics
    // are cleared each round and never added to the codec's totals.
    work.decode(firstLanes(static_cast<int>(std::min<std::int64_t>(kLanes, blocks - done))),
                work.clearedBatchStatistics());
  }
  times.decoding = std::chrono::duration<double>(Clock::now() - start).count();
  return times;
}

}  // namespace tsim
