/*
 * Writes a point's running counts as lines on the console and in the report. Both functions
 * compute the decoder bit error rate over the information bits sent. Progress writes the same
 * figures to both outputs, then adds the decoder statistics to the report and flushes it.
 */
#include "driver/point_counts.h"

#include "driver/codec_report.h"

namespace tsim {

void writeErrorBlockLine(Console& console, const PointCounts& counts) {
  console.printf("error blocks is %lld  BER is %.2e  errors is %lld\n",
                 static_cast<long long>(counts.errorBlocks),
                 errorRate(counts.decoderErrors, counts.transmittedBits),
                 static_cast<long long>(counts.decoderErrors));
}

void writeProgressLines(Console& console, TextOut& report, std::int64_t blockIndex,
                        const PointCounts& counts, int iterations) {
  const double ber = errorRate(counts.decoderErrors, counts.transmittedBits);
  console.printf("- blocks is %lld  :  error blocks is %lld  :  BER is %.2e\n",
                 static_cast<long long>(blockIndex), static_cast<long long>(counts.errorBlocks),
                 ber);
  // Unlike the console line, this line starts with a newline and has none at its end.
  report.printf("\n- blocks is %lld  :  error blocks is %lld  :  BER is %.2e",
                static_cast<long long>(blockIndex), static_cast<long long>(counts.errorBlocks),
                ber);
  // The statistics passed in cover the blocks counted so far.
  writeDecoderResults(report, counts.statistics, iterations);
  report.flush();
}

}  // namespace tsim
