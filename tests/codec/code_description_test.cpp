/*
 * Tests how encoder.txt text is parsed. The text holds nk=, nr= and then one polynomial per check
 * and information branch pair: i=, v=, a tap count and the taps, optionally followed by a closing
 * word. One table checks the status each text yields, and that refusals carry a single-line
 * message starting with the file name. A second table checks the exact wording of each message or
 * sole diagnostic. Further tests check tap order, that polynomials are placed by their position,
 * and reading from disk.
 */
#include "codec/code_description.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tsim {
namespace {

// One table row: a label printed on failure, the text and the status it must yield.
struct ParseCase {
  const char* name;
  std::string text;
  CodeFileStatus status;
};

// Builds count identical polynomial lines labelled i=0 v=0, since labels play no part in
// placement. For example, polynomials(2, "1  0") gives two one-tap polynomials with tap 0.
std::string polynomials(int count, const std::string& taps) {
  std::string text;
  for (int k = 0; k < count; ++k)
    text += "  i=0  v=0  " + taps + "\n";
  return text;
}

// Blanks between tokens are optional, but the text must start with nk=. nk is accepted at 1 and 10
// and refused at 0 and 11. nr is accepted at 0 and 1 and refused at -2 and 11. A tap of 1000
// yields tapTooLarge even in a polynomial beyond the first.
TEST(ParseCodeDescription, StatusOfEachText) {
  const std::vector<ParseCase> cases = {
      {"worked example", "nk=1\n  nr=1\n  i=0  v=0  4  0  3  19  42\n", CodeFileStatus::ok},
      {"closing word", "nk=1\n  nr=1\n  i=0  v=0  4  0  3  19  42\nend\n", CodeFileStatus::ok},
      {"one line, blanks match any space", "nk=1 nr=1 i=0 v=0 2 0 3", CodeFileStatus::ok},
      {"no blanks at all", "nk=1nr=1i=0v=0 2 0 3", CodeFileStatus::ok},
      {"signed numbers", "nk=+1\n  nr=1\n  i=0  v=0  +2  +0  +3\n", CodeFileStatus::ok},
      {"no check branches", "nk=1\n  nr=0\n", CodeFileStatus::ok},
      {"tap 999 accepted", "nk=1\n  nr=1\n  i=0  v=0  2  0  999\n", CodeFileStatus::ok},
      {"ten branches each", "nk=10\n  nr=1\n" + polynomials(10, "1  0"), CodeFileStatus::ok},
      {"empty", "", CodeFileStatus::malformed},
      {"leading blank", " nk=1\n  nr=1\n  i=0  v=0  1  0\n", CodeFileStatus::malformed},
      {"leading line break", "\nnk=1\n  nr=1\n  i=0  v=0  1  0\n", CodeFileStatus::malformed},
      {"wrong key", "nk=1\n  nq=1\n  i=0  v=0  1  0\n", CodeFileStatus::malformed},
      {"missing v=", "nk=1\n  nr=1\n  i=0  1  0\n", CodeFileStatus::malformed},
      {"ends before the last tap", "nk=1\n  nr=1\n  i=0  v=0  4  0  3  19\n",
       CodeFileStatus::malformed},
      {"ends before the second polynomial", "nk=2\n  nr=1\n  i=0  v=0  1  0\n",
       CodeFileStatus::malformed},
      {"word where a tap belongs", "nk=1\n  nr=1\n  i=0  v=0  2  0  x\n",
       CodeFileStatus::malformed},
      {"tap 1000", "nk=1\n  nr=1\n  i=0  v=0  2  0  1000\n", CodeFileStatus::tapTooLarge},
      {"tap 1000 before the file ends", "nk=1\n  nr=1\n  i=0  v=0  3  5  1000\n",
       CodeFileStatus::tapTooLarge},
      {"tap 1000 in an unused polynomial",
       "nk=6\n  nr=1\n" + polynomials(5, "1  0") + "  i=5  v=0  2  0  1000\n",
       CodeFileStatus::tapTooLarge},
      {"nk 0", "nk=0\n  nr=1\n", CodeFileStatus::unusable},
      {"nk negative", "nk=-1\n  nr=1\n", CodeFileStatus::unusable},
      {"nk 11", "nk=11\n  nr=1\n" + polynomials(11, "1  0"), CodeFileStatus::unusable},
      {"nr negative", "nk=1\n  nr=-2\n", CodeFileStatus::unusable},
      {"nr 11", "nk=1\n  nr=11\n" + polynomials(11, "1  0"), CodeFileStatus::unusable},
      {"negative tap count", "nk=1\n  nr=1\n  i=0  v=0  -1\n", CodeFileStatus::unusable},
      {"tap count 1001", "nk=1\n  nr=1\n  i=0  v=0  1001  0\n", CodeFileStatus::unusable},
      {"negative tap", "nk=1\n  nr=1\n  i=0  v=0  2  0  -5\n", CodeFileStatus::unusable},
      // Numbers beyond 32 bits are refused instead of wrapping (4294967936 would read as 640).
      {"tap beyond 32 bits", "nk=1\n  nr=1\n  i=0  v=0  1  4294967936\n", CodeFileStatus::unusable},
      {"nk beyond 32 bits", "nk=4294967297\n  nr=1\n  i=0  v=0  1  0\n", CodeFileStatus::unusable},
      {"i= beyond 32 bits", "nk=1\n  nr=1\n  i=99999999999  v=0  1  0\n", CodeFileStatus::unusable},
  };
  for (const ParseCase& c : cases) {
    const CodeFileResult result = parseCodeDescription(c.text);
    EXPECT_EQ(result.status, c.status) << c.name;
    // Only these two statuses carry a message. ok and tapTooLarge results must leave it empty.
    if (result.status == CodeFileStatus::unusable || result.status == CodeFileStatus::malformed) {
      // One line that names the file and the value at fault.
      EXPECT_EQ(result.message.rfind("encoder.txt:", 0), 0u) << c.name << ": " << result.message;
      EXPECT_EQ(result.message.find('\n'), std::string::npos) << c.name;
    } else {
      EXPECT_TRUE(result.message.empty()) << c.name;
    }
  }
}

// One row for the wording test: text paired with the exact message or diagnostic it must produce.
struct MessageCase {
  const char* name;
  std::string text;
  std::string expected;  // the message (refused) or the one diagnostic (accepted); "" for none
};

// What each misread or refused file says: the file, the line and what was used instead.
TEST(ParseCodeDescription, ExplainsWhatItReadOtherwiseThanWritten) {
  // Eight taps are declared and only seven listed, so each case supplies the last tap 640 with its
  // own ending.
  const std::string example = "nk=1\n  nr=1\n  i=0  v=0  8  0  109  193  288  373  452  544  ";
  // Texts with a stray glued suffix, a surplus tap or a duplicate tap are still accepted; they
  // report one diagnostic instead of a message. The duplicate-tap diagnostic names no line.
  const std::vector<MessageCase> cases = {
      {"shipped example", example + "640\n", ""},
      {"closing word", example + "640\nend\n", ""},
      {"text glued to the last tap", example + "640abc\n",
       "encoder.txt:3: \"abc\" glued to the number before it was ignored (the number was read "
       "up to there)"},
      {"glued to nr", "nk=1\n  nr=0x1p3\n",
       "encoder.txt:2: \"x1p3\" glued to the number before it was ignored (the number was read up "
       "to there)"},
      {"tap count one short", "nk=1\n  nr=1\n  i=0  v=0  7  0  109  193  288  373  452  544  640\n",
       "encoder.txt:3: the closing word \"640\" is a number: the last polynomial lists more taps "
       "than its count 7 and only the first 7 were used"},
      {"duplicate taps", "nk=1\n  nr=1\n  i=0  v=0  9  0  109  193  288  373  452  544  544  640\n",
       "encoder.txt: polynomial 1 (information branch 0, check branch 0) lists the tap 544 twice; "
       "the code acts as one with fewer taps than its reported distance counts"},
      {"word where a tap belongs", "nk=1\n  nr=1\n  i=0  v=0  2  0  x\n",
       "encoder.txt:3: tap 2 of 2 of polynomial 1 expected, found \"x\""},
      {"tap count one short before another polynomial",
       "nk=2\n  nr=1\n  i=0  v=0  2  0  1  4\n  i=1  v=0  2  0  7\n",
       "encoder.txt:3: \"i=<number>\" of polynomial 2 expected, found \"4\" (does the polynomial "
       "before list more taps than its count?)"},
      {"tap count one too many before another polynomial",
       "nk=2\n  nr=1\n  i=0  v=0  3  0  1\n  i=1  v=0  2  0  7\n",
       "encoder.txt:4: tap 3 of 3 of polynomial 1 expected, found \"i=1\" (does the polynomial "
       "list fewer taps than its count?)"},
      {"ends early", "nk=1\n  nr=1\n  i=0  v=0  4  0  3  19\n",
       "encoder.txt:4: the file ends where tap 4 of 4 of polynomial 1 belongs"},
      {"leading blank", " nk=1\n",
       "encoder.txt:1: \"nk=<number>\" at the start of the file expected, found \"nk=1\""},
      {"tap beyond 32 bits", "nk=1\n  nr=1\n  i=0  v=0  1  4294967936\n",
       "encoder.txt:3: polynomial 1: the tap 4294967936 lies outside the 32-bit integer range "
       "-2147483648..2147483647"},
  };
  for (const MessageCase& c : cases) {
    const CodeFileResult result = parseCodeDescription(c.text);
    if (result.status == CodeFileStatus::ok) {
      // An empty expected string means the text must produce no diagnostic at all.
      EXPECT_EQ(result.diagnostics.size(), c.expected.empty() ? 0u : 1u) << c.name;
      // The ternary yields "" for an empty list, so one comparison covers both the absence and the
      // wording of a diagnostic.
      EXPECT_EQ(result.diagnostics.empty() ? "" : result.diagnostics[0], c.expected) << c.name;
    } else {
      EXPECT_EQ(result.message, c.expected) << c.name;
    }
  }
}

// Taps stay unsorted and duplicates are kept: 42 0 19 3 3 is stored exactly as written.
TEST(ParseCodeDescription, KeepsTapsInFileOrder) {
  const CodeFileResult result =
      parseCodeDescription("nk=1\n  nr=1\n  i=0  v=0  5  42  0  19  3  3\nend");
  ASSERT_EQ(result.status, CodeFileStatus::ok);
  EXPECT_EQ(result.description.nk, 1);
  EXPECT_EQ(result.description.nr, 1);
  // Indexed [information branch][check branch].
  EXPECT_EQ(result.description.generators[0][0], (std::vector<int>{42, 0, 19, 3, 3}));
}

TEST(ParseCodeDescription, PlacesPolynomialsByTheirOrderNotByTheirLabels) {
  // Check branch outer, information branch inner; the i= and v= numbers are ignored.
  const CodeFileResult result = parseCodeDescription(
      "nk=2\n  nr=2\n  i=2  v=3  1  10\n  i=7  v=7  1  11\n  i=0  v=0  1  12\n  i=0  v=0  1  13\n");
  ASSERT_EQ(result.status, CodeFileStatus::ok);
  const auto& g = result.description.generators;
  EXPECT_EQ(g[0][0], std::vector<int>{10});
  EXPECT_EQ(g[1][0], std::vector<int>{11});
  EXPECT_EQ(g[0][1], std::vector<int>{12});
  EXPECT_EQ(g[1][1], std::vector<int>{13});
  // The table has slots beyond nk x nr, and those stay empty.
  EXPECT_TRUE(g[2][3].empty());
}

TEST(ParseCodeDescription, ReadsEveryPolynomialOfADeclaredSixBranchCode) {
  std::string text = "nk=6\n  nr=1\n";
  for (int k = 0; k < 6; ++k)
    text += "  i=0  v=0  1  " + std::to_string(100 + k) + "\n";
  const CodeFileResult result = parseCodeDescription(text);
  ASSERT_EQ(result.status, CodeFileStatus::ok);
  EXPECT_EQ(result.description.nk, 6);  // as read; the codec clamps it
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(result.description.generators[i][0], std::vector{100 + i});
}

// A path through a subdirectory that does not exist, so the open fails whatever the temp directory
// holds.
TEST(ReadCodeDescriptionFile, MissingFileCannotBeOpened) {
  const CodeFileResult result = readCodeDescriptionFile(::testing::TempDir() + "no/such/file.txt");
  EXPECT_EQ(result.status, CodeFileStatus::cannotOpen);
  EXPECT_NE(result.message.find("cannot be opened"), std::string::npos) << result.message;
}

TEST(ReadCodeDescriptionFile, ReadsAFileLikeItsText) {
  const std::string path = ::testing::TempDir() + "code_description_test_encoder.txt";
  const std::string text =
      "nk=2\n  nr=1\n  i=0  v=0  4  0  1  10  13\n  i=1  v=0  4  0  4  6  11\n";
  std::FILE* out = std::fopen(path.c_str(), "w");
  // Stops here if the temp file cannot be created, before anything is written or read.
  ASSERT_NE(out, nullptr);
  std::fputs(text.c_str(), out);
  std::fclose(out);
  const CodeFileResult result = readCodeDescriptionFile(path);
  // The file is removed before the ASSERT below, so a failed status still leaves no file behind.
  std::remove(path.c_str());
  ASSERT_EQ(result.status, CodeFileStatus::ok);
  // The second polynomial belongs to information branch 1, check branch 0.
  EXPECT_EQ(result.description.generators[1][0], (std::vector<int>{0, 4, 6, 11}));
}

}  // namespace
}  // namespace tsim
