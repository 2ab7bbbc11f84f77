#include "channel/bpsk_hard_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "channel/uniform_generator.h"
#include "support/straight_bpsk.h"
#include "support/test_scale.h"
#include "vector_kernel_cases.h"

namespace tsim {
namespace {

// The amount of simulated bits scales with THRESHOLDSIM_TEST_SCALE.
using testing::scaled;

// Oracle: the straightforward channel rule, written out on its own.
using testing::StraightBpsk;

UniformGenerator seeded(std::int32_t seed) {
  UniformGenerator generator;
  generator.seed(seed);
  return generator;
}

float sigmaAt(double ebN0) {
  return testing::sigmaAtRateOneHalf(ebN0);
}

bool sameGenerator(const UniformGenerator& a, const UniformGenerator& b) {
  return a == b;
}

// A recorded run of the oracle: bits, call lengths, decisions and the generator after each call.
struct Recording {
  UniformGenerator start;
  float sigma = 0;
  std::vector<std::uint8_t> bits;
  std::vector<std::size_t> calls;
  std::vector<std::uint8_t> decisions;
  std::vector<UniformGenerator> afterCall;
};

Recording record(const UniformGenerator& start, float sigma, std::vector<std::uint8_t> bits,
                 std::vector<std::size_t> calls) {
  Recording recording{start, sigma, std::move(bits), std::move(calls), {}, {}};
  StraightBpsk oracle(start, sigma);
  recording.decisions.reserve(recording.bits.size());
  for (const std::uint8_t bit : recording.bits)
    recording.decisions.push_back(oracle.send(bit));
  StraightBpsk replay(start, sigma);
  std::size_t done = 0;
  for (const std::size_t call : recording.calls) {
    for (std::size_t i = 0; i < call; ++i)
      replay.send(recording.bits[done + i]);
    done += call;
    recording.afterCall.push_back(replay.generator());
  }
  return recording;
}

// Random bits and call lengths that include 0, 1 and odd sizes, covering `total` bits.
std::pair<std::vector<std::uint8_t>, std::vector<std::size_t>> randomTraffic(std::uint32_t seed,
                                                                             std::size_t total) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bits(total);
  for (auto& bit : bits)
    bit = static_cast<std::uint8_t>(random() & 1u);
  std::vector<std::size_t> calls;
  const std::size_t pattern[] = {0, 1, 1, 2, 3, 4093, 0, 2048, 7, 3001, 1, 4000, 63, 2};
  std::size_t done = 0;
  for (std::size_t i = 0; done < total; ++i) {
    const std::size_t call = std::min(pattern[i % std::size(pattern)], total - done);
    calls.push_back(call);
    done += call;
  }
  return {std::move(bits), std::move(calls)};
}

// Replays a recording on the fast path and reports the first mismatch.
void expectReplayMatches(const Recording& recording, BpskHardNoise& noise,
                         const std::string& label) {
  noise.reset(recording.start, recording.sigma);
  std::vector<std::uint8_t> decisions(recording.bits.size(), 0xEE);
  std::size_t done = 0;
  for (std::size_t c = 0; c < recording.calls.size(); ++c) {
    const std::size_t call = recording.calls[c];
    noise.transmit(std::span(recording.bits).subspan(done, call),
                   std::span(decisions).subspan(done, call));
    done += call;
    // generatorState replays the jump from the seed; checking it on every call is cheap enough
    // for a few hundred calls.
    ASSERT_TRUE(sameGenerator(noise.generatorState(), recording.afterCall[c]))
        << label << " generator differs after call " << c;
  }
  for (std::size_t i = 0; i < decisions.size(); ++i) {
    ASSERT_EQ(decisions[i], recording.decisions[i]) << label << " bit " << i;
  }
}

TEST(BpskHardNoise, OracleMatchesSampleValuesOfTheGenerator) {
  // Seeded with 1 the first Gaussian samples are about -0.2015376, 0.7994209, -0.3819961 and
  // -1.160021; the oracle's sampler also agrees with the shipped one bit for bit.
  StraightBpsk oracle(seeded(1), 1.0f);
  UniformGenerator shipped = seeded(1);
  const double expected[] = {-0.2015376, 0.7994209, -0.3819961, -1.160021};
  for (const double value : expected) {
    const long double sample = oracle.polar();
    EXPECT_NEAR(static_cast<double>(sample), value, 5e-7);
    EXPECT_EQ(sample, gaussian(shipped));
  }
  for (int i = 0; i < 10000; ++i)
    ASSERT_EQ(oracle.polar(), gaussian(shipped)) << i;
}

struct PointCase {
  std::int32_t seed;
  double ebN0;
  std::size_t bits;
};

// Every kernel against the oracle over seeds and Eb/N0 from -5 to 12 dB.
TEST(BpskHardNoise, MatchesTheStraightforwardRuleForEveryKernel) {
  const PointCase cases[] = {
      {0, -5.0, 600000},      {1, -3.0, 600000},
      {-1, -1.0, 600000},     {1, 0.0, 600000},
      {12345, 1.5, 500000},   {-987654321, 3.0, 500000},
      {2024, 4.0, 500000},    {std::numeric_limits<std::int32_t>::min(), 5.0, 400000},
      {7, 6.5, 400000},       {std::numeric_limits<std::int32_t>::max(), 8.0, 300000},
      {424242, 10.0, 300000}, {-31337, 12.0, 300000},
  };
  const auto kernels = kernelsToTest();
  for (const PointCase& point : cases) {
    auto [bits, calls] = randomTraffic(static_cast<std::uint32_t>(point.seed) * 2654435761u + 17,
                                       scaled(point.bits));
    const Recording recording =
        record(seeded(point.seed), sigmaAt(point.ebN0), std::move(bits), std::move(calls));
    for (const auto kernel : kernels) {
      BpskHardNoise noise(kernel);
      ASSERT_EQ(noise.kernel(), kernel);
      const std::string label = "seed " + std::to_string(point.seed) + " EbN0 " +
                                std::to_string(point.ebN0) + " kernel " + kernelName(kernel);
      expectReplayMatches(recording, noise, label);
      EXPECT_TRUE(noise.fastPathActive()) << label;
    }
  }
}

// Random seeds, random Eb/N0: a broad sweep with the automatic kernel.
TEST(BpskHardNoise, MatchesTheStraightforwardRuleOnRandomPoints) {
  std::mt19937 random(99);
  BpskHardNoise noise;
  for (int run = 0; run < 6; ++run) {
    const auto seed = static_cast<std::int32_t>(random());
    const double ebN0 = -5.0 + 17.0 * std::uniform_real_distribution<double>()(random);
    auto [bits, calls] = randomTraffic(random(), scaled(250000));
    const Recording recording =
        record(seeded(seed), sigmaAt(ebN0), std::move(bits), std::move(calls));
    expectReplayMatches(recording, noise,
                        "seed " + std::to_string(seed) + " EbN0 " + std::to_string(ebN0));
  }
}

// Widened undecided bands send many (or all) pairs and decisions to the extended-precision path;
// nothing may change, and the counters show the path was taken.
TEST(BpskHardNoise, WidenedBandsTakeTheExactPathWithoutChangingResults) {
  struct WideCase {
    double factor;
    double ebN0;
    std::int32_t seed;
  };
  const WideCase cases[] = {{1e3, 0.0, 5}, {1e9, 3.0, -6}, {1e300, -5.0, 11}, {1e300, 10.0, 0}};
  for (const WideCase& wide : cases) {
    auto [bits, calls] = randomTraffic(static_cast<std::uint32_t>(wide.seed) + 1, scaled(60000));
    const Recording recording =
        record(seeded(wide.seed), sigmaAt(wide.ebN0), std::move(bits), std::move(calls));
    for (const auto kernel : kernelsToTest()) {
      BpskHardNoise noise(kernel);
      noise.widenUndecidedBandsForTesting(wide.factor);
      const std::string label = "factor " + std::to_string(wide.factor) + " EbN0 " +
                                std::to_string(wide.ebN0) + " kernel " + kernelName(kernel);
      expectReplayMatches(recording, noise, label);
      EXPECT_GT(noise.fallbackCounts().decisions, 0u) << label;
      if (wide.factor >= 1e9) {
        EXPECT_GT(noise.fallbackCounts().acceptance, 0u) << label;
      }
    }
  }
}

// Received values next to 0: sigma = float(1 / |g|) puts g sigma within a single-precision
// rounding of 1, so rx is within an ulp or two of 0 (and exactly 0 for some neighbours of that
// sigma). The bit is chosen so that the noise points away from it; the decision then depends on
// the last rounding and must come from the exact path.
TEST(BpskHardNoise, ReceivedValuesNextToZeroAreDecidedExactly) {
  StraightBpsk source(seeded(3), 1.0f);
  std::vector<long double> samples;
  for (int i = 0; i < 2 * 400; ++i)
    samples.push_back(source.polar());
  BpskHardNoise noise;
  int tested = 0;
  int flipped = 0;
  for (std::size_t j = 0; j < 400 && tested < 120; ++j) {
    const long double g = samples[2 * j];
    if (fabsl(g) < 0.07L) continue;  // sigma would exceed the fast range
    ++tested;
    const float centre = static_cast<float>(1.0L / fabsl(g));
    std::vector<std::uint8_t> bits(j + 1);
    for (std::size_t i = 0; i < j; ++i)
      bits[i] = static_cast<std::uint8_t>((i * 7 + j) & 1u);
    bits[j] = g > 0 ? 0 : 1;
    float sigma = centre;
    for (int step = 0; step < 3; ++step)
      sigma = std::nextafter(sigma, 0.0f);
    for (int step = -3; step <= 3; ++step, sigma = std::nextafter(sigma, 100.0f)) {
      StraightBpsk oracle(seeded(3), sigma);
      std::vector<std::uint8_t> expected;
      for (const std::uint8_t bit : bits)
        expected.push_back(oracle.send(bit));
      noise.reset(seeded(3), sigma);
      std::vector<std::uint8_t> decisions(bits.size());
      noise.transmit(bits, decisions);
      ASSERT_EQ(decisions, expected) << "sample " << j << " step " << step;
      ASSERT_GE(noise.fallbackCounts().decisions, 1u) << "sample " << j << " step " << step;
      flipped += decisions[j] != bits[j];
    }
  }
  EXPECT_GE(tested, 100);
  EXPECT_GT(flipped, 0);  // both outcomes occur next to the threshold
  EXPECT_LT(flipped, 7 * tested);
}

// The channel error rate is Q(1 / sigma) (a random check on top of the identity tests: the
// decisions are those of an AWGN channel at the stated deviation).
TEST(BpskHardNoise, ChannelErrorRateIsTheGaussianTail) {
  const std::size_t bitsPerPoint = scaled(1000000);
  for (const double ebN0 : {-5.0, 0.0, 4.0, 8.0}) {
    const float sigma = sigmaAt(ebN0);
    BpskHardNoise noise;
    noise.reset(seeded(17), sigma);
    std::vector<std::uint8_t> bits(4000);
    std::vector<std::uint8_t> decisions(bits.size());
    std::size_t errors = 0;
    for (std::size_t done = 0; done < bitsPerPoint; done += bits.size()) {
      for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] = static_cast<std::uint8_t>((i ^ done) & 1u);
      noise.transmit(bits, decisions);
      for (std::size_t i = 0; i < bits.size(); ++i)
        errors += decisions[i] != bits[i];
    }
    const double total =
        static_cast<double>((bitsPerPoint + bits.size() - 1) / bits.size() * bits.size());
    const double expected = 0.5 * std::erfc(1.0 / (static_cast<double>(sigma) * std::sqrt(2.0)));
    const double deviation = std::sqrt(expected * (1.0 - expected) / total);
    EXPECT_NEAR(static_cast<double>(errors) / total, expected, 5.0 * deviation + 1e-9)
        << "EbN0 " << ebN0;
  }
}

