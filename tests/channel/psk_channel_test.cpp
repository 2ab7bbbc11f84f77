/*
 * Checks the phase-shift-keyed channel: the label at each angle of its unit circle and the one-bit
 * step between circle neighbours, the noise sigma derived from Es/N0, the quantiser that turns g
 * into an odd soft value, per-bit soft values near and far from the points, the analytic symbol
 * error probability against closed forms, and the printed block. Every channel comes from makePsk,
 * which sets bits per symbol and Es/N0 and then calls configure(0) before any point or noise
 * figure is read.
 */
#include "channel/psk_channel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "channel/error_probability.h"
#include "platform/text_out.h"
#include "platform/windows1251.h"

namespace tsim {
namespace {

// A failed setter or configure is only reported through EXPECT_TRUE; the channel is still
// returned, so the test runs on and may fail again further down.
std::unique_ptr<PskChannel> makePsk(int bps, float esN0) {
  auto channel = std::make_unique<PskChannel>();
  EXPECT_TRUE(channel->setBitsPerSymbol(bps));
  channel->setEsN0(esN0);
  EXPECT_TRUE(channel->configure(0));
  return channel;
}

TEST(PskChannelTest, FreshChannelSelectsHardDecisions) {
  PskChannel channel;
  EXPECT_EQ(channel.softDecisions(), 0);
}

TEST(PskChannelTest, LabelsByAngle) {
  struct Case {
    int bps;
    std::vector<int> labelsByAngle;  // the label at angle 2 pi k / M, k = 0, 1, ...
  };
  // Each list is k ^ (k >> 1) for k = 0 .. M-1: for M = 8, k = 5 gives 5 ^ 2 = 7, the sixth entry.
  const Case cases[] = {{1, {0, 1}}, {2, {0, 1, 3, 2}}, {3, {0, 1, 3, 2, 6, 7, 5, 4}}};
  for (const Case& c : cases) {
    const auto channel = makePsk(c.bps, 0.0f);
    const int m = 1 << c.bps;
    for (int k = 0; k < m; ++k) {
      const double angle = 2.0 * std::numbers::pi * k / m;
      const ConstellationPoint p = channel->point(c.labelsByAngle[static_cast<std::size_t>(k)]);
      EXPECT_NEAR(p.x, std::cos(angle), 1e-7) << "M " << m << " k " << k;
      EXPECT_NEAR(p.y, std::sin(angle), 1e-7) << "M " << m << " k " << k;
    }
  }
  // Two points: bit 1 at x = -1 with the small non-zero sine of the computed angle kept.
  const auto two = makePsk(1, 0.0f);
  EXPECT_EQ(two->point(0).x, 1.0f);
  EXPECT_EQ(two->point(0).y, 0.0f);
  EXPECT_EQ(two->point(1).x, -1.0f);
  EXPECT_NE(two->point(1).y, 0.0f);
  EXPECT_NEAR(two->point(1).y, 1.2246e-16, 0.0001e-16);
}

TEST(PskChannelTest, NeighboursDifferInOneBit) {
  for (int bps = 2; bps <= 8; ++bps) {
    const auto channel = makePsk(bps, 0.0f);
    const int m = 1 << bps;
    // Walk the circle by angle, finding each label from its point.
    std::vector<int> byAngle(static_cast<std::size_t>(m), -1);
    for (int label = 0; label < m; ++label) {
      const ConstellationPoint p = channel->point(label);
      // atan2 returns (-pi, pi], so negative angles are moved into [0, 2 pi), while the -1e-6
      // margin leaves a point at angle 0 with a tiny negative rounding where it is; for M = 4 the
      // point at -pi/2 becomes 3 pi/2 and k = 3.
      double angle = std::atan2(p.y, p.x);
      if (angle < -1e-6) angle += 2.0 * std::numbers::pi;
      const long k = std::lround(angle * m / (2.0 * std::numbers::pi)) % m;
      byAngle[static_cast<std::size_t>(k)] = label;
    }
    for (int k = 0; k < m; ++k) {
      const int a = byAngle[static_cast<std::size_t>(k)];
      const int b = byAngle[static_cast<std::size_t>((k + 1) % m)];
      ASSERT_GE(a, 0) << "M " << m << " k " << k;
      // The pair (k, (k + 1) mod M) includes the wrap from the last slot back to slot 0, so the
      // whole ring must step one bit at a time.
      EXPECT_EQ(std::popcount(static_cast<unsigned>(a ^ b)), 1) << "M " << m << " k " << k;
    }
  }
}

TEST(PskChannelTest, NoiseForUnitSymbolEnergy) {
  // E is M up to rounding, so sigma = sqrt(1 / (2 Es/N0)).
  EXPECT_FLOAT_EQ(makePsk(2, 0.0f)->sigma(), std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(makePsk(2, 0.0f)->twoOverVariance(), 4.0f);
  EXPECT_FLOAT_EQ(makePsk(5, 10.0f)->sigma(), std::sqrt(0.05f));
  EXPECT_FLOAT_EQ(makePsk(8, -3.0f)->sigma(),
                  static_cast<float>(std::sqrt(0.5 / std::pow(10.0, -0.3))));
}

TEST(PskChannelTest, SoftQuantiser) {
  const long double inf = std::numeric_limits<long double>::infinity();
  struct Case {
    long double g;
    std::int32_t expected;
  };
  // The cases fix the rule: magnitude 2 floor(|g|) + 1 capped at 15, positive only for g > 0;
  // 1.999 gives 3, 6.99 gives 13, 7 reaches 15, and zero and NaN both give -1.
  const Case cases[] = {
      {1.0L, 3},     {0.0L, -1},   {-0.5L, -1},   {-1.0L, -3}, {0.5L, 1},
      {1.999L, 3},   {6.99L, 13},  {7.0L, 15},    {1e30L, 15}, {inf, 15},
      {-6.99L, -13}, {-7.0L, -15}, {-1e30L, -15}, {-inf, -15}, {std::nanl(""), -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pskSoftValue(c.g), c.expected) << "g " << c.g;
}

TEST(PskChannelTest, TwoPointSoftValues) {
  // At 0 dB sigma^2 = 0.5, so g = (D0 - D1) = -4 rx for a point on the axis.
  const auto channel = makePsk(1, 0.0f);
  struct Case {
    float rx;
    std::int32_t expected;
  };
  // With g = -4 rx, rx = -0.3 gives g = 1.2 and 2 floor(1.2) + 1 = 3; rx = 0.1 gives -0.4 and -1;
  // rx = +-2 gives +-8, capped at +-15. A positive value leans to bit 1, the point at x = -1.
  const Case cases[] = {{-0.3f, 3}, {-0.1f, 1}, {0.1f, -1}, {0.3f, -3}, {-2.0f, 15}, {2.0f, -15}};
  for (const Case& c : cases) {
    std::int32_t value = 0;
    channel->softValues(c.rx, 0.0f, std::span<std::int32_t>(&value, 1));
    EXPECT_EQ(value, c.expected) << "rx " << c.rx;
  }
}

TEST(PskChannelTest, FarPointsLeaveTheMinimaAtTenThousand) {
  // At -20 dB sigma^2 = 50, so g = (D0 - D1) / 100.
  const auto channel = makePsk(1, -20.0f);
  std::int32_t value = 0;
  // Both points farther than 100: D0 = D1 = 10000, g = 0.
  channel->softValues(200.0f, 0.0f, std::span<std::int32_t>(&value, 1));
  EXPECT_EQ(value, -1);
  channel->softValues(-200.0f, 0.0f, std::span<std::int32_t>(&value, 1));
  EXPECT_EQ(value, -1);
  // D0 = 99.5^2 = 9900.25 while D1 stays 10000 (not 101.5^2): g = -0.9975, not -4.02.
  channel->softValues(100.5f, 0.0f, std::span<std::int32_t>(&value, 1));
  EXPECT_EQ(value, -1);
}

TEST(PskChannelTest, SoftValuesNearAPointCarryItsLabelBitsMostSignificantFirst) {
  for (int bps = 1; bps <= 8; ++bps) {
    const auto channel = makePsk(bps, 40.0f);
    const int m = 1 << bps;
    for (int label = 0; label < m; ++label) {
      // A little off the point, towards the centre: still nearest to it.
      const ConstellationPoint p = channel->point(label);
      std::vector<std::int32_t> values(static_cast<std::size_t>(bps));
      channel->softValues(p.x * 0.97f, p.y * 0.97f, values);
      for (int k = 0; k < bps; ++k) {
        // Value k carries label bit bps - 1 - k, so value 0 holds the most significant bit, and a
        // positive value stands for a one.
        const bool one = ((label >> (bps - 1 - k)) & 1) != 0;
        EXPECT_EQ(values[static_cast<std::size_t>(k)] > 0, one)
            << "M " << m << " label " << label << " value " << k;
      }
    }
  }
}

TEST(PskChannelTest, SymbolErrorProbability) {
  const auto exactTail = [](double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); };
  for (float esN0 : {-5.0f, 0.0f, 3.0f, 8.0f, 12.0f}) {
    // Every channel is configured at 0 dB while the method receives esN0 itself, so only the
    // argument sets the ratio; 3 dB gives g = 10^0.3, about 2.
    const double g = std::pow(10.0, esN0 * 0.1);
    // Two points: Q(sqrt(2 Es/N0)).
    EXPECT_NEAR(static_cast<double>(makePsk(1, 0.0f)->symbolErrorProbability(esN0)),
                exactTail(std::sqrt(2.0 * g)), 1e-8)
        << "EsN0 " << esN0;
    // Four points: 2 Q(sqrt(Es/N0)) - Q(sqrt(Es/N0))^2, by the method's own tail as well.
    const double q = static_cast<double>(gaussianTail(std::sqrt(g)));
    EXPECT_NEAR(static_cast<double>(makePsk(2, 0.0f)->symbolErrorProbability(esN0)),
                2.0 * q - q * q, 1e-7)
        << "EsN0 " << esN0;
    // Eight points: erfc(sqrt(Es/N0) sin(pi / 8)).
    EXPECT_NEAR(static_cast<double>(makePsk(3, 0.0f)->symbolErrorProbability(esN0)),
                std::erfc(std::sqrt(g) * std::sin(std::numbers::pi / 8)), 1e-7)
        << "EsN0 " << esN0;
  }
}

TEST(PskChannelTest, PrintAddsTheModulationAndTheAnalyticErrorProbability) {
  const auto channel = makePsk(3, 10.0f);
  StringTextOut out;
  channel->print(out);
  // erfc(sqrt(10) sin(pi / 8)) = 0.0870 per symbol, three bits per symbol.
  const std::string expected =
      "\nChannel parameters:\n" + toWindows1251("Ratio signal/noise: EsN0= 10.00 дБ\n") +
      toWindows1251("Канал с аддитивным белым гауссовским шумом и 8-ичной фазовой модуляцией\n") +
      toWindows1251("Аналитическая оценка вероятности ошибки: P0=2.90e-02\n");
  // EsN0 is right-aligned in six characters (" 10.00"); P0 is the symbol probability 0.0870 spread
  // over the three bits, 2.90e-02. The Windows-1251 lines give the dB unit, the
  // white-Gaussian-noise channel with 8-ary phase modulation, and the analytic error estimate.
  EXPECT_EQ(out.text(), expected);
}

}  // namespace
}  // namespace tsim
