#include "driver/soft_bpsk_engine.h"

#include <utility>

namespace tsim {

SoftBpskEngine::SoftBpskEngine(MultiThresholdCodec& codec, Channel& channel,
                               std::unique_ptr<BpskSoftNoise> noise, std::uint32_t informationSeed)
    : IncrementalEngine(codec, channel, informationSeed), noise_(std::move(noise)) {}

void SoftBpskEngine::seek(const BlockPosition& position) {
  StraightforwardEngine::seek(position);
  noise_->restart(position.noise);
}

BlockPosition SoftBpskEngine::position() const {
  BlockPosition position = StraightforwardEngine::position();
  position.noise = noise_->generatorState();
  return position;
}

void SoftBpskEngine::sendBlock(const Branches& sent, const Branches& check,
                               SoftValues& receivedInfo, SoftValues& receivedCheck) {
  for (std::size_t i = 0; i < sent.size(); ++i)
    noise_->transmit(sent[i], receivedInfo[i]);
  for (std::size_t v = 0; v < check.size(); ++v)
    noise_->transmit(check[v], receivedCheck[v]);
}

}  // namespace tsim
