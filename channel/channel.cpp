/*
 * Holds what all AWGN channels share: Es/N0 in dB turned into the noise deviation, reseeding, the
 * bit error rate from a subclass's symbol error rate, and a bisection for the Es/N0 that reaches a
 * target rate.
 */
#include "channel/channel.h"

#include <cmath>

#include "platform/windows1251.h"

namespace tsim {

long double powerRatioFromDecibels(float decibels) {
  const long double tenth = 0.1;  // the double constant, widened
  return std::pow(10.0L, static_cast<long double>(decibels) * tenth);
}

Channel::Channel() : generator_(std::make_unique<UniformGenerator>()) {}

std::unique_ptr<HardNoise> Channel::makeHardNoise() const {
  return nullptr;
}

std::unique_ptr<BpskSoftNoise> Channel::makeSoftNoise() const {
  return nullptr;
}

std::unique_ptr<SoftNoise> Channel::makeSymbolSoftNoise() const {
  return nullptr;
}

Channel::~Channel() = default;

long double Channel::snrForErrorProbability(double target) {
  float hi = 30.0f;
  float lo = -20.0f;
  do {
    const float mid = (hi + lo) * 0.5f;
    if (bitErrorProbability(mid) < target) {
      hi = mid;
    } else {
      lo = mid;
    }
  } while (hi - lo > 0.001f);
  return (static_cast<long double>(hi) + lo) * 0.5L;
}

long double Channel::bitErrorProbability(float esN0) {
  // Counts one wrong bit per wrong symbol: with two bits per symbol, a symbol error rate of 0.01
  // gives 0.005.
  return symbolErrorProbability(esN0) / static_cast<long double>(bps_);
}

void Channel::transmitBranch(std::span<const std::uint8_t> bits, std::span<std::int32_t> soft) {
  transmit(bits, soft);
}

void Channel::hook(std::int32_t) {}

void Channel::print(TextOut& stream) {
  try {
    stream.printf("\nChannel parameters:\n");
    // The format is converted to Windows-1251 before printing, so the unit is written in that code
    // page.
    stream.printf(toWindows1251("Ratio signal/noise: EsN0=%6.2f дБ\n").c_str(),
                  static_cast<double>(esN0_));
  } catch (...) {
    // A failing report stream must not end the simulation.
  }
}

bool Channel::configure(int) {
  if (!supportsBitsPerSymbol(bps_)) return false;
  generator_->seed(seed_);
  // This is the per-dimension variance N0/2 for unit symbol energy: at 0 dB the ratio is 1, the
  // variance is 0.5 and sigma is about 0.707.
  setNoiseVariance(0.5L / powerRatioFromDecibels(esN0_));
  return true;
}

bool Channel::setBitsPerSymbol(int bps) {
  if (!supportsBitsPerSymbol(bps)) return false;
  bps_ = bps;
  constellationSize_ = 1 << bps;
  return configure(0);
}

void Channel::setEsN0(float esN0) {
  esN0_ = esN0;
  setNoiseVariance(0.5L / powerRatioFromDecibels(esN0_));
}

void Channel::setNoiseVariance(long double variance) {
  const long double s = std::sqrt(variance);
  sigma_ = static_cast<float>(s);
  // With variance 0.5 this gives 4.
  twoOverVariance_ = static_cast<float>(2.0L / s / s);
}

void Channel::fillGrayIndex() {
  for (int i = 0; i < constellationSize_; ++i) {
    grayIndex_[static_cast<std::size_t>(i)] = grayCode(i);
  }
}

}  // namespace tsim
