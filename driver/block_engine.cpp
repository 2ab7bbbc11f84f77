#include "driver/block_engine.h"

#include "codec/bit_sliced_decoder.h"
#include "codec/incremental_decoder.h"
#include "driver/batched_engine.h"
#include "driver/soft_bpsk_engine.h"
#include "driver/straightforward_engine.h"

namespace tsim {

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
  }
  return std::make_unique<StraightforwardEngine>(codec, channel, informationSeed);
}

}  // namespace tsim
