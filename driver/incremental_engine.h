#pragma once

#include <cstdint>

#include "channel/channel.h"
#include "codec/incremental_decoder.h"
#include "codec/multi_threshold_codec.h"
#include "driver/straightforward_engine.h"

namespace tsim {

// The engine for any channel (soft values or hard decisions, any constellation) and a codec the
// incremental decoder supports: block after block as the straightforward engine, the noise and
// soft values from the channel's own transmit, the decoding by IncrementalDecoder. The decoder
// gives exactly the codec's decisions and statistics, so every block gets the same results.
class IncrementalEngine : public StraightforwardEngine {
 public:
  IncrementalEngine(MultiThresholdCodec& codec, Channel& channel, std::uint32_t informationSeed);

 protected:
  void decodeBlock(const Branches& sent, const SoftValues& receivedInfo,
                   const SoftValues& receivedCheck, Branches& decoded,
                   DecoderStatistics& statistics) override;

 private:
  IncrementalDecoder decoder_;
};

}  // namespace tsim
