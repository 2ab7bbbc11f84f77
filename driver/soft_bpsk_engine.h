#pragma once

#include <cstdint>
#include <memory>

#include "channel/bpsk_soft_noise.h"
#include "channel/channel.h"
#include "codec/multi_threshold_codec.h"
#include "driver/incremental_engine.h"

namespace tsim {

// The engine for a channel that offers its fast soft-value noise (two points with soft values)
// and a codec the incremental decoder supports: block after block as the straightforward engine,
// with the noise and soft values from BpskSoftNoise and the decoding by IncrementalDecoder. Both
// give exactly the straightforward results, so every block gets the same bits, soft values,
// decisions and statistics.
class SoftBpskEngine : public IncrementalEngine {
 public:
  // `noise` is the channel's fast soft noise, started at the channel's current generator state.
  // The channel only serves the straightforward engine's bookkeeping; nothing is sent through it.
  SoftBpskEngine(MultiThresholdCodec& codec, Channel& channel, std::unique_ptr<BpskSoftNoise> noise,
                 std::uint32_t informationSeed);

  void seek(const BlockPosition& position) override;
  // The noise state is computed by a jump (for splitting and tests, not for every block).
  BlockPosition position() const override;

 protected:
  void sendBlock(const Branches& sent, const Branches& check, SoftValues& receivedInfo,
                 SoftValues& receivedCheck) override;

 private:
  std::unique_ptr<BpskSoftNoise> noise_;
};

}  // namespace tsim
