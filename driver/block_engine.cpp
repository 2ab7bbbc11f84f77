#include "driver/block_engine.h"

#include "codec/bit_sliced_decoder.h"
#include "codec/incremental_decoder.h"
#include "driver/batched_engine.h"
#include "driver/fast_noise_engine.h"
#include "driver/incremental_engine.h"
#include "driver/soft_bpsk_engine.h"
#include "driver/straightforward_engine.h"

namespace tsim {

std::int64_t receivedDifferences(const std::vector<std::vector<std::uint8_t>>& sent,
                                 const std::vector<std::vector<std::int32_t>>& received) {
  std::int64_t errors = 0;
  for (std::size_t branch = 0; branch < sent.size(); ++branch) {
    const auto& bits = sent[branch];
    const auto& soft = received[branch];
    for (std::size_t t = 0; t < bits.size(); ++t)
      errors += static_cast<std::uint8_t>(soft[t] > 0) != bits[t];
  }
  return errors;
}

std::unique_ptr<BlockEngine> makeBlockEngine(MultiThresholdCodec& codec, Channel& channel,
                                             std::uint32_t informationSeed, bool allowFast) {
  if (allowFast && BitSlicedDecoder::supports(codec)) {
    if (std::unique_ptr<HardNoise> noise = channel.makeHardNoise()) {
      return std::make_unique<BatchedEngine>(codec, std::move(noise), informationSeed);
    }
  }
  if (allowFast && IncrementalDecoder::supports(codec)) {
    if (std::unique_ptr<BpskSoftNoise> noise = channel.makeSoftNoise()) {
      return std::make_unique<SoftBpskEngine>(codec, channel, std::move(noise), informationSeed);
    }
    // Soft values on QAM above two points and on PSK: the exact symbol soft values from the fast
    // samples, decoded in the same lanes.
    if (std::unique_ptr<SoftNoise> noise = channel.makeSymbolSoftNoise()) {
      return std::make_unique<SoftBpskEngine>(codec, channel, std::move(noise), informationSeed);
    }
  }
  // The same fast noise for hard decisions with settings the bit-sliced decoder does not take
  // (inner codes, several segments, long polynomials): decoded block by block, by the incremental
  // decoder wherever it supports the codec. (Soft values on two points with such settings went to
  // the soft engine above, whose blocks the incremental decoder takes when the lanes do not.)
  if (allowFast) {
    if (std::unique_ptr<HardNoise> noise = channel.makeHardNoise()) {
      return std::make_unique<FastNoiseEngine>(codec, channel, std::move(noise), informationSeed);
    }
    if (std::unique_ptr<BpskSoftNoise> noise = channel.makeSoftNoise()) {
      return std::make_unique<FastNoiseEngine>(codec, channel, std::move(noise), informationSeed);
    }
    // Soft values on QAM above two points and on PSK with a codec the incremental decoder does not
    // support: the exact symbol soft values from the fast samples, decoded block by block.
    if (std::unique_ptr<SoftNoise> noise = channel.makeSymbolSoftNoise()) {
      return std::make_unique<FastNoiseEngine>(codec, channel, std::move(noise), informationSeed);
    }
  }
  // Any other channel: its own transmit, the faster decoder.
  if (allowFast && IncrementalDecoder::supports(codec)) {
    return std::make_unique<IncrementalEngine>(codec, channel, informationSeed);
  }
  return std::make_unique<StraightforwardEngine>(codec, channel, informationSeed);
}

}  // namespace tsim
