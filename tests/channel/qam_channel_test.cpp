/*
 * Checks the quadrature-amplitude channel: where each label sits for the antipodal pair, the
 * square grids, the eight-point rectangle and the 32-point cross; the mean symbol energy and
 * quantiser scale with the noise derived from them; the soft quantiser and per-bit soft values;
 * the integrated symbol error probability against exact Gaussian tails; and the printed block.
 * Channels come from makeQam, which sets bits per symbol and Es/N0 and then calls configure(0),
 * and exactTail supplies the reference tail.
 */
#include "channel/qam_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "channel/error_probability.h"
#include "platform/text_out.h"
#include "platform/windows1251.h"

namespace tsim {
namespace {

std::unique_ptr<QamChannel> makeQam(int bps, float esN0) {
  auto channel = std::make_unique<QamChannel>();
  EXPECT_TRUE(channel->setBitsPerSymbol(bps));
  channel->setEsN0(esN0);
  EXPECT_TRUE(channel->configure(0));
  return channel;
}

// Q(x) = 0.5 erfc(x / sqrt 2) from the standard library, the reference the channel's integrated
// tail is measured against.
double exactTail(double x) {
  return 0.5 * std::erfc(x / std::sqrt(2.0));
}

TEST(QamChannelTest, FreshChannelSelectsSoftValues) {
  QamChannel channel;
  // Unlike a fresh PSK channel, soft values are on by default, with unscaled quantiser cells.
  EXPECT_EQ(channel.softDecisions(), 1);
  EXPECT_EQ(channel.softScale(), 1.0f);
}

TEST(QamChannelTest, TwoPointsAreAntipodal) {
  const auto channel = makeQam(1, 0.0f);
  // Label 0 sits at -1 and label 1 at +1, the reverse of the two-point PSK circle.
  EXPECT_EQ(channel->point(0).x, -1.0f);
  EXPECT_EQ(channel->point(0).y, 0.0f);
  EXPECT_EQ(channel->point(1).x, 1.0f);
  EXPECT_EQ(channel->point(1).y, 0.0f);
}

TEST(QamChannelTest, SixteenPointLabelsByPosition) {
  // Rows from y = 3 down to y = -3, columns from x = -3 to x = 3.
  const int labels[4][4] = {{0b1000, 0b1001, 0b1011, 0b1010},
                            {0b1100, 0b1101, 0b1111, 0b1110},
                            {0b0100, 0b0101, 0b0111, 0b0110},
                            {0b0000, 0b0001, 0b0011, 0b0010}};
  // The top two label bits pick the row and the low two the column, each in the order 00, 01, 11,
  // 10 from y = -3 upward and from x = -3 rightward; 0b1101 is row 1, column 1, at (-1, 1).
  const auto channel = makeQam(4, 0.0f);
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      const ConstellationPoint p = channel->point(labels[row][column]);
      EXPECT_EQ(p.x, static_cast<float>(2 * column - 3)) << "label " << labels[row][column];
      EXPECT_EQ(p.y, static_cast<float>(3 - 2 * row)) << "label " << labels[row][column];
    }
  }
}

TEST(QamChannelTest, SquareGridsCarryGrayRowAndColumnLabels) {
  for (int bps : {2, 4, 6}) {
    const auto channel = makeQam(bps, 0.0f);
    const int n = 1 << (bps / 2);
    for (int u = 0; u < n; ++u) {
      for (int w = 0; w < n; ++w) {
        // The row code fills the high bps/2 bits; for 64 points n = 8, so coordinates run -7, -5,
        // ..., 7 on each axis.
        const ConstellationPoint p = channel->point(grayCode(u) * n + grayCode(w));
        EXPECT_EQ(p.x, static_cast<float>(2 * w - n + 1))
            << "M " << n * n << " u " << u << " w " << w;
        EXPECT_EQ(p.y, static_cast<float>(2 * u - n + 1))
            << "M " << n * n << " u " << u << " w " << w;
      }
    }
  }
}

