/*
 * Builds on the straightforward engine and replaces three of its per-block steps. Encoding adds
 * each information branch's polynomial over whole runs of positions. Sending takes received values
 * from a hard or soft fast noise source instead of the channel. Decoding goes through
 * IncrementalDecoder when it supports the codec. seek() and position() keep the noise generator
 * state in step with the rest of the block position.
 */
#include "driver/fast_noise_engine.h"

#include <algorithm>
#include <utility>

#include "codec/encoding_rule.h"

namespace tsim {

FastNoiseEngine::FastNoiseEngine(MultiThresholdCodec& codec, Channel& channel,
                                 std::uint32_t informationSeed)
    : StraightforwardEngine(codec, channel, informationSeed),
      codec_(codec),
      words_(static_cast<std::size_t>(codec.blockLength())) {
  // This is decided once, at construction; decodeBlock falls back to the base class when no
  // incremental decoder was made.
  if (IncrementalDecoder::supports(codec))
    incremental_ = std::make_unique<IncrementalDecoder>(codec);
}

FastNoiseEngine::FastNoiseEngine(MultiThresholdCodec& codec, Channel& channel,
                                 std::unique_ptr<HardNoise> noise, std::uint32_t informationSeed)
    : FastNoiseEngine(codec, channel, informationSeed) {
  // The delegating constructor leaves both sources empty and each public constructor sets exactly
  // one; position() relies on this, reading hard_ when it is set and soft_ otherwise.
  hard_ = std::move(noise);
}

FastNoiseEngine::FastNoiseEngine(MultiThresholdCodec& codec, Channel& channel,
                                 std::unique_ptr<SoftNoise> noise, std::uint32_t informationSeed)
    : FastNoiseEngine(codec, channel, informationSeed) {
  soft_ = std::move(noise);
}

void FastNoiseEngine::seek(const BlockPosition& position) {
  StraightforwardEngine::seek(position);
  // The noise source restarts at the position's saved generator state, so the blocks after the
  // seek draw noise from the point the position records.
  if (hard_) hard_->restart(position.noise);
  if (soft_) soft_->restart(position.noise);
}

BlockPosition FastNoiseEngine::position() const {
  BlockPosition position = StraightforwardEngine::position();
  position.noise = hard_ ? hard_->generatorState() : soft_->generatorState();
  return position;
}

void FastNoiseEngine::sendHard(const std::vector<std::uint8_t>& bits,
                               std::vector<std::int32_t>& received) {
  // One branch is one call of the channel's transmit (its last symbol padded), as on the
  // straightforward path; the decision lands in bit 0 of each word and becomes the channel's
  // hard value, +1 for a 1 and -1 for a 0.
  hard_->transmit(bits, words_, 0);
  for (std::size_t t = 0; t < bits.size(); ++t)
    received[t] = (words_[t] & 1u) != 0 ? 1 : -1;
}

void FastNoiseEngine::encodeBlock(const Branches& sent, Branches& check) {
  if (!codec_.isValid()) {
    StraightforwardEngine::encodeBlock(sent, check);
    return;
  }
  const BranchCounts shape = codec_.branchCounts();
  const int length = codec_.blockLength();
  for (int v = 0; v < shape.nr; ++v) {
    std::uint8_t* out = check[static_cast<std::size_t>(v)].data();
    // Each check branch is zeroed first because addPolynomialRuns is called once per information
    // branch into the same output, adding that branch's contribution.
    std::fill_n(out, length, 0);
    for (int i = 0; i < shape.nk; ++i)
      addPolynomialRuns(sent[static_cast<std::size_t>(i)].data(), codec_.taps(i, v), length, out);
  }
}

void FastNoiseEngine::sendBlock(const Branches& sent, const Branches& check,
                                SoftValues& receivedInfo, SoftValues& receivedCheck) {
  if (hard_) {
    for (std::size_t i = 0; i < sent.size(); ++i)
      sendHard(sent[i], receivedInfo[i]);
    for (std::size_t v = 0; v < check.size(); ++v)
      sendHard(check[v], receivedCheck[v]);
    return;
  }
  for (std::size_t i = 0; i < sent.size(); ++i)
    soft_->transmit(sent[i], receivedInfo[i]);
  for (std::size_t v = 0; v < check.size(); ++v)
    soft_->transmit(check[v], receivedCheck[v]);
}

void FastNoiseEngine::decodeBlock(const Branches& sent, const SoftValues& receivedInfo,
                                  const SoftValues& receivedCheck, Branches& decoded,
                                  DecoderStatistics& statistics) {
  if (incremental_) {
    incremental_->decode(sent, receivedInfo, receivedCheck, decoded, statistics);
    return;
  }
  StraightforwardEngine::decodeBlock(sent, receivedInfo, receivedCheck, decoded, statistics);
}

}  // namespace tsim