// Around the threshold at every scale: random generator states whose first Gaussian g is the x
// noise of bit 0, sent so that g points away from it, and sigma = (1 + delta) / |g| with delta
// from +-2^-6 down to +-2^-22. The small offsets fall inside the undecided band, the large ones
// are settled by the bound, and the edges of the band lie in between for every sigma.
TEST(BpskHardNoise, DecisionsAroundTheThresholdAtEveryScale) {
  std::mt19937_64 random(12345);
  BpskHardNoise noise;
  int checks = 0;
  for (std::size_t sample = 0; sample < scaled(1500); ++sample) {
    const auto state1 = static_cast<std::uint32_t>(random()) & 0x1FFFFFu;
    const UniformGenerator start(state1, static_cast<std::uint32_t>(random()) & 0x7FFFFFFFu);
    const long double g = StraightBpsk(start, 1.0f).polar();
    if (fabsl(g) < 0.07L) continue;
    const std::vector<std::uint8_t> bits{static_cast<std::uint8_t>(g > 0 ? 0 : 1), 1, 0};
    for (int exponent = 6; exponent <= 22; exponent += 2) {
      for (const double sign : {-1.0, 1.0}) {
        const double delta = sign * std::ldexp(1.0, -exponent);
        const auto sigma = static_cast<float>((1.0 + delta) / static_cast<double>(fabsl(g)));
        StraightBpsk oracle(start, sigma);
        std::vector<std::uint8_t> expected;
        for (const std::uint8_t bit : bits)
          expected.push_back(oracle.send(bit));
        noise.reset(start, sigma);
        std::vector<std::uint8_t> decisions(bits.size());
        noise.transmit(bits, decisions);
        ASSERT_EQ(decisions, expected) << "sample " << sample << " delta " << delta;
        ++checks;
      }
    }
  }
  EXPECT_GT(checks, 1000);
}

