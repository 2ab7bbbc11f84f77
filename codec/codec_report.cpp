/*
 * Prints the codec's parameters, simulation results and per-iteration settings, and resets or
 * derives the error rates from the shared State. Every operation returns at once when the state is
 * not valid. printResults calls computeErrorRates, which refreshes errorRates from errorCounts and
 * decodedBitCount for entries 0..iterationCount, entry 0 being the channel before decoding.
 */
#include <algorithm>
#include <span>
#include <vector>

#include "codec/codec_state.h"
#include "platform/text_out.h"
#include "platform/windows1251.h"

namespace tsim {

void MultiThresholdCodec::printParameters(TextOut& stream) const {
  const State& s = *state_;
  if (!s.valid) return;
  stream.printf("\nEncoder parameters\n");
  stream.printf("Number of information branches: nk=%d\nNumber of check branches: nr=%d\n", s.nk,
                s.nr);
  // Information share of all branches: nk=2, nr=2 gives 2 / 4, printed as 0.50.
  stream.printf("Code rate: R=%4.2f\n", static_cast<double>(s.nk) / (s.nk + s.nr));
  stream.printf("Generating polynomial:\n");
  // Each line repeats the polynomial's layout in encoder.txt: tap count, then the taps.
  for (int v = 0; v < s.nr; ++v) {
    for (int i = 0; i < s.nk; ++i) {
      const std::vector<int>& taps = s.code.generators[i][v];
      stream.printf("  i=%d  v=%d ", i, v);
      stream.printf(" %d ", static_cast<int>(taps.size()));
      for (const int tap : taps)
        stream.printf(" %d ", tap);
      stream.printf("\n");
    }
  }
  stream.printf("Code distance: %d\n", s.codeDistance);
  // Every branch holds blockLength bits, so nk=2, nr=2 with L=100 prints 400.
  stream.printf("Code length: %d\n", (s.nk + s.nr) * s.blockLength);
  stream.printf("\nDecoder parameters\n");
  stream.printf("Number of decoding iterations: %d\n", s.iterationCount);
}

void MultiThresholdCodec::resetStatistics() {
  State& s = *state_;
  if (!s.valid) return;
  // One entry per iteration plus entry 0 for the state before decoding; each list must hold at
  // least this many entries.
  const auto used = static_cast<std::ptrdiff_t>(s.iterationCount) + 1;
  DecoderStatistics& st = s.statistics;
  for (std::vector<Count>* counter :
       {&st.errorCounts, &st.goodFlipCounts, &st.flipCounts, &st.cascadeGoodFlipCounts,
        &st.cascadeFlipCounts, &st.syndromeCounts}) {
    // Entries beyond `used` keep their values.
    std::fill(counter->begin(), counter->begin() + used, 0);
  }
  std::fill(s.errorRates.begin(), s.errorRates.begin() + used, 0.0f);
  st.decodedBitCount = 0;
}

std::span<const float> MultiThresholdCodec::computeErrorRates() {
  State& s = *state_;
  if (!s.valid) return {};
  const int used = s.iterationCount + 1;
  const Count bits = s.statistics.decodedBitCount;
  for (int k = 0; k < used; ++k) {
    // Before any block has been decoded there is nothing to divide by: the rates read 0.
    s.errorRates[k] =
        bits == 0 ? 0.0f
                  : static_cast<float>(static_cast<long double>(s.statistics.errorCounts[k]) /
                                       static_cast<long double>(bits));
  }
  return std::span<const float>(s.errorRates.data(), static_cast<std::size_t>(used));
}

void MultiThresholdCodec::printResults(TextOut& stream) {
  const State& s = *state_;
  if (!s.valid) return;
  const int count = s.iterationCount;
  stream.printf("\nSimulation results\nNumber of the iteration:\n");
  // Column 0 is the received block, columns 1..count the iterations.
  for (int k = 0; k <= count; ++k)
    stream.printf("%10d", k);
  stream.printf("\nNumber of errors remaining after each iteration of decoding:\n");
  for (int k = 0; k <= count; ++k) {
    stream.printf("%10lld", static_cast<long long>(s.statistics.errorCounts[k]));
  }
  const std::span<const float> rates = computeErrorRates();
  stream.printf("\nError probability at the output after each iteration of decoding:\n");
  for (int k = 0; k <= count; ++k)
    stream.printf("%10.2e", static_cast<double>(rates[k]));
  stream.printf("\n");
}

void MultiThresholdCodec::printIterationSettings(TextOut& stream) const {
  const State& s = *state_;
  if (!s.valid) return;
  const int count = s.iterationCount;
  // Prints entries 0..count-1, one per iteration, under the headings 1..count.
  const auto row = [&](const std::vector<int>& values) {
    for (int k = 0; k < count; ++k)
      stream.printf("%3d", values[k]);
  };
  // The Russian headings are converted to Windows-1251 bytes and written as they stand, while the
  // numbers go through printf.
  stream.write(toWindows1251("\nНомер итерации:\n"));
  for (int k = 1; k <= count; ++k)
    stream.printf("%3d", k);
  stream.write(toWindows1251("\nВесовые коэффициенты:\n"));
  row(s.weights);
  stream.write(toWindows1251("\nЗначения порогов на пороговых элементах:\n"));
  row(s.thresholds);
  stream.write(toWindows1251("\nСпособ вычисления значения веса синдромного элемента:\n"));
  row(s.syndromeWeightMethods);
  stream.write(toWindows1251("\nИспользовать каскадирование длиной "));
  // The cascade length q goes on the heading line, the per-iteration cascade types below it.
  stream.printf("%d:\n", s.cascadeLength);
  row(s.cascadeTypes);
}

}  // namespace tsim