TEST(QamChannelTest, RectangleAndCrossTables) {
  const int rectangle[8][2] = {{-3, -1}, {-1, -1}, {3, -1}, {1, -1},
                               {-3, 1},  {-1, 1},  {3, 1},  {1, 1}};
  const int cross[32][2] = {{-1, -1}, {-1, -3}, {-1, 1},  {-1, 3},  {-3, -1}, {-3, -3}, {-3, 1},
                            {-3, 3},  {1, -1},  {1, -3},  {1, 1},   {1, 3},   {3, -1},  {3, -3},
                            {3, 1},   {3, 3},   {-5, -3}, {-1, -5}, {-5, 3},  {-1, 5},  {-5, -1},
                            {-3, -5}, {-5, 1},  {-3, 5},  {5, -3},  {1, -5},  {5, 3},   {1, 5},
                            {5, -1},  {3, -5},  {5, 1},   {3, 5}};
  // Eight points: bit 2 picks y = -1 or 1 and the low two bits pick x in the order -3, -1, 3, 1.
  // Thirty-two points: labels 0-15 fill the inner square within +-3, labels 16-31 the arms with a
  // coordinate of +-5.
  const auto eight = makeQam(3, 0.0f);
  for (int m = 0; m < 8; ++m) {
    EXPECT_EQ(eight->point(m).x, static_cast<float>(rectangle[m][0])) << "label " << m;
    EXPECT_EQ(eight->point(m).y, static_cast<float>(rectangle[m][1])) << "label " << m;
  }
  const auto thirtyTwo = makeQam(5, 0.0f);
  for (int m = 0; m < 32; ++m) {
    EXPECT_EQ(thirtyTwo->point(m).x, static_cast<float>(cross[m][0])) << "label " << m;
    EXPECT_EQ(thirtyTwo->point(m).y, static_cast<float>(cross[m][1])) << "label " << m;
  }
}

TEST(QamChannelTest, MeanEnergyScaleAndNoise) {
  struct Case {
    int bps;
    long double energy;
    float softScale;
  };
  const Case cases[] = {{1, 1, 1.0f},  {2, 2, 1.0f},  {3, 6, 1.0f},
                        {4, 10, 1.0f}, {5, 20, 1.0f}, {6, 42, 1.5f}};
  for (const Case& c : cases) {
    const auto channel = makeQam(c.bps, 3.0f);
    // Energies are means of x^2 + y^2 over the points, integers and so exact: eight points average
    // 5 in x and 1 in y, giving 6. Only 64 points widen the quantiser cells, by 1.5.
    EXPECT_EQ(channel->meanSymbolEnergy(), c.energy) << "bps " << c.bps;
    EXPECT_EQ(channel->softScale(), c.softScale) << "bps " << c.bps;
    // Sigma for that energy: sqrt(Es / (2 Es/N0)).
    const double sigma = std::sqrt(static_cast<double>(c.energy) / (2.0 * std::pow(10.0, 0.3)));
    // For 16 points at 3 dB, 10 / (2 * 1.995) gives sigma of about 1.58.
    EXPECT_FLOAT_EQ(channel->sigma(), static_cast<float>(sigma)) << "bps " << c.bps;
    EXPECT_FLOAT_EQ(channel->twoOverVariance(), static_cast<float>(2.0 / sigma / sigma));
  }
}

TEST(QamChannelTest, SoftQuantiser) {
  const long double inf = std::numeric_limits<long double>::infinity();
  struct Case {
    long double z;
    float scale;
    std::int32_t expected;
  };
  // With scale 1 the value is 2 floor(4 z) + 1 clamped to +-15, cells 0.25 wide over -2 <= z < 2:
  // 1.7 gives 13, 1.75 gives 15, -0.3 gives -3. Zero gives +1 and NaN -15, both unlike the PSK
  // quantiser.
  const Case cases[] = {
      {0.1L, 1.0f, 1},
      {0.0L, 1.0f, 1},
      {0.3L, 1.0f, 3},
      {-0.1L, 1.0f, -1},
      {-0.3L, 1.0f, -3},
      {1.7L, 1.0f, 13},
      {1.75L, 1.0f, 15},
      {2.0L, 1.0f, 15},
      {-1.9L, 1.0f, -15},
      {-2.0L, 1.0f, -15},
      {-3.0L, 1.0f, -15},
      {1e300L, 1.0f, 15},
      {inf, 1.0f, 15},
      {-inf, 1.0f, -15},
      {std::nanl(""), 1.0f, -15},
      // 64 points: cells 0.375 wide spanning -3 <= z < 3.
      {0.2L, 1.5f, 1},
      {0.4L, 1.5f, 3},
      {2.5L, 1.5f, 13},
      {2.9L, 1.5f, 15},
      {-2.9L, 1.5f, -15},
      {-0.2L, 1.5f, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qamSoftValue(c.z, c.scale), c.expected) << "z " << c.z << " scale " << c.scale;
  }
}

