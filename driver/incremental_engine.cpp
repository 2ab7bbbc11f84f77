/*
 * Adds IncrementalDecoder to the straightforward engine. The constructor gives the codec to both
 * the base engine and the decoder, and the overridden per-block decoding step passes every
 * argument to that decoder.
 */
#include "driver/incremental_engine.h"

namespace tsim {

IncrementalEngine::IncrementalEngine(MultiThresholdCodec& codec, Channel& channel,
                                     std::uint32_t informationSeed)
    : StraightforwardEngine(codec, channel, informationSeed), decoder_(codec) {}

void IncrementalEngine::decodeBlock(const Branches& sent, const SoftValues& receivedInfo,
                                    const SoftValues& receivedCheck, Branches& decoded,
                                    DecoderStatistics& statistics) {
  decoder_.decode(sent, receivedInfo, receivedCheck, decoded, statistics);
}

}  // namespace tsim
