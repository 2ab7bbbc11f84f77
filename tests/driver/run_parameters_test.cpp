#include "driver/run_parameters.h"

#include <gtest/gtest.h>

#include <vector>

#include <string>

namespace tsim {
namespace {

struct ParamCase {
  const char* name;
  std::string text;
  ParamFileStatus status;
  float low, high, step;
  long long volume, minBlockErr;
  int itert;
};

const std::string kSixLines =
    "EbN0_low=2.5\nEbN0_high=4\nEbN0_step=0.5\nvolume=1000\nminBlockErr=7\nitert=5\n";

class ParamReaderTest : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParamReaderTest, ReadsLikeFormattedInput) {
  const ParamCase& c = GetParam();
  const ParamFileResult r = parseRunParameters(c.text);
  ASSERT_EQ(r.status, c.status);
  if (c.status != ParamFileStatus::ok) return;
  EXPECT_EQ(r.parameters.EbN0_low, c.low);
  EXPECT_EQ(r.parameters.EbN0_high, c.high);
  EXPECT_EQ(r.parameters.EbN0_step, c.step);
  EXPECT_EQ(r.parameters.volume, c.volume);
  EXPECT_EQ(r.parameters.minBlockErr, c.minBlockErr);
  EXPECT_EQ(r.parameters.itert, c.itert);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParamReaderTest,
    ::testing::Values(
        ParamCase{"six_lines", kSixLines, ParamFileStatus::ok, 2.5f, 4.0f, 0.5f, 1000, 7, 5},
        ParamCase{"itert_clamped_high",
                  "EbN0_low=1\nEbN0_high=2\nEbN0_step=1\nvolume=5\nminBlockErr=1\nitert=25\n",
                  ParamFileStatus::ok, 1.0f, 2.0f, 1.0f, 5, 1, 10},
        ParamCase{"itert_clamped_low",
                  "EbN0_low=1\nEbN0_high=2\nEbN0_step=1\nvolume=5\nminBlockErr=1\nitert=1",
                  ParamFileStatus::ok, 1.0f, 2.0f, 1.0f, 5, 1, 3},
        // Blanks around '=' do not match the pattern: that field keeps its default.
        ParamCase{"blanks_around_equals",
                  "EbN0_low = 2\nEbN0_high=4\nEbN0_step=0.5\nvolume=1000\nminBlockErr=7\nitert=5\n",
                  ParamFileStatus::ok, 1.0f, 4.0f, 0.5f, 1000, 7, 5},
        // A leading empty line shifts every line into the slot above it: all defaults.
        ParamCase{"leading_empty_line", "\n" + kSixLines, ParamFileStatus::ok, 1.0f, 3.5f, 0.1f,
                  500000, 20, 10},
        ParamCase{"five_lines_with_newline",
                  "EbN0_low=2\nEbN0_high=3\nEbN0_step=0.5\nvolume=100\nminBlockErr=3\n",
                  ParamFileStatus::ok, 2.0f, 3.0f, 0.5f, 100, 3, 10},
        ParamCase{"five_lines_without_newline",
                  "EbN0_low=2\nEbN0_high=3\nEbN0_step=0.5\nvolume=100\nminBlockErr=3",
                  ParamFileStatus::endedEarly, 0, 0, 0, 0, 0, 0},
        ParamCase{"empty_file", "", ParamFileStatus::endedEarly, 0, 0, 0, 0, 0, 0},
        // Text after a value is ignored, also a unit right after the number.
        ParamCase{"comments_after_values",
                  "EbN0_low=2 dB\nEbN0_high=3\nEbN0_step=0.5 step\nvolume=200000 bits\n"
                  "minBlockErr=3 blocks\nitert=4 iterations",
                  ParamFileStatus::ok, 2.0f, 3.0f, 0.5f, 200000, 3, 4},
        // Volumes beyond 32 bits are kept whole.
        ParamCase{"large_volume",
                  "EbN0_low=2\nEbN0_high=3\nEbN0_step=0.5\nvolume=10000000000\nminBlockErr=3\n",
                  ParamFileStatus::ok, 2.0f, 3.0f, 0.5f, 10000000000LL, 3, 10},
        ParamCase{"crlf_line_ends",
                  "EbN0_low=2\r\nEbN0_high=3\r\nEbN0_step=0.5\r\nvolume=9\r\nminBlockErr=3\r\n"
                  "itert=6\r\n",
                  ParamFileStatus::ok, 2.0f, 3.0f, 0.5f, 9, 3, 6}),
    [](const ::testing::TestParamInfo<ParamCase>& info) { return std::string(info.param.name); });

// Input as the format allows it gives no diagnostic.
TEST(ParamReaderTest, CorrectInputsSayNothing) {
  for (const std::string& text :
       {kSixLines,
        std::string("EbN0_low=2\nEbN0_high=3\nEbN0_step=0.5\nvolume=100\nminBlockErr=3\n"),
        std::string("EbN0_low=2\nEbN0_high=3\nEbN0_step=0.5\nvolume=100\nminBlockErr=3\n\n"),
        std::string("EbN0_low=2\r\nEbN0_high=3\r\nEbN0_step=0.5\r\nvolume=9\r\nminBlockErr=3\r\n"
                    "itert=6\r\n"),
        std::string("EbN0_low=-2.5e-1 dB\nEbN0_high=+3\nEbN0_step=.5\nvolume=200000 bits\n"
                    "minBlockErr=3\titert\nitert=4 iterations\nmore text\n")}) {
    const ParamFileResult r = parseRunParameters(text);
    EXPECT_EQ(r.status, ParamFileStatus::ok) << text;
    EXPECT_TRUE(r.diagnostics.empty()) << text << r.diagnostics.front();
  }
}

// Numbers the fields cannot hold are refused, naming the line, the setting and the range.
TEST(ParamReaderTest, NumbersBeyondTheirFieldAreRefused) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"EbN0_low=1e39\nEbN0_high=3\nEbN0_step=1\nvolume=1\nminBlockErr=1\n",
       "param.txt:1: EbN0_low=1e39 lies outside the range of a single-precision number (about "
       "-3.4e38..3.4e38)"},
      {"EbN0_low=1\nEbN0_high=3\nEbN0_step=1\nvolume=4611686018427387905\nminBlockErr=1\n",
       "param.txt:4: volume=4611686018427387905 lies outside 1..4611686018427387904 (2^62) "
       "information bits per point"},
      {"EbN0_low=1\nEbN0_high=3\nEbN0_step=1\nvolume=1\nminBlockErr=-2147483649\n",
       "param.txt:5: minBlockErr=-2147483649 lies outside the 32-bit integer range "
       "-2147483648..2147483647"},
  };
  for (const auto& c : cases) {
    const ParamFileResult r = parseRunParameters(c.text);
    EXPECT_EQ(r.status, ParamFileStatus::outOfRange) << c.text;
    EXPECT_EQ(r.message, c.message);
  }
  // The largest volume is accepted.
  EXPECT_EQ(parseRunParameters(
                "EbN0_low=1\nEbN0_high=3\nEbN0_step=1\nvolume=4611686018427387904\nminBlockErr=1\n")
                .parameters.volume,
            kMaxVolume);
}