// ---- Crafted generator states --------------------------------------------------------------

constexpr std::uint32_t kMask1 = 0x1FFFFFu;
constexpr std::uint32_t kMask2 = 0x7FFFFFFFu;

struct State {
  std::uint32_t state1;
  std::uint32_t state2;
};

State forward(State state) {
  for (int round = 0; round < 6; ++round) {
    const std::uint32_t next1 = state.state2 & kMask1;
    state.state2 = ((state.state2 >> 21) ^ ((state.state1 ^ state.state2) << 10)) & kMask2;
    state.state1 = next1;
  }
  return state;
}

// Undoes six rounds of masked states: state2 = state1' | (state2' & 0x3FF) << 21 and
// state1 = (state2' >> 10) ^ (state2 & mask1).
State backward(State state) {
  for (int round = 0; round < 6; ++round) {
    const std::uint32_t low = state.state1;
    const std::uint32_t previous2 = low | ((state.state2 & 0x3FFu) << 21);
    const std::uint32_t previous1 = ((state.state2 >> 10) & kMask1) ^ low;
    state = {previous1, previous2};
  }
  return state;
}

// A generator whose first step leaves state2 = first ^ delta for some delta < 2^freeBits and whose
// second step leaves state2 equal to `second` in bits fixedFrom..30. The step is affine in the 21
// bits of state1 and in delta, so the wanted bits are a linear system over GF(2); returns false
// when it has no solution.
bool craftGenerator(std::uint32_t first, int freeBits, std::uint32_t second, int fixedFrom,
                    UniformGenerator& generator) {
  struct Row {
    std::uint32_t image = 0;
    std::uint64_t unknowns = 0;
  };
  const std::uint32_t fixed = kMask2 & ~((1u << fixedFrom) - 1);
  const std::uint32_t constant = forward({0, first}).state2;
  Row basis[31];
  for (int unknown = 0; unknown < 21 + freeBits; ++unknown) {
    const State unit = unknown < 21 ? State{1u << unknown, 0} : State{0, 1u << (unknown - 21)};
    Row row{forward(unit).state2 & fixed, std::uint64_t{1} << unknown};
    for (int bit = 30; bit >= 0 && row.image != 0; --bit) {
      if (((row.image >> bit) & 1u) == 0) continue;
      if (basis[bit].image == 0) {
        basis[bit] = row;
        break;
      }
      row.image ^= basis[bit].image;
      row.unknowns ^= basis[bit].unknowns;
    }
  }
  std::uint32_t wanted = (second ^ constant) & fixed;
  std::uint64_t solution = 0;
  for (int bit = 30; bit >= 0; --bit) {
    if (((wanted >> bit) & 1u) == 0) continue;
    if (basis[bit].image == 0) return false;
    wanted ^= basis[bit].image;
    solution ^= basis[bit].unknowns;
  }
  const State afterFirst{static_cast<std::uint32_t>(solution & kMask1),
                         first ^ static_cast<std::uint32_t>(solution >> 21)};
  const State start = backward(afterFirst);
  generator = UniformGenerator(start.state1, start.state2);
  return true;
}

