/*
 * Exercises the common Channel interface on both QAM and PSK channels: defaults, refused bit
 * counts, how many Gaussian samples each transmit draws and in what order, padding, output
 * lengths, reseeding, the hard-decision rule, the error-probability formulas and their inversion,
 * printing, and simulated error rates. Most tests build a channel through makeConfigured and then
 * compare its generator with a reference UniformGenerator given the same seed and advanced by a
 * known number of gaussian() calls. This pins the draw count independently of the output values.
 * CountingChannel replaces the error probability with a simple falling curve so the SNR bisection
 * can be checked on its own.
 */
#include "channel/channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "channel/error_probability.h"
#include "channel/psk_channel.h"
#include "channel/qam_channel.h"
#include "platform/text_out.h"
#include "platform/windows1251.h"

namespace tsim {
namespace {

enum class Kind { kQam, kPsk };

// Any kind other than kQam yields a PSK channel.
std::unique_ptr<Channel> makeChannel(Kind kind) {
  if (kind == Kind::kQam) return std::make_unique<QamChannel>();
  return std::make_unique<PskChannel>();
}

std::string kindName(Kind kind) {
  return kind == Kind::kQam ? "QAM" : "PSK";
}

// Sets up a channel the way the driver does.
std::unique_ptr<Channel> makeConfigured(Kind kind, int bps, int soft, std::int32_t seed,
                                        float esN0) {
  std::unique_ptr<Channel> channel = makeChannel(kind);
  // The bit count is set first; a refusal is reported here but the channel is still returned.
  EXPECT_TRUE(channel->setBitsPerSymbol(bps));
  channel->setSoftDecisions(soft);
  channel->setSeed(seed);
  channel->setEsN0(esN0);
  // configure(0) restarts the generator from the stored seed, so it must come after setSeed;
  // SameSeedSameOutputAndConfigureRestarts relies on this restart.
  EXPECT_TRUE(channel->configure(0));
  return channel;
}

bool sameState(const UniformGenerator& a, const UniformGenerator& b) {
  return a == b;
}

// A channel with a chosen, falling error probability, counting its evaluations.
class CountingChannel : public QamChannel {
 public:
  // At 0 dB this returns exactly 0.5, at -20 dB about 0.975, and at 30 dB about 0.0195, so targets
  // outside that span drive the bisection to an end of its range.
  long double symbolErrorProbability(float esN0) override {
    ++evaluations;
    return 0.5L - std::atan(static_cast<long double>(esN0)) / 3.2L;
  }
  // Each test case builds a fresh channel, so the count starts at zero per search.
  int evaluations = 0;
};

class CommonChannelTest : public testing::TestWithParam<Kind> {};

INSTANTIATE_TEST_SUITE_P(BothChannels, CommonChannelTest, testing::Values(Kind::kQam, Kind::kPsk),
                         [](const testing::TestParamInfo<Kind>& info) {
                           // Gives the parameter suffixes "QAM" and "PSK".
                           return kindName(info.param);
                         });

TEST_P(CommonChannelTest, FreshChannelIsConfiguredForTwoPointsAtZeroDecibels) {
  std::unique_ptr<Channel> channel = makeChannel(GetParam());
  EXPECT_EQ(channel->bitsPerSymbol(), 1);
  EXPECT_EQ(channel->constellationSize(), 2);
  EXPECT_EQ(channel->esN0(), 0.0f);
  EXPECT_EQ(channel->seed(), 0);
  // Unit symbol energy at 0 dB gives a noise variance of 0.5 per dimension: sigma = sqrt(0.5) and
  // 2 / 0.5 = 4.
  EXPECT_FLOAT_EQ(channel->sigma(), std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(channel->twoOverVariance(), 4.0f);
  UniformGenerator reference;
  reference.seed(0);
  // No configure call here, yet the generator already holds seed 0's state.
  EXPECT_TRUE(sameState(channel->generatorState(), reference));
}

TEST_P(CommonChannelTest, UnsupportedBitsPerSymbolAreRefusedWithoutChange) {
  std::unique_ptr<Channel> channel = makeConfigured(GetParam(), 2, 0, 5, 3.0f);
  const float sigma = channel->sigma();
  // QAM accepts up to 6 bits and PSK up to 8; the check after the loop confirms the bound is
  // exactly one below tooMany.
  const int tooMany = GetParam() == Kind::kQam ? 7 : 9;
  for (int bps : {0, -1, tooMany, 31, 40}) {
    EXPECT_FALSE(channel->supportsBitsPerSymbol(bps)) << bps;
    EXPECT_FALSE(channel->setBitsPerSymbol(bps)) << bps;
    EXPECT_EQ(channel->bitsPerSymbol(), 2);
    EXPECT_EQ(channel->constellationSize(), 4);
    // Compared exactly, since a refused call must leave sigma untouched rather than recompute it.
    EXPECT_EQ(channel->sigma(), sigma);
  }
  EXPECT_TRUE(channel->supportsBitsPerSymbol(tooMany - 1));
}

TEST_P(CommonChannelTest, KnownOutputsPinTheDrawOrder) {
  // Seed 1 gives the samples -0.2015, 0.7994, -0.3820, ... At -20 dB (sigma = sqrt(50)) the first
  // sample moves a point at x = 1 across zero and the second would not: the outputs pin that x
  // takes the first sample and that every symbol draws two, whatever the decision mode.
  struct Case {
    int soft;
    float esN0;
    std::vector<std::uint8_t> bits;
    std::vector<std::int32_t> expected;
  };
  // QAM: label 1 at x = 1; z is about rx. PSK: label 0 at x = 1; g is about -2 rx / sigma^2.
  const Case qam[] = {{0, -20.0f, {1, 1}, {-1, -1}}, {1, -20.0f, {1, 1}, {-3, -13}}};
  const Case psk[] = {{0, -20.0f, {0, 0}, {1, 1}}, {1, 0.0f, {0, 0}, {-7, -5}}};
  // Both arrays have the same type, so the conditional expression picks one whole table per
  // channel kind.
  for (const Case& c : GetParam() == Kind::kQam ? qam : psk) {
    std::unique_ptr<Channel> channel = makeConfigured(GetParam(), 1, c.soft, 1, c.esN0);
    std::vector<std::int32_t> soft(c.bits.size());
    channel->transmit(c.bits, soft);
    EXPECT_EQ(soft, c.expected) << "soft " << c.soft;
  }
}

TEST_P(CommonChannelTest, OddCountIsPaddedAndWritesExactlyCountValues) {
  for (int softFlag : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "soft " << softFlag);
    std::unique_ptr<Channel> channel = makeConfigured(GetParam(), 2, softFlag, 77, 4.0f);
    const std::vector<std::uint8_t> bits{1, 0, 0, 1, 1};
    // Five bits at 2 bits per symbol make three symbols; the sixth slot shows whether the padding
    // bit leaks into the output.
    std::vector<std::int32_t> soft(6, 0);
    channel->transmit(bits, soft);
    for (int i = 0; i < 5; ++i) {
      // Outputs are odd in both modes, so none is zero and its sign always gives a decision;
      // magnitudes stay within 15.
      EXPECT_EQ(soft[static_cast<std::size_t>(i)] % 2 != 0, true) << i;
      EXPECT_LE(std::abs(soft[static_cast<std::size_t>(i)]), 15) << i;
    }
    EXPECT_EQ(soft[5], 0);  // the padding bit of the third symbol writes nothing
    // Three symbols, two Gaussian samples each.
    UniformGenerator reference;
    reference.seed(77);
    for (int i = 0; i < 6; ++i)
      gaussian(reference);
    EXPECT_TRUE(sameState(channel->generatorState(), reference));
  }
}

TEST_P(CommonChannelTest, ZeroCountWritesAndDrawsNothing) {
  std::unique_ptr<Channel> channel = makeConfigured(GetParam(), 3, 1, 9, 2.0f);
  std::vector<std::int32_t> soft(4, 7);
  // An empty bit span with a non-empty buffer: neither a write nor a draw may happen.
  channel->transmit(std::span<const std::uint8_t>(), soft);
  EXPECT_EQ(soft, std::vector<std::int32_t>(4, 7));
  UniformGenerator reference;
  reference.seed(9);
  EXPECT_TRUE(sameState(channel->generatorState(), reference));
}

TEST_P(CommonChannelTest, ShortSoftBufferReceivesOnlyItsLength) {
  std::unique_ptr<Channel> channel = makeConfigured(GetParam(), 2, 0, 3, 1.0f);
  const std::vector<std::uint8_t> bits{1, 1, 0, 1};
  std::vector<std::int32_t> buffer(5, 0);
  // The soft span holds 3 values while 4 bits are sent, so draws follow the bit count (two
  // symbols, four samples) and writes follow the span length.
  channel->transmit(bits, std::span<std::int32_t>(buffer).first(3));
  EXPECT_NE(buffer[2], 0);
  EXPECT_EQ(buffer[3], 0);
  UniformGenerator reference;
  reference.seed(3);
  for (int i = 0; i < 4; ++i)
    gaussian(reference);
  EXPECT_TRUE(sameState(channel->generatorState(), reference));
}

TEST_P(CommonChannelTest, SameSeedSameOutputAndConfigureRestarts) {
  std::vector<std::uint8_t> bits(300);
  for (std::size_t i = 0; i < bits.size(); ++i)
    bits[i] = static_cast<std::uint8_t>((i * 7 / 3) % 2);
  for (int softFlag : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "soft " << softFlag);
    std::unique_ptr<Channel> a = makeConfigured(GetParam(), 3, softFlag, 4242, 1.5f);
    std::unique_ptr<Channel> b = makeConfigured(GetParam(), 3, softFlag, 4242, 1.5f);
    std::vector<std::int32_t> first(bits.size());
    std::vector<std::int32_t> other(bits.size());
    a->transmit(bits, first);
    // transmitBranch must produce the same values as transmit from the same seed and
    // configuration.
    b->transmitBranch(bits, other);
    EXPECT_EQ(first, other);
    a->transmit(bits, other);
    EXPECT_NE(first, other);  // the sequence goes on
    a->configure(0);
    a->transmit(bits, other);
    // After configure(0) the third run repeats the first.
    EXPECT_EQ(first, other);
  }
}

TEST_P(CommonChannelTest, SetEsN0AloneDoesNotReseed) {
  std::unique_ptr<Channel> channel = makeConfigured(GetParam(), 1, 0, 11, 0.0f);
  const std::vector<std::uint8_t> bits(10, 1);
  std::vector<std::int32_t> soft(bits.size());
  channel->transmit(bits, soft);
  const UniformGenerator before = channel->generatorState();
  // Changing the ratio recomputes sigma and twoOverVariance but keeps the generator where the
  // previous transmit left it.
  channel->setEsN0(6.0f);
  EXPECT_TRUE(sameState(channel->generatorState(), before));
  EXPECT_EQ(channel->esN0(), 6.0f);
  // Unit symbol energy: sigma = sqrt(0.5 / 10^0.6).
  EXPECT_FLOAT_EQ(channel->sigma(), static_cast<float>(std::sqrt(0.5 / std::pow(10.0, 0.6))));
  // 10^0.6 is about 3.981, so the variance is about 0.1256 and twoOverVariance about 15.92.
  EXPECT_FLOAT_EQ(channel->twoOverVariance(), static_cast<float>(4.0 * std::pow(10.0, 0.6)));
}

TEST_P(CommonChannelTest, HardDecisionRule) {
  std::unique_ptr<Channel> channel = makeConfigured(GetParam(), 1, 0, 0, 0.0f);
  const bool qam = GetParam() == Kind::kQam;
  const int atPlusOne = qam ? 1 : 0;  // the label of the point at x = 1
  // The sent label is the wrong one in each case, so only a true nearest-point choice passes.
  EXPECT_EQ(channel->hardDecision(0.3f, 0.2f, 1 - atPlusOne), atPlusOne);
  EXPECT_EQ(channel->hardDecision(-0.3f, 0.2f, atPlusOne), 1 - atPlusOne);
  // Every point at squared distance 100000 or more: the sent label stands.
  for (int sent : {0, 1}) {
    EXPECT_EQ(channel->hardDecision(400.0f, 0.0f, sent), sent);
    // 400^2 = 160000 and 317^2 = 100489, both at or above 100000, so no point replaces the sent
    // label.
    EXPECT_EQ(channel->hardDecision(0.0f, -317.0f, sent), sent);
  }
  // A point nearer than that is taken.
  EXPECT_EQ(channel->hardDecision(300.0f, 0.0f, 1 - atPlusOne), atPlusOne);
  if (qam) {
    // Equal distances keep the point found first.
    EXPECT_EQ(channel->hardDecision(0.0f, 0.0f, 1), 0);
    // The best distance is kept in single precision: here d(0) = 90001.01931 rounds to
    // 90001.015625, which the nearer d(1) = 90001.01731 does not beat.
    EXPECT_EQ(channel->hardDecision(0.0005f, 0x1.2c0002p+8f, 1), 0);
  }
}

TEST_P(CommonChannelTest, SymbolErrorProbabilityStaysInTheUnitInterval) {
  std::unique_ptr<Channel> channel = makeChannel(GetParam());
  const int maxBits = GetParam() == Kind::kQam ? 6 : 8;
  for (int bps = 1; bps <= maxBits; ++bps) {
    ASSERT_TRUE(channel->setBitsPerSymbol(bps));
    for (float esN0 : {-40.0f, -20.0f, -5.0f, 0.0f, 5.0f, 12.0f, 20.0f, 30.0f, 45.0f, 60.0f}) {
      const long double p = channel->symbolErrorProbability(esN0);
      EXPECT_GE(p, 0.0L) << "bps " << bps << " EsN0 " << esN0;
      EXPECT_LE(p, 1.0L) << "bps " << bps << " EsN0 " << esN0;
      // Exact equality: the bit error probability must be the symbol error probability divided by
      // the bit count, with no other rounding.
      EXPECT_EQ(channel->bitErrorProbability(esN0), p / bps);
    }
  }
}

TEST_P(CommonChannelTest, SnrForErrorProbabilityInvertsTheBitErrorProbability) {
  std::unique_ptr<Channel> channel = makeChannel(GetParam());
  for (int bps : {1, 2, 3}) {
    ASSERT_TRUE(channel->setBitsPerSymbol(bps));
    // Where the probability stands well above the integration's absolute error (about 1e-9).
    for (float esN0 : {-3.0f, 4.7f, 8.3f}) {
      const long double target = channel->bitErrorProbability(esN0);
      // The target is the channel's own bit error probability, so the search should recover the
      // starting ratio to within 0.001 dB.
      EXPECT_NEAR(static_cast<double>(channel->snrForErrorProbability(static_cast<double>(target))),
                  esN0, 0.001)
          << "bps " << bps << " EsN0 " << esN0;
    }
  }
}

TEST(ChannelTest, SnrBisectionMakesSixteenEvaluations) {
  struct Case {
    double target;
    double expected;  // where the bisection ends up
  };
  // The stub falls from 0.5 + atan(20) / 3.2 at -20 dB through 0.5 at 0 dB.
  const Case cases[] = {
      {0.5, 0.0}, {0.5 - std::atan(7.25) / 3.2, 7.25}, {0.99, -20.0}, {0.0, 30.0}};
  for (const Case& c : cases) {
    CountingChannel channel;
    const long double found = channel.snrForErrorProbability(c.target);
    // Sixteen halvings of the 50 dB span from -20 to 30 leave about 50 / 65536, roughly 0.00076
    // dB, which fits the 0.001 tolerance.
    EXPECT_EQ(channel.evaluations, 16) << "target " << c.target;
    EXPECT_NEAR(static_cast<double>(found), c.expected, 0.001) << "target " << c.target;
  }
}

TEST(ChannelTest, PrintWritesTheBaseLines) {
  QamChannel channel;
  channel.setEsN0(-1.25f);
  StringTextOut out;
  // The qualified call runs the base-class print even if QamChannel overrides it.
  channel.Channel::print(out);
  EXPECT_EQ(out.text(),
            "\nChannel parameters:\n" + toWindows1251("Ratio signal/noise: EsN0= -1.25 дБ\n"));
  EXPECT_EQ(out.text().back(), '\n');
  EXPECT_NE(out.text().find("\xE4\xC1"), std::string::npos);  // "дБ" in windows-1251
}

// Hard-decision error rates on a fixed seed against the analytic symbol error probability, within
// five binomial deviations. For M = 2 and square QAM the analytic figure is exact; for 8-PSK it is
// the nearest-neighbour approximation, whose excess is negligible at these ratios.
struct RateCase {
  Kind kind;
  int bps;
  float esN0;
  int symbols;
};

class ErrorRateTest : public testing::TestWithParam<RateCase> {};

TEST_P(ErrorRateTest, HardDecisionSymbolErrorRateMatchesTheAnalyticValue) {
  const RateCase& c = GetParam();
  std::unique_ptr<Channel> channel = makeConfigured(c.kind, c.bps, 0, 20240611, c.esN0);
  const std::size_t bitCount =
      static_cast<std::size_t>(c.symbols) * static_cast<std::size_t>(c.bps);
  std::vector<std::uint8_t> bits(bitCount);
  // A linear congruential sequence taking bit 16 of each state gives reproducible data bits,
  // independent of the channel's generator.
  std::uint32_t state = 12345;
  for (std::uint8_t& bit : bits) {
    state = state * 1103515245u + 12345u;
    bit = static_cast<std::uint8_t>((state >> 16) & 1u);
  }
  std::vector<std::int32_t> soft(bitCount);
  channel->transmit(bits, soft);
  long long errors = 0;
  for (std::size_t s = 0; s < static_cast<std::size_t>(c.symbols); ++s) {
    bool wrong = false;
    for (std::size_t b = 0; b < static_cast<std::size_t>(c.bps); ++b) {
      const std::size_t i = s * static_cast<std::size_t>(c.bps) + b;
      // In hard mode a positive output means a decided 1; one wrong bit makes the whole symbol
      // wrong.
      wrong = wrong || ((soft[i] > 0) != (bits[i] != 0));
    }
    errors += wrong ? 1 : 0;
  }
  const double p = static_cast<double>(channel->symbolErrorProbability(c.esN0));
  const double rate = static_cast<double>(errors) / c.symbols;
  // For binary PSK at 0 dB, p is about 0.0786; with 200000 symbols the deviation is about 0.0006,
  // so the allowed gap is about 0.003.
  const double deviation = std::sqrt(p * (1.0 - p) / c.symbols);
  EXPECT_NEAR(rate, p, 5.0 * deviation) << "analytic " << p;
}

INSTANTIATE_TEST_SUITE_P(
    FixedSeed, ErrorRateTest,
    testing::Values(RateCase{Kind::kQam, 1, 0.0f, 200000}, RateCase{Kind::kQam, 1, 3.0f, 200000},
                    RateCase{Kind::kQam, 1, 7.0f, 400000}, RateCase{Kind::kPsk, 1, 4.0f, 200000},
                    RateCase{Kind::kQam, 4, 12.0f, 100000}, RateCase{Kind::kPsk, 3, 9.0f, 100000},
                    RateCase{Kind::kPsk, 3, 13.0f, 200000}),
    [](const testing::TestParamInfo<RateCase>& info) {
      const RateCase& c = info.param;
      // Gives names such as "QAM2_at_0dB" or "PSK8_at_13dB"; the ratio is truncated to an integer.
      return kindName(c.kind) + std::to_string(1 << c.bps) + "_at_" +
             std::to_string(static_cast<int>(c.esN0)) + "dB";
    });

}  // namespace
}  // namespace tsim