TEST(ParamReaderTest, MissingFileIsReported) {
  EXPECT_EQ(readRunParameters("/nonexistent/param.txt").status, ParamFileStatus::cannotOpen);
}

TEST(RunParametersTest, FixedSettingsAreTheProgramsOwn) {
  RunParameters p;
  p.modulationType = 2;
  p.bps = 3;
  p.MQ = 16;
  p.runMode = 3;
  p.printProgress = true;
  p.printblocks = 7;
  p.printErrorBlocks = true;
  applyFixedSettings(p);
  EXPECT_EQ(p.modulationType, 1);
  EXPECT_EQ(p.bps, 1);
  EXPECT_EQ(p.MQ, 2);
  EXPECT_EQ(p.runMode, 0);
  EXPECT_FALSE(p.printProgress);
  EXPECT_EQ(p.printblocks, 50000);
  EXPECT_FALSE(p.printErrorBlocks);
  EXPECT_EQ(p.SNR, 3.2f);
}

TEST(RunParametersTest, RejectsRunsThatCouldNotEnd) {
  RunParameters p;
  EXPECT_EQ(validateRunParameters(p), "");
  p.EbN0_step = 0.0f;
  EXPECT_NE(validateRunParameters(p), "");
  p.EbN0_low = 5.0f;  // an empty sweep needs no step
  EXPECT_EQ(validateRunParameters(p), "");
  p = RunParameters{};
  p.volume = 0;
  EXPECT_NE(validateRunParameters(p), "");
  p = RunParameters{};
  p.minBlockErr = 0;
  EXPECT_NE(validateRunParameters(p), "");
  p.runMode = 1;  // the tuning runs replace minBlockErr by volume
  EXPECT_EQ(validateRunParameters(p), "");
}