TEST(BpskHardNoise, CraftedStatesGiveTheWantedFirstPair) {
  UniformGenerator generator;
  ASSERT_TRUE(craftGenerator(1u << 30, 8, 1u << 30, 8, generator));
  generator.next();
  EXPECT_EQ(generator.state2() >> 8, 1u << 22);
  generator.next();
  EXPECT_EQ(generator.state2() >> 8, 1u << 22);
}

// First pairs at the traps: w1 and w2 both within 2^-21 of 0 (s far below 2^-40), w1 = +-1
// exactly with w2 within 2^-21 of 0 (s just above 1, rejected), w1 at a tie of its 24-bit
// rounding, w1 next to 0 with an ordinary w2.
TEST(BpskHardNoise, TrapPairsAtTheStartOfTheSequence) {
  struct Trap {
    std::uint32_t first;
    int freeBits;
    std::uint32_t second;
    int fixedFrom;
    const char* what;
  };
  const Trap traps[] = {
      {1u << 30, 8, 1u << 30, 9, "w1 tiny and positive, tiny s"},
      {(1u << 30) - 256, 8, 1u << 30, 9, "w1 tiny and negative, tiny s"},
      {kMask2 - 31, 5, 1u << 30, 10, "w1 = +1, s just above 1"},
      {0, 5, 1u << 30, 10, "w1 = -1, s just above 1"},
      {(1u << 30) + (1u << 23), 0, 1u << 30, 31, "w1 at a 24-bit tie"},
      {1u << 30, 0, 123456789u, 31, "w1 = +2^-31, ordinary w2"},
  };
  for (const Trap& trap : traps) {
    UniformGenerator start;
    ASSERT_TRUE(craftGenerator(trap.first, trap.freeBits, trap.second, trap.fixedFrom, start))
        << trap.what;
    for (const float sigma : {0.02f, 0.3f, 1.0f, 3.0f, 15.5f}) {
      for (const std::uint8_t firstBit : {0, 1}) {
        std::vector<std::uint8_t> bits(300);
        for (std::size_t i = 0; i < bits.size(); ++i)
          bits[i] = static_cast<std::uint8_t>(i & 1u);
        bits[0] = firstBit;
        StraightBpsk oracle(start, sigma);
        std::vector<std::uint8_t> expected;
        for (const std::uint8_t bit : bits)
          expected.push_back(oracle.send(bit));
        for (const auto kernel : kernelsToTest()) {
          BpskHardNoise noise(kernel);
          noise.reset(start, sigma);
          std::vector<std::uint8_t> decisions(bits.size());
          noise.transmit(bits, decisions);
          ASSERT_EQ(decisions, expected) << trap.what << " sigma " << sigma << " first bit "
                                         << int{firstBit} << " kernel " << kernelName(kernel);
          ASSERT_TRUE(sameGenerator(noise.generatorState(), oracle.generator())) << trap.what;
        }
      }
    }
  }
  // The tiny-s pair is the first Gaussian; sent as 0 its positive w1 points away, so its
  // decision is recomputed exactly.
  UniformGenerator tiny;
  ASSERT_TRUE(craftGenerator(1u << 30, 8, 1u << 30, 9, tiny));
  BpskHardNoise noise;
  noise.reset(tiny, 1.0f);
  std::vector<std::uint8_t> decisions(1);
  noise.transmit(std::vector<std::uint8_t>{0}, decisions);
  EXPECT_EQ(noise.fallbackCounts().decisions, 1u);

  // w1 = +-1 with |w2| <= 2^-24: s = 1 + w2^2 is within the undecided band around 1, and the
  // exact path rejects the pair. (k2 within 2^6 of 2^30 gives |w2| <= 2^-24.)
  UniformGenerator nearOne;
  bool found = false;
  for (const std::uint32_t first : {kMask2 - 31, 0u}) {
    for (const std::uint32_t second : {1u << 30, (1u << 30) - 1}) {
      found = found || craftGenerator(first, 5, second, 6, nearOne);
    }
  }
  ASSERT_TRUE(found);
  StraightBpsk oracle(nearOne, 0.5f);
  const std::vector<std::uint8_t> bits(50, 1);
  std::vector<std::uint8_t> expected;
  for (const std::uint8_t bit : bits)
    expected.push_back(oracle.send(bit));
  noise.reset(nearOne, 0.5f);
  std::vector<std::uint8_t> fifty(bits.size());
  noise.transmit(bits, fifty);
  EXPECT_EQ(fifty, expected);
  EXPECT_EQ(noise.fallbackCounts().acceptance, 1u);
}

