/*
 * Checks how a multi-threshold codec is derived from a parsed code description: its branch counts,
 * block length and distance, its default and partly given iteration settings, and how its
 * iteration count is clamped. It also checks that validateCodecSettings and the codec's own
 * validity agree case by case. Finally it covers createCodec reading a description file: a
 * rejected tap goes to the console and waits for a key, while unreadable files and rejected
 * settings are reported only through the message string.
 */
#include "codec/multi_threshold_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codec/code_description.h"
#include "codec/codec_settings.h"
#include "codec_test_support.h"
#include "platform/console.h"
#include "platform/text_out.h"

namespace tsim {
namespace {

using codec_test::makeCodec;
using codec_test::parseOrFail;

// One information and one check branch with taps 0, 3, 19 and 42; the codec built from it has a
// block length of 85, which is 2 x 42 + 1.
const char* const kWorkedExample = "nk=1\n  nr=1\n  i=0  v=0  4  0  3  19  42\n";

// Expected branch counts, block length and code distance for one description text; the listed
// lengths all equal twice the largest used tap plus one, e.g. 2 x 13 + 1 = 27 for the rate 2/3
// code.
struct DerivedCase {
  const char* name;
  std::string text;
  int nk, nr, blockLength, codeDistance;
  const char* rateLine;
};

TEST(MultiThresholdCodec, DerivedValues) {
  // Six information branches on one check branch; only the first four are expected to be used, so
  // the used taps are 0, 5, 0, 1, 7, 2 and 9, giving a length of 2 x 9 + 1 = 19.
  std::string sixBranches = "nk=6\n  nr=1\n";
  for (const char* taps : {"2  0  5", "3  0  1  7", "1  2", "2  0  9", "1  500", "1  999"}) {
    sixBranches += std::string("  i=0  v=0  ") + taps + "\n";
  }
  // The expected distances are one more than the fewest taps that any used information branch has
  // across the used check branches, e.g. 1 + 1 = 2 for the six-branch code, whose branch 2 has the
  // single tap 2.
  const std::vector<DerivedCase> cases = {
      {"taps 0 only", "nk=1\n  nr=1\n  i=0  v=0  1  0\n", 1, 1, 1, 2, "R=0.50"},
      {"no check branches", "nk=1\n  nr=0\n", 1, 0, 1, 1, "R=1.00"},
      // Polynomials 5 and 6 are read but neither lengthen the block nor enter the distance.
      {"six information branches", sixBranches, 4, 1, 19, 2, "R=0.80"},
      {"rate 1/4", "nk=1\n  nr=3\n  i=0  v=0  2  0  1\n  i=0  v=1  1  4\n  i=0  v=2  1  2\n", 1, 3,
       9, 5, "R=0.25"},
      {"rate 2/3", "nk=2\n  nr=1\n  i=0  v=0  4  0  1  10  13\n  i=1  v=0  4  0  4  6  11\n", 2, 1,
       27, 5, "R=0.67"},
      // Six check branches: g(0, 4) and g(0, 5) are read, but only four branches are used.
      {"six check branches",
       "nk=1\n  nr=6\n  i=0  v=0  1  0\n  i=0  v=1  1  1\n  i=0  v=2  1  2\n  i=0  v=3  1  3\n"
       "  i=0  v=4  1  800\n  i=0  v=5  1  900\n",
       1, 4, 7, 5, "R=0.20"},
  };
  for (const DerivedCase& c : cases) {
    // Two iterations are enough here, since none of the checked values depends on the iteration
    // count.
    const auto codec = makeCodec(c.text, 2);
    EXPECT_EQ(codec->branchCounts().nk, c.nk) << c.name;
    EXPECT_EQ(codec->branchCounts().nr, c.nr) << c.name;
    EXPECT_EQ(codec->blockLength(), c.blockLength) << c.name;
    EXPECT_EQ(codec->codeDistance(), c.codeDistance) << c.name;
  }
}

// With no settings given, four iterations get thresholds falling from 2 to 0, unit weights,
// all-zero methods and types, and every branch in use.
TEST(MultiThresholdCodec, DefaultIterationSettings) {
  const auto codec = makeCodec("nk=2\n  nr=1\n  i=0  v=0  1  0\n  i=1  v=0  1  1\n", 4);
  EXPECT_EQ(codec->thresholds(), (std::vector<int>{2, 1, 0, 0}));
  EXPECT_EQ(codec->weights(), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(codec->syndromeWeightMethods(), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(codec->cascadeTypes(), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(codec->tuningMetricFlags(), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(codec->checkBranchesUsed(), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(codec->infoBranchesUsed(), (std::vector<int>{2, 2, 2, 2}));
  EXPECT_EQ(codec->cascadeLength(), 0);
  EXPECT_EQ(codec->segmentCount(), 1);
  // The statistics keep one more error count than there are iterations: 5 for 4.
  EXPECT_EQ(codec->makeStatistics().errorCounts.size(), 5u);
  EXPECT_EQ(makeCodec(kWorkedExample, 1)->thresholds(), std::vector<int>{2});
}

// Given entries replace the leading defaults and the rest keep them, so thresholds {5} over three
// iterations become {5, 1, 0}.
TEST(MultiThresholdCodec, ShorterSettingListsKeepLaterDefaults) {
  CodecSettings settings;
  settings.thresholds = {5};
  settings.weights = {3, 4};
  settings.infoBranchesUsed = {0, 1, 2, 1, 1};  // entries beyond the count are ignored
  const auto codec = makeCodec("nk=2\n  nr=1\n  i=0  v=0  1  0\n  i=1  v=0  1  1\n", 3, settings);
  EXPECT_EQ(codec->thresholds(), (std::vector<int>{5, 1, 0}));
  EXPECT_EQ(codec->weights(), (std::vector<int>{3, 4, 1}));
  EXPECT_EQ(codec->infoBranchesUsed(), (std::vector<int>{0, 1, 2}));
}

TEST(MultiThresholdCodec, IterationCountStaysWithinTheConstructedCount) {
  const auto codec = makeCodec(kWorkedExample, 4);
  // Lowering the count leaves the setting vectors at their constructed length; asking for 9 clamps
  // to the constructed 4, and asking for -1 clamps to 0.
  codec->setIterationCount(2);
  EXPECT_EQ(codec->iterationCount(), 2);
  EXPECT_EQ(codec->thresholds().size(), 4u);  // the vectors keep their constructed length
  codec->setIterationCount(9);
  EXPECT_EQ(codec->iterationCount(), 4);
  codec->setIterationCount(-1);
  EXPECT_EQ(codec->iterationCount(), 0);
  EXPECT_EQ(codec->constructedIterationCount(), 4);
}

struct SettingsCase {
  const char* name;
  int iterations;
  CodecSettings settings;
  bool usable;
};

TEST(ValidateCodecSettings, RejectsWhatTheCodecCannotUse) {
  // Builds settings by applying one change to the defaults, so each case differs from them in a
  // single field.
  const auto with = [](auto change) {
    CodecSettings s;
    change(s);
    return s;
  };
  // Taken together, the cases show that parity needs a length of at least 2 and Hamming a length
  // from 8 to 2047, that types beyond the iteration count are ignored, and that segments may
  // number from 1 up to the 85 block positions.
  const std::vector<SettingsCase> cases = {
      {"defaults", 3, {}, true},
      {"no iterations", 0, {}, true},
      {"negative iteration count", -1, {}, false},
      {"parity, length 1", 2, with([](auto& s) {
         s.cascadeTypes = {0, 1};
         s.cascadeLength = 1;
       }),
       false},
      {"parity, length 2", 2, with([](auto& s) {
         s.cascadeTypes = {0, 1};
         s.cascadeLength = 2;
       }),
       true},
      {"parity only beyond the count", 2, with([](auto& s) {
         s.cascadeTypes = {0, 0, 1};
         s.cascadeLength = 0;
       }),
       true},
      {"Hamming, length 7", 1, with([](auto& s) {
         s.cascadeTypes = {2};
         s.cascadeLength = 7;
       }),
       false},
      {"Hamming, length 8", 1, with([](auto& s) {
         s.cascadeTypes = {2};
         s.cascadeLength = 8;
       }),
       true},
      {"Hamming, length 2047", 1, with([](auto& s) {
         s.cascadeTypes = {2};
         s.cascadeLength = 2047;
       }),
       true},
      {"Hamming, length 2048", 1, with([](auto& s) {
         s.cascadeTypes = {2};
         s.cascadeLength = 2048;
       }),
       false},
      {"Hamming, negative length", 1, with([](auto& s) {
         s.cascadeTypes = {2};
         s.cascadeLength = -8;
       }),
       false},
      {"other types need no length", 2, with([](auto& s) {
         s.cascadeTypes = {3, -1};
         s.cascadeLength = 0;
       }),
       true},
      {"no segments", 1, with([](auto& s) { s.segmentCount = 0; }), false},
      {"two check branches of one", 1, with([](auto& s) { s.checkBranchesUsed = {2}; }), false},
      {"no check branch", 1, with([](auto& s) { s.checkBranchesUsed = {0}; }), true},
      {"negative information branches", 1, with([](auto& s) { s.infoBranchesUsed = {-1}; }), false},
      {"two information branches of one", 1, with([](auto& s) { s.infoBranchesUsed = {2}; }),
       false},
      {"more segments than positions", 1, with([](auto& s) { s.segmentCount = 86; }), false},
      {"as many segments as positions", 1, with([](auto& s) { s.segmentCount = 85; }), true},
  };
  const CodeDescription code = parseOrFail(kWorkedExample);
  for (const SettingsCase& c : cases) {
    // An empty message means the settings are usable; a rejection must fit on one line, and the
    // codec built with the same settings must report the same validity and the same reason.
    const std::string message = validateCodecSettings(c.settings, c.iterations, code);
    EXPECT_EQ(message.empty(), c.usable) << c.name << ": " << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << c.name;
    const MultiThresholdCodec codec(code, c.iterations, c.settings);
    EXPECT_EQ(codec.isValid(), c.usable) << c.name;
    EXPECT_EQ(codec.invalidReason(), message) << c.name;
  }
  // Without the code, branch counts are checked against the four branches a code can use.
  CodecSettings four;
  // Four check branches are accepted and five are not.
  four.checkBranchesUsed = {4};
  EXPECT_TRUE(validateCodecSettings(four, 1).empty());
  four.checkBranchesUsed = {5};
  EXPECT_FALSE(validateCodecSettings(four, 1).empty());
}

TEST(MultiThresholdCodec, RejectsADescriptionItCannotUse) {
  CodeDescription code = parseOrFail(kWorkedExample);
  // Adding tap 1000 to an already parsed description makes the codec invalid even though no file
  // is read; an empty description is rejected too.
  code.generators[0][0].push_back(1000);
  const MultiThresholdCodec codec(code, 2);
  EXPECT_FALSE(codec.isValid());
  EXPECT_FALSE(codec.invalidReason().empty());
  EXPECT_EQ(MultiThresholdCodec(CodeDescription{}, 1).isValid(), false);
}

class CreateCodec : public ::testing::Test {
 protected:
  // Overwrites the single temporary path, so each call replaces the file written by the previous
  // one.
  std::string write(const std::string& text) {
    std::FILE* out = std::fopen(path_.c_str(), "w");
    EXPECT_NE(out, nullptr);
    std::fputs(text.c_str(), out);
    std::fclose(out);
    return path_;
  }
  void TearDown() override { std::remove(path_.c_str()); }

  // TearDown removes this file after every test.
  std::string path_ = ::testing::TempDir() + "create_codec_test_encoder.txt";
  RecordingConsole console_{"x"};
  // Starts non-empty so that the tests can see createCodec clear it on success or replace it with
  // its own text.
  std::string message_ = "stale";
};

TEST_F(CreateCodec, BuildsAValidCodec) {
  // A valid file leaves both the message and the console empty.
  const auto codec = createCodec(write(kWorkedExample), 3, {}, console_, message_);
  ASSERT_TRUE(codec);
  EXPECT_TRUE(codec->isValid());
  EXPECT_EQ(codec->blockLength(), 85);
  EXPECT_TRUE(message_.empty());
  EXPECT_TRUE(console_.text().empty());
}

TEST_F(CreateCodec, TapOf1000WritesItsMessageAndWaitsForAKey) {
  // A tap of 1000 or more is reported on the console with a key wait, not through the message, and
  // the codec is still returned but invalid.
  const auto codec =
      createCodec(write("nk=1\n  nr=1\n  i=0  v=0  2  0  1000\n"), 3, {}, console_, message_);
  ASSERT_TRUE(codec);
  EXPECT_FALSE(codec->isValid());
  EXPECT_EQ(console_.text(),
            "One check position is more or equal 1000 in encoder.txt \n"
            "Corect it and try again please\n"
            "Press any key");
  EXPECT_EQ(console_.keyReads(), 1);
  EXPECT_TRUE(message_.empty());
}

// A missing or malformed file is explained on the error stream (the message), never on the
// console, and does not wait for a key.
TEST_F(CreateCodec, UnreadableFilesGiveAMessageOnly) {
  // This text differs from a valid description only by the space before nk=1.
  const std::string malformed = write(" nk=1\n  nr=1\n  i=0  v=0  1  0\n");
  for (const std::string& file : {path_ + ".missing", malformed}) {
    const auto codec = createCodec(file, 3, {}, console_, message_);
    // A codec object is returned even when the file cannot be read, and the message names the file
    // it tried.
    ASSERT_TRUE(codec) << file;
    EXPECT_FALSE(codec->isValid()) << file;
    EXPECT_NE(message_.find(file), std::string::npos) << message_;
    EXPECT_TRUE(console_.text().empty()) << file;
    EXPECT_EQ(console_.keyReads(), 0) << file;
  }
}

TEST_F(CreateCodec, RejectedFileOrSettingsGiveAMessage) {
  // A negative tap is reported through the message, which names encoder.txt.
  auto codec =
      createCodec(write("nk=1\n  nr=1\n  i=0  v=0  2  0  -3\n"), 3, {}, console_, message_);
  EXPECT_FALSE(codec->isValid());
  EXPECT_NE(message_.find("encoder.txt"), std::string::npos) << message_;

  CodecSettings settings;
  // A parity type with the default cascade length of 0 is invalid, since parity needs a length of
  // at least 2.
  settings.cascadeTypes = {1};
  codec = createCodec(write(kWorkedExample), 3, settings, console_, message_);
  EXPECT_FALSE(codec->isValid());
  EXPECT_FALSE(message_.empty());
  // For rejected settings the message is exactly the codec's own invalid reason.
  EXPECT_EQ(message_, codec->invalidReason());
  EXPECT_TRUE(console_.text().empty());
}

}  // namespace
}  // namespace tsim
