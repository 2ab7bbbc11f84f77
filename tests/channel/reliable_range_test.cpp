#include "channel/reliable_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "channel/psk_channel.h"
#include "channel/qam_channel.h"

namespace tsim {
namespace {

TEST(ReliableRangeTest, QamEnergiesAreThoseOfTheBuiltConstellations) {
  for (int bps = 1; bps <= QamChannel::kMaxBitsPerSymbol; ++bps) {
    QamChannel channel;
    ASSERT_TRUE(channel.setBitsPerSymbol(bps));
    EXPECT_DOUBLE_EQ(QamChannel::meanSymbolEnergyFor(bps),
                     static_cast<double>(channel.meanSymbolEnergy()))
        << bps;
  }
}

// Channel bit error rate of alternating bits sent at Es/N0 (dB): the fraction of values whose
// sign disagrees with the bit, and how many values were not +-15 (soft) or +-1 (hard).
struct Sent {
  double errorRate = 0.0;
  int unsaturated = 0;
};

Sent send(Channel& channel, float esN0, int count) {
  channel.setSeed(5);
  channel.setEsN0(esN0);
  channel.configure(0);
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k)
    bits[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k % 2);
  std::vector<std::int32_t> soft(bits.size());
  channel.transmit(bits, soft);
  Sent sent;
  int errors = 0;
  for (std::size_t k = 0; k < bits.size(); ++k) {
    errors += (soft[k] > 0) != (bits[k] != 0);
    sent.unsaturated += std::abs(soft[k]) != 15 && std::abs(soft[k]) != 1;
  }
  sent.errorRate = static_cast<double>(errors) / count;
  return sent;
}

// Hard decisions: down to the lower end the error rate keeps rising towards one half as noise
// grows; far below it the kept sent label makes the rate fall again.
TEST(ReliableRangeTest, HardDecisionsHoldDownToTheLowerEnd) {
  const DecibelRange range = reliableEsN0Range(true, 1, false);
  EXPECT_NEAR(range.low, -30.714, 0.001);
  EXPECT_TRUE(std::isinf(range.high));
  QamChannel channel;
  channel.setSoftDecisions(0);
  const double atEnd = send(channel, static_cast<float>(range.low), 200000).errorRate;
  EXPECT_GT(atEnd, 0.47);
  EXPECT_LT(atEnd, 0.5);
  EXPECT_LT(send(channel, static_cast<float>(range.low) - 30.0f, 200000).errorRate, 0.3);
}

// QAM soft values: up to the upper end every value is +-15 with the right sign; beyond it
// 2 / sigma^2 overflows and the values lose their sign.
TEST(ReliableRangeTest, QamSoftValuesHoldUpToTheUpperEnd) {
  const DecibelRange range = reliableEsN0Range(true, 1, true);
  EXPECT_NEAR(range.high, 379.288, 0.001);
  QamChannel channel;
  channel.setSoftDecisions(1);
  const Sent atEnd = send(channel, static_cast<float>(range.high), 10000);
  EXPECT_EQ(atEnd.errorRate, 0.0);
  EXPECT_EQ(atEnd.unsaturated, 0);
  EXPECT_GT(send(channel, static_cast<float>(range.high) + 1.0f, 10000).errorRate, 0.4);
}

TEST(ReliableRangeTest, PskSoftValuesNeedEveryPointWithinTheirStartDistance) {
  const DecibelRange range = reliableEsN0Range(false, 3, true);
  // sigma = (100 - 2) / (sqrt(2) 9.2) = 7.53.
  EXPECT_NEAR(range.low, 10.0 * std::log10(1.0 / (2.0 * 7.532 * 7.532)), 0.02);
  EXPECT_GT(range.high, 700.0);
  EXPECT_LT(reliableEsN0Range(false, 3, false).low, range.low);
}

}  // namespace
}  // namespace tsim
