#pragma once

#include <vector>

#include "codec/decoder_statistics.h"
#include "codec/multi_threshold_codec.h"
#include "platform/text_out.h"

namespace tsim {

// The report text about the codec and its statistics. The codec only counts; these functions
// turn its description, settings and counts into the lines of result.txt.

// The encoder block (branches, rate, the polynomials as laid out in encoder.txt, distance,
// length) and the decoder's iteration count. An invalid codec writes nothing.
void writeCodecParameters(TextOut& report, const MultiThresholdCodec& codec);

// errorCounts[k] / decodedBitCount for k = 0..iterations, divided in extended precision and
// kept in single precision; all 0 while no bit has been decoded.
std::vector<float> errorRates(const DecoderStatistics& statistics, int iterations);

// The "Simulation results" table: errors left and error probability after each of the first
// `iterations` iterations (column 0: before decoding).
void writeDecoderResults(TextOut& report, const DecoderStatistics& statistics, int iterations);

// The per-iteration settings of the codec's current iterations (weights, thresholds, syndrome
// weight methods, inner codes), with their windows-1251 headings.
void writeIterationSettings(TextOut& report, const MultiThresholdCodec& codec);

}  // namespace tsim