TEST(QamChannelTest, TwoPointSoftValuesFollowTheReceivedCoordinate) {
  const auto channel = makeQam(1, 0.0f);
  struct Case {
    float rx;
    std::int32_t expected;
  };
  // Both points lie on the x axis, so ry = 0.4 adds the same distance to each and drops out; the
  // value follows z = rx, so rx = 1.1 gives 2 floor(4.4) + 1 = 9.
  const Case cases[] = {{0.1f, 1}, {0.3f, 3}, {-0.1f, -1}, {2.0f, 15}, {-3.0f, -15}, {1.1f, 9}};
  for (const Case& c : cases) {
    std::int32_t value = 0;
    channel->softValues(c.rx, 0.4f, std::span<std::int32_t>(&value, 1));
    EXPECT_EQ(value, c.expected) << "rx " << c.rx;
  }
  // So far off that every weight underflows: the undefined ratio gives -15.
  std::int32_t value = 0;
  channel->softValues(1e6f, 0.0f, std::span<std::int32_t>(&value, 1));
  EXPECT_EQ(value, -15);
}

TEST(QamChannelTest, SoftValuesNearAPointCarryItsLabelBitsMostSignificantFirst) {
  for (int bps = 2; bps <= 6; ++bps) {
    const auto channel = makeQam(bps, 20.0f);
    for (int m = 0; m < (1 << bps); ++m) {
      const ConstellationPoint p = channel->point(m);
      std::vector<std::int32_t> values(static_cast<std::size_t>(bps));
      // The offset (0.15, -0.1) is well inside half the grid spacing of 2, so the sent point stays
      // the nearest one.
      channel->softValues(p.x + 0.15f, p.y - 0.1f, values);
      for (int k = 0; k < bps; ++k) {
        const bool one = ((m >> (bps - 1 - k)) & 1) != 0;
        EXPECT_EQ(values[static_cast<std::size_t>(k)] > 0, one)
            << "M " << (1 << bps) << " label " << m << " value " << k;
      }
    }
  }
}

TEST(QamChannelTest, SymbolErrorProbability) {
  // Against the exact Gaussian tail, to the integration's absolute accuracy.
  struct Case {
    int bps;
    float esN0;
    double expected;
  };
  const auto square = [](int m, double g) {
    // Each axis of a square grid errs with p = (1 - 1/sqrt M) Q(sqrt(3 g / (M - 1))), and a symbol
    // is right only if both axes are; the rectangle and the cross use 4 q (1 - q).
    const double p = (1.0 - 1.0 / std::sqrt(m)) * exactTail(std::sqrt(3.0 * g / (m - 1)));
    return 1.0 - (1.0 - 2.0 * p) * (1.0 - 2.0 * p);
  };
  const auto other = [](int m, double g) {
    const double q = exactTail(std::sqrt(3.0 * g / (m - 1)));
    return 4.0 * q * (1.0 - q);
  };
  const double g0 = 1.0;
  const double g10 = 10.0;
  const double g20 = 100.0;
  const Case cases[] = {
      // Two points: the antipodal Q(sqrt(2 Es/N0)), 0.0786 at 0 dB.
      {1, 0.0f, exactTail(std::sqrt(2.0))},
      {1, 6.0f, exactTail(std::sqrt(2.0 * std::pow(10.0, 0.6)))},
      {2, 10.0f, square(4, g10)},
      {4, 20.0f, square(16, g20)},
      {6, 10.0f, square(64, g10)},
      {3, 0.0f, other(8, g0)},
      {5, 20.0f, other(32, g20)},
  };
  for (const Case& c : cases) {
    const auto channel = makeQam(c.bps, 0.0f);
    EXPECT_NEAR(static_cast<double>(channel->symbolErrorProbability(c.esN0)), c.expected, 1e-8)
        << "bps " << c.bps << " EsN0 " << c.esN0;
  }
  const auto channel = makeQam(1, 0.0f);
  EXPECT_NEAR(static_cast<double>(channel->symbolErrorProbability(0.0f)), 0.0786496, 1e-7);
  // Far out the integrated tail dips below zero by its absolute error: the result is limited.
  const float esN0 = 23.0103f;
  ASSERT_LT(gaussianTail(std::sqrt(2.0 * std::pow(10.0, esN0 * 0.1))), 0.0L);
  EXPECT_EQ(channel->symbolErrorProbability(esN0), 0.0L);
}

TEST(QamChannelTest, PrintAddsTheAnalyticErrorProbability) {
  const auto channel = makeQam(1, 0.0f);
  StringTextOut out;
  channel->print(out);
  const std::string expected =
      "\nChannel parameters:\n" + toWindows1251("Ratio signal/noise: EsN0=  0.00 дБ\n") +
      toWindows1251("Аналитическая оценка вероятности ошибки: P0=7.86e-02\n");
  // EsN0 is right-aligned in six characters ("  0.00"); with one bit per symbol P0 is the symbol
  // probability 0.0786 itself, and no modulation line appears, unlike the PSK channel.
  EXPECT_EQ(out.text(), expected);
}

}  // namespace
}  // namespace tsim
