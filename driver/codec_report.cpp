/*
 * Turns a codec's description, per-iteration settings and decoder counts into report text: the
 * encoder and decoder parameters, the error table after each iteration, and the iteration
 * settings, whose headings are converted to windows-1251 before writing. The codec writers print
 * nothing for an invalid codec. The results table prints nothing when the statistics do not hold
 * the requested iterations.
 */
#include "driver/codec_report.h"

#include <span>
#include <vector>

#include "platform/windows1251.h"

namespace tsim {

void writeCodecParameters(TextOut& report, const MultiThresholdCodec& codec) {
  if (!codec.isValid()) return;
  const BranchCounts branches = codec.branchCounts();
  report.printf("\nEncoder parameters\n");
  report.printf("Number of information branches: nk=%d\nNumber of check branches: nr=%d\n",
                branches.nk, branches.nr);
  report.printf("Code rate: R=%4.2f\n",
                static_cast<double>(branches.nk) / (branches.nk + branches.nr));
  report.printf("Generating polynomial:\n");
  // Each line repeats the polynomial's layout in encoder.txt: tap count, then the taps.
  for (int v = 0; v < branches.nr; ++v) {
    for (int i = 0; i < branches.nk; ++i) {
      const std::span<const int> taps = codec.taps(i, v);
      report.printf("  i=%d  v=%d ", i, v);
      report.printf(" %d ", static_cast<int>(taps.size()));
      for (const int tap : taps)
        report.printf(" %d ", tap);
      report.printf("\n");
    }
  }
  report.printf("Code distance: %d\n", codec.codeDistance());
  // Counts every branch over the block: nk=3, nr=1 and block length 100 give 400.
  report.printf("Code length: %d\n", (branches.nk + branches.nr) * codec.blockLength());
  report.printf("\nDecoder parameters\n");
  report.printf("Number of decoding iterations: %d\n", codec.iterationCount());
}

std::vector<float> errorRates(const DecoderStatistics& statistics, int iterations) {
  // There is one rate per column, iterations + 1 of them, because column 0 holds the count before
  // decoding.
  std::vector<float> rates(static_cast<std::size_t>(iterations) + 1, 0.0f);
  const Count bits = statistics.decodedBitCount;
  // Before any block has been decoded there is nothing to divide by: the rates read 0.
  if (bits == 0) return rates;
  for (int k = 0; k <= iterations; ++k) {
    // Both counts become long double before the division, so large counts keep their precision
    // until the quotient is rounded to float.
    rates[k] = static_cast<float>(static_cast<long double>(statistics.errorCounts[k]) /
                                  static_cast<long double>(bits));
  }
  return rates;
}

void writeDecoderResults(TextOut& report, const DecoderStatistics& statistics, int iterations) {
  if (!statistics.holds(iterations)) return;
  report.printf("\nSimulation results\nNumber of the iteration:\n");
  for (int k = 0; k <= iterations; ++k)
    report.printf("%10d", k);
  report.printf("\nNumber of errors remaining after each iteration of decoding:\n");
  for (int k = 0; k <= iterations; ++k) {
    report.printf("%10lld", static_cast<long long>(statistics.errorCounts[k]));
  }
  const std::vector<float> rates = errorRates(statistics, iterations);
  report.printf("\nError probability at the output after each iteration of decoding:\n");
  for (int k = 0; k <= iterations; ++k)
    report.printf("%10.2e", static_cast<double>(rates[k]));
  report.printf("\n");
}

void writeIterationSettings(TextOut& report, const MultiThresholdCodec& codec) {
  if (!codec.isValid()) return;
  const int count = codec.iterationCount();
  // Prints the first count entries of a settings vector, so each row lines up under the iteration
  // numbers 1..count; each vector must hold at least count entries.
  const auto row = [&](const std::vector<int>& values) {
    for (int k = 0; k < count; ++k)
      report.printf("%3d", values[k]);
  };
  report.write(toWindows1251("\nНомер итерации:\n"));
  for (int k = 1; k <= count; ++k)
    report.printf("%3d", k);
  report.write(toWindows1251("\nВесовые коэффициенты:\n"));
  row(codec.weights());
  report.write(toWindows1251("\nЗначения порогов на пороговых элементах:\n"));
  row(codec.thresholds());
  report.write(toWindows1251("\nСпособ вычисления значения веса синдромного элемента:\n"));
  row(codec.syndromeWeightMethods());
  // The heading is split in two: its text is converted and written, then printf adds the cascade
  // length to finish the line.
  report.write(toWindows1251("\nИспользовать каскадирование длиной "));
  report.printf("%d:\n", codec.cascadeLength());
  row(codec.cascadeTypes());
}

}  // namespace tsim
