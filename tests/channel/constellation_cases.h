#pragma once

// The constellations of the fast symbol paths as test cases: every QAM size from 4 to 64 points
// and every PSK size from 2 to 256, with a channel configured for one of them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "channel/psk_channel.h"
#include "channel/qam_channel.h"

namespace tsim {

enum class Family { qam, psk };

struct ConstellationCase {
  Family family;
  int bps;
};

inline std::string caseName(const ConstellationCase& c) {
  return std::string(c.family == Family::qam ? "Qam" : "Psk") + std::to_string(1 << c.bps);
}

inline constexpr ConstellationCase kConstellations[] = {
    {Family::qam, 2}, {Family::qam, 3}, {Family::qam, 4}, {Family::qam, 5}, {Family::qam, 6},
    {Family::psk, 1}, {Family::psk, 2}, {Family::psk, 3}, {Family::psk, 4}, {Family::psk, 5},
    {Family::psk, 6}, {Family::psk, 7}, {Family::psk, 8}};

// A channel of the case's constellation with soft values or hard decisions, seeded, at Es/N0
// `esN0` dB.
inline std::unique_ptr<Channel> makeConstellationChannel(const ConstellationCase& c, float esN0,
                                                         std::int32_t seed, bool soft) {
  std::unique_ptr<Channel> channel;
  if (c.family == Family::qam) {
    channel = std::make_unique<QamChannel>();
  } else {
    channel = std::make_unique<PskChannel>();
  }
  channel->setSoftDecisions(soft ? 1 : 0);
  channel->setSeed(seed);
  channel->setEsN0(esN0);
  EXPECT_TRUE(channel->setBitsPerSymbol(c.bps));
  return channel;
}

// Single-precision values by their order: consecutive orders are neighbouring floats (for
// placing received values a few rounding steps from a boundary).
inline float floatFromOrder(std::int32_t order) {
  float value;
  std::memcpy(&value, &order, sizeof value);
  return value;
}

inline std::int32_t orderOf(float value) {
  std::int32_t order;
  std::memcpy(&order, &value, sizeof order);
  return order;
}

}  // namespace tsim
