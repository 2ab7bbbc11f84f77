/*
 * Tests the codec's text reports written into a StringTextOut. printResults lists iteration
 * numbers, errors remaining after each iteration, and error rates from computeErrorRates, which
 * divides error counts by the decoded bit count. printIterationSettings writes per-iteration
 * weights, thresholds, weight methods and cascade flags under headings encoded in Windows-1251.
 * Tests reset statistics before filling or decoding so earlier blocks do not leak into the report.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/multi_threshold_codec.h"
#include "codec_test_support.h"
#include "platform/text_out.h"
#include "platform/windows1251.h"

namespace tsim {
namespace {

using codec_test::Block;
using codec_test::makeCodec;

// Taps 0 1 3: block length 7, so one decoded block counts 7 bits.
const char* const kSmallCode = "nk=1\n  nr=1\n  i=0  v=0  3  0  1  3\n";

TEST(PrintResults, OneBlockWithOneWrongBit) {
  const auto codec = makeCodec(kSmallCode, 3);
  codec->resetStatistics();
  Block block(*codec);
  // All information bits are 0 and read as -1; flipping position 4 to +1 makes it the one wrong
  // bit.
  block.receiveWithoutNoise();
  block.infoSoft[0][4] = 1;
  block.decodeWith(*codec);
  StringTextOut out;
  codec->printResults(out);
  // One error in 7 bits gives 1/7 = 1.43e-01 until the last iteration corrects it.
  EXPECT_EQ(out.text(),
            "\nSimulation results\nNumber of the iteration:\n"
            "         0         1         2         3"
            "\nNumber of errors remaining after each iteration of decoding:\n"
            "         1         1         1         0"
            "\nError probability at the output after each iteration of decoding:\n"
            "  1.43e-01  1.43e-01  1.43e-01  0.00e+00\n");
}

TEST(PrintResults, BeforeAnyBlockAndWithoutIterations) {
  // With no iterations there is still a column for iteration 0, and with no decoded bits its rate
  // is 0.
  const auto codec = makeCodec(kSmallCode, 0);
  codec->resetStatistics();
  EXPECT_EQ(codec->computeErrorRates().size(), 1u);
  EXPECT_EQ(codec->computeErrorRates()[0], 0.0f);
  StringTextOut out;
  codec->printResults(out);
  EXPECT_EQ(out.text(),
            "\nSimulation results\nNumber of the iteration:\n         0"
            "\nNumber of errors remaining after each iteration of decoding:\n         0"
            "\nError probability at the output after each iteration of decoding:\n"
            "  0.00e+00\n");
}

TEST(ComputeErrorRates, DividesInExtendedPrecisionAndKeepsSinglePrecision) {
  const auto codec = makeCodec(kSmallCode, 1);
  codec->resetStatistics();
  DecoderStatistics& s = codec->statistics();
  s.errorCounts = {1, 3};
  s.decodedBitCount = 3;
  const auto rates = codec->computeErrorRates();
  // The quotient is formed in long double and then rounded to float, so it must match that exact
  // rounding.
  EXPECT_EQ(rates[0], static_cast<float>(1.0L / 3.0L));
  EXPECT_EQ(rates[1], 1.0f);
  // Counters beyond the 32-bit range print in full.
  s.errorCounts = {5000000000LL, 7};
  s.decodedBitCount = 10000000000LL;
  StringTextOut out;
  codec->printResults(out);
  EXPECT_NE(out.text().find("5000000000         7\n"), std::string::npos) << out.text();
  EXPECT_NE(out.text().find("  5.00e-01  7.00e-10\n"), std::string::npos) << out.text();
}

TEST(PrintIterationSettings, WritesWindows1251Headings) {
  CodecSettings settings;
  // Thresholds are left unset, and they print as 2 1 0 for three iterations.
  settings.weights = {1, 2, 3};
  settings.syndromeWeightMethods = {0, 1, 2};
  const auto codec = makeCodec(kSmallCode, 3, settings);
  StringTextOut out;
  codec->printIterationSettings(out);
  EXPECT_EQ(out.text(), toWindows1251("\nНомер итерации:\n  1  2  3"
                                      "\nВесовые коэффициенты:\n  1  2  3"
                                      "\nЗначения порогов на пороговых элементах:\n  2  1  0"
                                      "\nСпособ вычисления значения веса синдромного элемента:\n"
                                      "  0  1  2"
                                      "\nИспользовать каскадирование длиной 0:\n  0  0  0"));
  // "Номер" as single bytes of the code page.
  EXPECT_EQ(out.text().substr(0, 6), "\n\xCD\xEE\xEC\xE5\xF0");
  // With one iteration, each row shrinks to a single entry, including the last row.
  codec->setIterationCount(1);
  out.clear();
  codec->printIterationSettings(out);
  EXPECT_TRUE(out.text().ends_with("\xE9 0:\n  0")) << out.text();
}

}  // namespace
}  // namespace tsim