// ---- Configurations outside the fast range, state and outputs ------------------------------

TEST(BpskHardNoise, OutOfRangeConfigurationsFollowTheStraightforwardPath) {
  // bit 31 of state2 reaches the first round's right shift
  const UniformGenerator wideState(seeded(8).state1(), 0x80001234u);
  struct OutCase {
    UniformGenerator start;
    float sigma;
    const char* what;
  };
  const OutCase cases[] = {
      {seeded(4), 16.5f, "sigma above 16"},
      {seeded(4), 300.0f, "huge sigma: far points keep the sent label"},
      {seeded(4), -0.7f, "negative sigma"},
      {seeded(4), std::numeric_limits<float>::quiet_NaN(), "NaN sigma"},
      {seeded(4), std::numeric_limits<float>::infinity(), "infinite sigma"},
      {wideState, 0.7f, "state2 above its mask"},
  };
  for (const OutCase& out : cases) {
    auto [bits, calls] = randomTraffic(4, 3000);
    const Recording recording = record(out.start, out.sigma, std::move(bits), std::move(calls));
    BpskHardNoise noise;
    expectReplayMatches(recording, noise, out.what);
    EXPECT_FALSE(noise.fastPathActive()) << out.what;
  }
  // Sigma 0 and 16 are inside: no noise decides every bit as sent.
  for (const float sigma : {0.0f, -0.0f, 16.0f}) {
    auto [bits, calls] = randomTraffic(5, 5000);
    const Recording recording = record(seeded(9), sigma, std::move(bits), std::move(calls));
    BpskHardNoise noise;
    expectReplayMatches(recording, noise, "sigma " + std::to_string(sigma));
    EXPECT_TRUE(noise.fastPathActive());
  }
}

