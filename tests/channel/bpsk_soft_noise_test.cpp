#include "channel/bpsk_soft_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "channel/qam_channel.h"
#include "channel/uniform_generator.h"
#include "vector_kernel_cases.h"

namespace tsim {
namespace {

UniformGenerator seeded(std::int32_t seed) {
  UniformGenerator generator;
  generator.seed(seed);
  return generator;
}

// The two-point soft channel as the program sets it up: configured at Es/N0 = Eb/N0 + 10 log10(1/2)
// (a rate 1/2 code), seeded.
void configureSoftBpsk(QamChannel& channel, std::int32_t seed, double ebN0) {
  channel.setBitsPerSymbol(1);
  channel.setSoftDecisions(1);
  channel.setSeed(seed);
  channel.setEsN0(static_cast<float>(ebN0 + 10.0 * std::log10(0.5)));
  channel.configure(0);
}

// A recorded run of the straightforward channel: bits, call lengths, soft values and the generator
// after each call.
struct Recording {
  UniformGenerator start;
  float sigma = 0;
  float twoOverVariance = 0;
  std::vector<std::uint8_t> bits;
  std::vector<std::size_t> calls;
  std::vector<std::int32_t> soft;
  std::vector<UniformGenerator> afterCall;
};

Recording recordChannel(std::int32_t seed, double ebN0, std::size_t total, std::uint32_t traffic) {
  QamChannel channel;
  configureSoftBpsk(channel, seed, ebN0);
  Recording recording{
      channel.generatorState(), channel.sigma(), channel.twoOverVariance(), {}, {}, {}, {}};
  std::mt19937 random(traffic);
  recording.bits.resize(total);
  for (auto& bit : recording.bits)
    bit = static_cast<std::uint8_t>(random() & 1u);
  // Call lengths that include 0, 1, odd sizes and sizes across a refill.
  const std::size_t pattern[] = {0, 1, 1, 2, 3, 4093, 0, 2048, 7, 3001, 1, 4000, 63, 2};
  recording.soft.assign(total, 99);
  std::size_t done = 0;
  for (std::size_t i = 0; done < total; ++i) {
    const std::size_t call = std::min(pattern[i % std::size(pattern)], total - done);
    channel.transmit(std::span(recording.bits).subspan(done, call),
                     std::span(recording.soft).subspan(done, call));
    recording.calls.push_back(call);
    recording.afterCall.push_back(channel.generatorState());
    done += call;
  }
  return recording;
}

// Replays a recording on the fast path and reports the first mismatch.
void expectReplayMatches(const Recording& recording, BpskSoftNoise& noise,
                         const std::string& label) {
  noise.reset(recording.start, recording.sigma, recording.twoOverVariance);
  std::vector<std::int32_t> soft(recording.bits.size(), 99);
  std::size_t done = 0;
  for (std::size_t c = 0; c < recording.calls.size(); ++c) {
    const std::size_t call = recording.calls[c];
    noise.transmit(std::span(recording.bits).subspan(done, call),
                   std::span(soft).subspan(done, call));
    done += call;
    if (c % 16 == 0 || c + 1 == recording.calls.size()) {
      ASSERT_TRUE(noise.generatorState() == recording.afterCall[c])
          << label << " generator differs after call " << c;
    }
  }
  for (std::size_t i = 0; i < soft.size(); ++i) {
    ASSERT_EQ(soft[i], recording.soft[i]) << label << " bit " << i;
  }
}

// Every kernel against QamChannel::transmit with soft values, over seeds and Eb/N0 from -5 to
// 15 dB. The fallbacks are counted over the whole table: the boundaries are met, and rarely.
TEST(BpskSoftNoise, MatchesTheChannelForEveryKernel) {
  struct PointCase {
    std::int32_t seed;
    double ebN0;
  };
  const PointCase cases[] = {
      {0, -5.0},
      {1, -3.0},
      {-1, -1.0},
      {1, 0.0},
      {12345, 1.5},
      {-987654321, 3.0},
      {2024, 4.5},
      {7, 6.5},
      {std::numeric_limits<std::int32_t>::max(), 9.0},
      {424242, 12.0},
      {std::numeric_limits<std::int32_t>::min(), 15.0},
  };
  const auto kernels = kernelsToTest();
  std::uint64_t values = 0;
  std::uint64_t fallbacks = 0;
  for (const PointCase& point : cases) {
    const Recording recording = recordChannel(
        point.seed, point.ebN0, 120000, static_cast<std::uint32_t>(point.seed) * 2654435761u + 3);
    for (const auto kernel : kernels) {
      BpskSoftNoise noise(kernel);
      ASSERT_EQ(noise.kernel(), kernel);
      const std::string label = "seed " + std::to_string(point.seed) + " EbN0 " +
                                std::to_string(point.ebN0) + " kernel " + kernelName(kernel);
      expectReplayMatches(recording, noise, label);
      EXPECT_TRUE(noise.fastPathActive()) << label;
      values += recording.bits.size();
      fallbacks += noise.fallbackCounts().values;
    }
  }
  EXPECT_GT(fallbacks, 0u);
  EXPECT_LT(fallbacks, values / 1000);
}

// Widened undecided bands send many (or all) values to the extended-precision path; nothing may
// change, and the counters show the path was taken.
TEST(BpskSoftNoise, WidenedBandsTakeTheExactPathWithoutChangingResults) {
  struct WideCase {
    double factor;
    double ebN0;
    std::int32_t seed;
  };
  const WideCase cases[] = {{1e4, 0.0, 5}, {1e12, 3.0, -6}, {1e300, -5.0, 11}, {1e300, 10.0, 0}};
  for (const WideCase& wide : cases) {
    const Recording recording =
        recordChannel(wide.seed, wide.ebN0, 30000, static_cast<std::uint32_t>(wide.seed) + 1);
    for (const auto kernel : kernelsToTest()) {
      BpskSoftNoise noise(kernel);
      noise.widenUndecidedBandsForTesting(wide.factor);
      const std::string label = "factor " + std::to_string(wide.factor) + " EbN0 " +
                                std::to_string(wide.ebN0) + " kernel " + kernelName(kernel);
      expectReplayMatches(recording, noise, label);
      EXPECT_GT(noise.fallbackCounts().values, 0u) << label;
      if (wide.factor >= 1e300) {
        EXPECT_EQ(noise.fallbackCounts().values, recording.bits.size()) << label;
      }
    }
  }
}

// Outside the proven range of sigma (here very high and very low Es/N0) every value takes the
// straightforward path, with the same results.
TEST(BpskSoftNoise, SigmaOutsideTheProvenRangeTakesTheStraightforwardPath) {
  for (const double ebN0 : {-30.0, 35.0}) {
    const Recording recording = recordChannel(9, ebN0, 5000, 4);
    BpskSoftNoise noise;
    expectReplayMatches(recording, noise, "EbN0 " + std::to_string(ebN0));
    EXPECT_FALSE(noise.fastPathActive());
  }
}

// Received values next to a quantisation step, and next to 0: for a sample g (of the noise on the
// first coordinate of symbol j) and a boundary b of rx, sigma = float((b - x) / g) puts rx within a
// rounding of b; the neighbouring sigmas put it on both sides. Every such value must agree with
// the straightforward rule (which at b = 0 gives +1 also for a tiny negative rx).
TEST(BpskSoftNoise, ValuesNextToAQuantisationStepAreExact) {
  UniformGenerator source = seeded(3);
  std::vector<long double> samples;
  for (int i = 0; i < 2 * 60; ++i)
    samples.push_back(gaussian(source));
  BpskSoftNoise noise;
  int tested = 0;
  for (std::size_t j = 0; j < 60; ++j) {
    const long double g = samples[2 * j];
    for (const long double boundary : {0.0L, 0.25L, -0.75L, 1.0L, 1.75L, -1.75L}) {
      const long double x = g > 0 ? -1.0L : 1.0L;  // the sample moves rx towards the boundary
      const long double wanted = (boundary - x) / g;
      if (!(wanted >= 0.04L && wanted <= 15.0L)) continue;
      float sigma = static_cast<float>(wanted);
      for (int step = 0; step < 3; ++step)
        sigma = std::nextafter(sigma, 0.0f);
      for (int step = -3; step <= 3; ++step, sigma = std::nextafter(sigma, 100.0f)) {
        const float twoOverVariance = static_cast<float>(2.0L / sigma / sigma);
        std::vector<std::uint8_t> bits(j + 1);
        for (std::size_t i = 0; i < j; ++i)
          bits[i] = static_cast<std::uint8_t>((i * 5 + j) & 1u);
        bits[j] = x > 0 ? 1 : 0;
        // The straightforward rule, bit by bit.
        UniformGenerator straight = seeded(3);
        const std::array<ConstellationPoint, 2> points{{{-1.0f, 0.0f}, {1.0f, 0.0f}}};
        std::vector<std::int32_t> expected(bits.size());
        for (std::size_t i = 0; i < bits.size(); ++i) {
          const long double g1 = gaussian(straight);
          const long double g2 = gaussian(straight);
          const float rx = static_cast<float>(g1 * sigma + points[bits[i]].x);
          const float ry = static_cast<float>(g2 * sigma + 0.0f);
          qamSoftValues({points, 1, sigma, twoOverVariance, 1.0f}, rx, ry,
                        std::span(expected).subspan(i, 1));
        }
        noise.reset(seeded(3), sigma, twoOverVariance);
        std::vector<std::int32_t> soft(bits.size());
        noise.transmit(bits, soft);
        ASSERT_EQ(soft, expected) << "sample " << j << " boundary " << static_cast<double>(boundary)
                                  << " step " << step;
        ASSERT_GE(noise.fallbackCounts().values, 1u)
            << "sample " << j << " boundary " << static_cast<double>(boundary);
        ++tested;
      }
    }
  }
  EXPECT_GE(tested, 500);
}

}  // namespace
}  // namespace tsim
