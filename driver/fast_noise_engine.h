#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "channel/bpsk_soft_noise.h"
#include "channel/channel.h"
#include "channel/hard_noise.h"
#include "channel/soft_noise.h"
#include "codec/incremental_decoder.h"
#include "codec/multi_threshold_codec.h"
#include "driver/straightforward_engine.h"

namespace tsim {

// The engine for a channel that offers a fast noise source (hard decisions on QAM and PSK, soft
// values on two-point QAM, soft values on the larger QAM constellations and on PSK) and a codec
// whose settings the batched and soft engines do not take (for hard decisions and two-point soft
// values: inner codes, several segments, or more terms than the bit-sliced counters hold; for the
// symbol soft values: every codec): block after block as the straightforward engine, the received
// values from the fast noise source, the decoding by IncrementalDecoder where it supports the codec
// (every valid codec's schedule) and by the codec itself otherwise. The noise sources and the
// decoders give exactly the straightforward results, so every block gets the same received values,
// decisions and statistics; the noise, which costs most of a block on the straightforward path, is
// what this engine saves.
class FastNoiseEngine : public StraightforwardEngine {
 public:
  // `noise` is the channel's fast noise, started at the channel's current generator state. The
  // channel only serves the straightforward engine's bookkeeping; nothing is sent through it.
  FastNoiseEngine(MultiThresholdCodec& codec, Channel& channel, std::unique_ptr<HardNoise> noise,
                  std::uint32_t informationSeed);
  FastNoiseEngine(MultiThresholdCodec& codec, Channel& channel, std::unique_ptr<SoftNoise> noise,
                  std::uint32_t informationSeed);

  void seek(const BlockPosition& position) override;
  // The noise state is computed by a jump (for splitting and tests, not for every block).
  BlockPosition position() const override;
  // Whether blocks are decoded by IncrementalDecoder rather than by the codec.
  bool decodesIncrementally() const { return incremental_ != nullptr; }

 protected:
  // The codec's rule on whole runs of positions (the drawn bits are 0 or 1).
  void encodeBlock(const Branches& sent, Branches& check) override;
  void sendBlock(const Branches& sent, const Branches& check, SoftValues& receivedInfo,
                 SoftValues& receivedCheck) override;
  void decodeBlock(const Branches& sent, const SoftValues& receivedInfo,
                   const SoftValues& receivedCheck, Branches& decoded,
                   DecoderStatistics& statistics) override;

 private:
  FastNoiseEngine(MultiThresholdCodec& codec, Channel& channel, std::uint32_t informationSeed);
  void sendHard(const std::vector<std::uint8_t>& bits, std::vector<std::int32_t>& received);

  const MultiThresholdCodec& codec_;
  std::unique_ptr<HardNoise> hard_;  // one of the two is set
  std::unique_ptr<SoftNoise> soft_;
  std::unique_ptr<IncrementalDecoder> incremental_;  // when it supports the codec
  std::vector<std::uint64_t> words_;  // hard decisions of one branch, in bit 0 of each word
};

}  // namespace tsim
