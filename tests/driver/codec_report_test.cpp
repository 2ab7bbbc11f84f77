/*
 * Checks the exact text of the report writers for a codec and for decoder statistics. Each test
 * builds a codec from an encoder description with makeCodec, optionally with CodecSettings. It
 * passes the codec or its block statistics to writeCodecParameters, writeDecoderResults or
 * writeIterationSettings, which write into a StringTextOut. The test then compares out.text()
 * whole or searches it for a fragment. out.clear() lets one buffer serve a second write, and
 * errorRates is also called directly to pin down the precision of its division.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/codec_test_support.h"
#include "codec/multi_threshold_codec.h"
#include "driver/codec_report.h"
#include "platform/text_out.h"
#include "platform/windows1251.h"

namespace tsim {
namespace {

using codec_test::Block;
using codec_test::makeCodec;

// One polynomial with taps 0, 1 and 3; the decoder-results and iteration-settings tests share it.
const char* const kSmallCode = "nk=1\n  nr=1\n  i=0  v=0  3  0  1  3\n";
// Taps 0, 3, 19 and 42; the first test pins this code to block length 85 and distance 5, and the
// parameter text is checked against those figures.
const char* const kWorkedExample = "nk=1\n  nr=1\n  i=0  v=0  4  0  3  19  42\n";

TEST(WriteCodecParameters, WorkedExample) {
  const auto codec = makeCodec(kWorkedExample, 3);
  EXPECT_EQ(codec->blockLength(), 85);
  EXPECT_EQ(codec->codeDistance(), 5);
  EXPECT_DOUBLE_EQ(codec->effectiveRate(), 0.5);
  EXPECT_FLOAT_EQ(codec->cascadeRate(), 1.0f);
  StringTextOut out;
  writeCodecParameters(out, *codec);
  // The printed code length, 170, is twice blockLength 85. Each polynomial line ends with a blank
  // before its newline.
  EXPECT_EQ(out.text(),
            "\nEncoder parameters\n"
            "Number of information branches: nk=1\n"
            "Number of check branches: nr=1\n"
            "Code rate: R=0.50\n"
            "Generating polynomial:\n"
            "  i=0  v=0  4  0  3  19  42 \n"
            "Code distance: 5\n"
            "Code length: 170\n"
            "\nDecoder parameters\n"
            "Number of decoding iterations: 3\n");
}

// The four (i, v) pairs are printed in file order, including the pair "i=1 v=0" with zero taps.
TEST(WriteCodecParameters, EveryUsedPolynomialInFileLayout) {
  const auto codec = makeCodec(
      "nk=2\n  nr=2\n  i=0  v=0  2  0  3\n  i=1  v=0  0\n  i=0  v=1  1  5\n  i=1  v=1  2  4  4\n",
      1);
  StringTextOut out;
  writeCodecParameters(out, *codec);
  EXPECT_NE(out.text().find("Generating polynomial:\n"
                            "  i=0  v=0  2  0  3 \n"
                            "  i=1  v=0  0 \n"
                            "  i=0  v=1  1  5 \n"
                            "  i=1  v=1  2  4  4 \n"
                            "Code distance: 3\n"),
            std::string::npos)
      << out.text();
  // Printed polynomials read back as the same code.
  const std::string printed = out.text();
  // The slice runs from the first polynomial line up to "Code distance". With the nk/nr header put
  // back in front, it must parse as an encoder description again.
  const auto begin = printed.find("  i=0");
  const auto end = printed.find("Code distance");
  const CodeDescription reread =
      codec_test::parseOrFail("nk=2\n  nr=2\n" + printed.substr(begin, end - begin));
  // generators is indexed by i, then v. The repeated tap 4, 4 survives the round trip, and the
  // zero-tap pair reads back as an empty list.
  EXPECT_EQ(reread.generators[1][1], (std::vector<int>{4, 4}));
  EXPECT_TRUE(reread.generators[1][0].empty());
}

TEST(WriteCodecParameters, InnerCodesShowTheOuterRateAndAnInvalidCodecNothing) {
  // One cascade type over a length of 8 adds an inner code. The checks below show it changes
  // neither the printed rate nor the doubling of blockLength.
  CodecSettings parity;
  parity.cascadeLength = 8;
  parity.cascadeTypes = {1};
  const auto codec =
      makeCodec("nk=1\n  nr=1\n  i=0  v=0  4  0  3  19  47\n", 1, parity);  // L = 112
  StringTextOut out;
  writeCodecParameters(out, *codec);
  EXPECT_NE(out.text().find("Code rate: R=0.50\n"), std::string::npos);  // outer rate only
  // 224 is twice the L = 112 noted above.
  EXPECT_NE(out.text().find("Code length: 224\n"), std::string::npos);
  out.clear();
  // A default CodeDescription gives a codec the writer treats as invalid, so it writes nothing at
  // all.
  writeCodecParameters(out, MultiThresholdCodec(CodeDescription{}, 1));
  EXPECT_TRUE(out.text().empty());
}

TEST(WriteDecoderResults, OneBlockWithOneWrongBit) {
  const auto codec = makeCodec(kSmallCode, 3);
  Block block(*codec);
  block.receiveWithoutNoise();
  // Setting one soft value of the first information branch plants exactly one wrong bit in an
  // otherwise noise-free block.
  block.infoSoft[0][4] = 1;
  block.decodeWith(*codec);
  StringTextOut out;
  writeDecoderResults(out, block.statistics, codec->iterationCount());
  // Column 0 is the count before decoding. The wrong bit survives iterations 1 and 2 and is gone
  // after iteration 3. The probability is errors over counted bits: 1 error gives 1.43e-01, that
  // is 1/7.
  EXPECT_EQ(out.text(),
            "\nSimulation results\nNumber of the iteration:\n"
            "         0         1         2         3"
            "\nNumber of errors remaining after each iteration of decoding:\n"
            "         1         1         1         0"
            "\nError probability at the output after each iteration of decoding:\n"
            "  1.43e-01  1.43e-01  1.43e-01  0.00e+00\n");
}

TEST(WriteDecoderResults, BeforeAnyBlockAndWithoutIterations) {
  // With no block decoded the bit count is zero; errorRates still returns one rate per column
  // (here one, for zero iterations), and that rate is 0 rather than the result of a zero division.
  const DecoderStatistics statistics(0);
  EXPECT_EQ(errorRates(statistics, 0), std::vector<float>{0.0f});
  StringTextOut out;
  writeDecoderResults(out, statistics, 0);
  EXPECT_EQ(out.text(),
            "\nSimulation results\nNumber of the iteration:\n         0"
            "\nNumber of errors remaining after each iteration of decoding:\n         0"
            "\nError probability at the output after each iteration of decoding:\n"
            "  0.00e+00\n");
}

TEST(ErrorRates, DivideInExtendedPrecisionAndKeepSinglePrecision) {
  DecoderStatistics s(1);
  s.errorCounts = {1, 3};
  s.decodedBitCount = 3;
  // 1 over 3 is divided in long double and only then rounded to float, so the test compares
  // against that rounding exactly; 3 of 3 gives exactly 1.
  const auto rates = errorRates(s, 1);
  EXPECT_EQ(rates[0], static_cast<float>(1.0L / 3.0L));
  EXPECT_EQ(rates[1], 1.0f);
  // Counters beyond the 32-bit range print in full.
  s.errorCounts = {5000000000LL, 7};
  s.decodedBitCount = 10000000000LL;
  StringTextOut out;
  writeDecoderResults(out, s, 1);
  EXPECT_NE(out.text().find("5000000000         7\n"), std::string::npos) << out.text();
  EXPECT_NE(out.text().find("  5.00e-01  7.00e-10\n"), std::string::npos) << out.text();
}

TEST(WriteIterationSettings, Windows1251Headings) {
  CodecSettings settings;
  settings.weights = {1, 2, 3};
  // Weights 1, 2, 3 and syndrome methods 0, 1, 2 appear as set. The cascade row shows zeros, and
  // its heading carries the cascade length, which is 0 here.
  settings.syndromeWeightMethods = {0, 1, 2};
  const auto codec = makeCodec(kSmallCode, 3, settings);
  StringTextOut out;
  writeIterationSettings(out, *codec);
  EXPECT_EQ(out.text(), toWindows1251("\nНомер итерации:\n  1  2  3"
                                      "\nВесовые коэффициенты:\n  1  2  3"
                                      "\nЗначения порогов на пороговых элементах:\n  2  1  0"
                                      "\nСпособ вычисления значения веса синдромного элемента:\n"
                                      "  0  1  2"
                                      "\nИспользовать каскадирование длиной 0:\n  0  0  0"));
  // "Номер" as single bytes of the code page.
  EXPECT_EQ(out.text().substr(0, 6), "\n\xCD\xEE\xEC\xE5\xF0");
  // With one iteration every row keeps a single column, so the text ends with the last heading's
  // closing bytes and one "  0".
  codec->setIterationCount(1);
  out.clear();
  writeIterationSettings(out, *codec);
  EXPECT_TRUE(out.text().ends_with("\xE9 0:\n  0")) << out.text();
}

}  // namespace
}  // namespace tsim