TEST(BpskHardNoise, GeneratorStateBeforeAndWithoutTraffic) {
  BpskHardNoise noise;
  std::vector<std::uint8_t> decisions(4, 7);
  const std::vector<std::uint8_t> bits{1, 0, 1, 1};
  noise.transmit(bits, decisions);  // before any reset: nothing is sent
  EXPECT_EQ(decisions, std::vector<std::uint8_t>(4, 7));

  const UniformGenerator start = seeded(-77);  // state1 holds all 32 bits of the seed
  noise.reset(start, 0.5f);
  EXPECT_TRUE(sameGenerator(noise.generatorState(), start));
  noise.transmit(std::span<const std::uint8_t>(), std::span<std::uint8_t>());
  EXPECT_TRUE(sameGenerator(noise.generatorState(), start));

  // A reset restarts the sequence.
  noise.transmit(bits, decisions);
  const std::vector<std::uint8_t> first = decisions;
  noise.transmit(bits, decisions);
  noise.reset(start, 0.5f);
  noise.transmit(bits, decisions);
  EXPECT_EQ(decisions, first);
  EXPECT_EQ(noise.fallbackCounts().decisions + noise.fallbackCounts().acceptance, 0u);
}

TEST(BpskHardNoise, ShortOutputStillDrawsTheNoiseOfEveryBit) {
  std::vector<std::uint8_t> bits(1000);
  for (std::size_t i = 0; i < bits.size(); ++i)
    bits[i] = static_cast<std::uint8_t>(i % 3 == 0);
  StraightBpsk oracle(seeded(21), 1.2f);
  std::vector<std::uint8_t> expected;
  for (const std::uint8_t bit : bits)
    expected.push_back(oracle.send(bit));

  BpskHardNoise noise;
  noise.reset(seeded(21), 1.2f);
  std::vector<std::uint8_t> decisions(600, 9);
  noise.transmit(bits, decisions);
  EXPECT_TRUE(std::equal(decisions.begin(), decisions.end(), expected.begin()));
  EXPECT_TRUE(sameGenerator(noise.generatorState(), oracle.generator()));
}