TEST(RunRandomTest, KnownSequence) {
  RunRandom random;
  random.seed(0);
  // x1 = 2531011 -> 38; x2 = 2531011 * 214013 + 2531011 mod 2^32 -> 7719.
  EXPECT_EQ(random.next(), 38);
  EXPECT_EQ(random.next(), 7719);
  random.seed(0);
  EXPECT_EQ(random.next(), 38);
}

// The bits of a block drawn at once are those of next() >= 16384 one draw after the other, and
// the generator ends where as many draws leave it, for counts below, at and around the chains'
// width and long ones, from several states.
TEST(RunRandomTest, DrawnBitsEqualDrawingOneByOne) {
  for (const std::uint32_t seed : {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 123456789u}) {
    for (const std::size_t count : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 1281u, 4000u}) {
      RunRandom one;
      one.seed(seed);
      RunRandom many;
      many.seed(seed);
      std::vector<std::uint8_t> expected(count);
      for (std::uint8_t& bit : expected)
        bit = one.next() >= 16384 ? 1 : 0;
      std::vector<std::uint8_t> drawn(count + 1, 7);
      many.drawBits(drawn.data(), count);
      EXPECT_EQ(std::vector<std::uint8_t>(drawn.begin(), drawn.end() - 1), expected)
          << "seed " << seed << " count " << count;
      EXPECT_EQ(drawn.back(), 7) << "nothing written past the count";
      EXPECT_EQ(many.state(), one.state()) << "seed " << seed << " count " << count;
    }
  }
}

// Jumping ahead equals drawing one by one, from any state, for counts of 0, 1 and many; counts
// beyond what can be stepped are checked by splitting them and by the period of 2^32.
TEST(RunRandomTest, DiscardEqualsStepping) {
  for (const std::uint32_t seed : {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 123456789u}) {
    RunRandom stepped;
    stepped.seed(seed);
    std::uint64_t done = 0;
    for (const std::uint64_t count : {0ull, 1ull, 2ull, 3ull, 1000ull, 65537ull, 1234567ull}) {
      for (std::uint64_t k = 0; k < count; ++k)
        stepped.next();
      done += count;
      RunRandom jumped;
      jumped.seed(seed);
      jumped.discard(done);
      ASSERT_EQ(jumped.state(), stepped.state()) << "seed " << seed << " after " << done;
      EXPECT_EQ(jumped.next(), stepped.next());
      ++done;
    }
  }
  const std::uint64_t large = 0x7FFFFFFFFFull * 977 + 12345;
  RunRandom whole;
  whole.seed(42);
  whole.discard(large);
  RunRandom split;
  split.seed(42);
  split.discard(large / 3);
  split.discard(large - large / 3);
  EXPECT_EQ(whole.state(), split.state());
  RunRandom period;
  period.seed(42);
  period.discard(std::uint64_t{1} << 32);
  EXPECT_EQ(period.state(), 42u);
}

}  // namespace
}  // namespace tsim