TEST(BpskHardNoise, NonZeroBytesCountAsOne) {
  const std::vector<std::uint8_t> ones(5000, 1);
  const std::vector<std::uint8_t> other(5000, 0x80);
  BpskHardNoise noise;
  std::vector<std::uint8_t> a(ones.size());
  std::vector<std::uint8_t> b(ones.size());
  noise.reset(seeded(2), 1.5f);
  noise.transmit(ones, a);
  noise.reset(seeded(2), 1.5f);
  noise.transmit(other, b);
  EXPECT_EQ(a, b);
}

TEST(BpskHardNoise, SliceOutputSetsOnlyItsBit) {
  auto [bits, calls] = randomTraffic(77, 20000);
  BpskHardNoise noise;
  noise.reset(seeded(13), 0.8f);
  std::vector<std::uint8_t> bytes(bits.size());
  noise.transmit(bits, bytes);

  for (const unsigned slice : {0u, 17u, 63u}) {
    std::vector<std::uint64_t> words(bits.size(), 0x5555555555555555ull);
    noise.reset(seeded(13), 0.8f);
    noise.transmit(bits, words, slice);
    for (std::size_t i = 0; i < bits.size(); ++i) {
      const std::uint64_t mask = std::uint64_t{1} << slice;
      ASSERT_EQ((words[i] >> slice) & 1u, bytes[i]) << "slice " << slice << " bit " << i;
      ASSERT_EQ(words[i] & ~mask, 0x5555555555555555ull & ~mask) << "slice " << slice;
    }
  }
  // A slice beyond the word writes nothing but still draws the noise.
  std::vector<std::uint64_t> words(bits.size(), 7);
  noise.reset(seeded(13), 0.8f);
  noise.transmit(bits, words, 64);
  EXPECT_EQ(words, std::vector<std::uint64_t>(bits.size(), 7));
  BpskHardNoise other;
  other.reset(seeded(13), 0.8f);
  other.transmit(bits, bytes);
  EXPECT_TRUE(sameGenerator(noise.generatorState(), other.generatorState()));
}

}  // namespace
}  // namespace tsim
