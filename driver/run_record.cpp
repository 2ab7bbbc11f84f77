/*
 * Turns a run's settings, its codec and the sums measured at each point into the records a results
 * file holds. recordPoint derives a point's rates and confidence intervals from its block sums.
 * describeCode copies the codec's branch counts and tap lists and runs the code check on the same
 * taps to decide self-orthogonality. describeRun collects param.txt's six values, the fixed
 * settings and the decoder's effective settings, appends the caller's own settings, and adds the
 * code record. Float settings pass through decimalOf, so a record shows the decimal that was
 * written rather than its binary expansion.
 */
#include "driver/run_record.h"

#include <charconv>
#include <cstdlib>
#include <ctime>

#include "codec/code_check.h"
#include "codec/multi_threshold_codec.h"
#include "platform/text_out.h"
#include "version_text.h"

namespace tsim {

const char* stopReasonName(StopReason reason) {
  switch (reason) {
    case StopReason::volume:
      return "volume";
    case StopReason::errorBlocks:
      return "error_blocks";
    case StopReason::precision:
      return "precision";
    case StopReason::time:
      return "time";
  }
  // Reached only for a value outside the four enumerators, which is then named like a volume stop.
  return "volume";
}

namespace {

// A rate is 0 when there were no trials, so a point that ran no blocks gets 0 rather than a
// division by zero; 3 events in 1000 trials give 0.003.
double rate(std::int64_t events, std::int64_t trials) {
  return trials > 0 ? static_cast<double>(events) / static_cast<double>(trials) : 0.0;
}

}  // namespace

PointRecord recordPoint(const PointMeasurement& measured, double level) {
  PointRecord point;
  point.measured = measured;
  const BlockErrorSums& blocks = measured.blocks;
  // The decoder rate divides by the information bits of the blocks run, not by the channel bits:
  // 100 blocks of 4096 bits give 409600.
  point.informationBits = blocks.blocks * measured.bitsPerBlock;
  point.channelBer = rate(measured.channelErrors, measured.channelBits);
  point.decoderBer = rate(blocks.errors, point.informationBits);
  point.blockErrorRate = rate(blocks.erroneousBlocks, blocks.blocks);
  // The bit error interval takes the per-block sums and the block size, while the block interval
  // uses only the erroneous and total block counts.
  point.decoderBerInterval = bitErrorRateInterval(blocks, measured.bitsPerBlock, level);
  point.blockErrorInterval = clopperPearson(blocks.erroneousBlocks, blocks.blocks, level);
  return point;
}

CodeRecord describeCode(const MultiThresholdCodec& codec) {
  CodeRecord code;
  const BranchCounts branches = codec.branchCounts();
  code.nk = branches.nk;
  code.nr = branches.nr;
  CodeDescription description;  // the used branches, for the code check
  description.nk = branches.nk;
  description.nr = branches.nr;
  // One row per information branch, each filled with nr tap lists in v order, so taps[i][v]
  // matches codec.taps(i, v).
  code.taps.assign(static_cast<std::size_t>(branches.nk), {});
  for (int i = 0; i < branches.nk; ++i) {
    for (int v = 0; v < branches.nr; ++v) {
      const std::span<const int> taps = codec.taps(i, v);
      code.taps[static_cast<std::size_t>(i)].emplace_back(taps.begin(), taps.end());
      // The check gets the same list as the record, read back from the element just appended.
      description.generators[static_cast<std::size_t>(i)][static_cast<std::size_t>(v)] =
          code.taps[static_cast<std::size_t>(i)].back();
    }
  }
  code.blockLength = codec.blockLength();
  // With no branches the rate is 0 instead of 0/0; nk 3 and nr 1 give 0.75.
  code.rate = branches.nk + branches.nr > 0
                  ? static_cast<double>(branches.nk) / (branches.nk + branches.nr)
                  : 0.0;
  code.effectiveRate = codec.effectiveRate();
  code.distance = codec.codeDistance();
  // Self-orthogonal exactly when the analysis reports no collision.
  code.selfOrthogonal = !analyseCode(description).collision.has_value();
  return code;
}

RunRecord describeRun(const RunParameters& p, MultiThresholdCodec& codec, const RunFacts& facts) {
  RunRecord run;
  run.programVersion = programVersion();
  run.startTime = facts.startTime;
  run.noiseSeed = facts.noiseSeed;
  run.noiseSeedGiven = facts.noiseSeedGiven;
  run.runMode = p.runMode;
  run.confidenceLevel = facts.confidenceLevel;
  // The Eb/N0 values go through decimalOf, so 0.1f is recorded as 0.1; volume and itert are stored
  // as 64-bit integers.
  run.parameters = {{"EbN0_low", decimalOf(p.EbN0_low)},   {"EbN0_high", decimalOf(p.EbN0_high)},
                    {"EbN0_step", decimalOf(p.EbN0_step)}, {"volume", std::int64_t{p.volume}},
                    {"minBlockErr", p.minBlockErr},        {"itert", std::int64_t{p.itert}}};
  // Wraps an int so that each integer setting holds the variant's 64-bit integer alternative.
  const auto integer = [](int value) { return SettingValue(std::int64_t{value}); };
  run.settings = {
      {"modulationType", integer(p.modulationType)},
      {"bps", integer(p.bps)},
      {"MQ", integer(p.MQ)},
      {"runMode", integer(p.runMode)},
      {"begIter", integer(p.begIter)},
      {"endIter", integer(p.endIter)},
      {"minBER", integer(p.minBER)},
      {"SNR", decimalOf(p.SNR)},
      {"printProgress", p.printProgress},
      {"printblocks", integer(p.printblocks)},
      {"printErrorBlocks", p.printErrorBlocks},
      {"iterations", integer(codec.iterationCount())},
      {"weights", codec.weights()},
      {"thresholds", codec.thresholds()},
      {"syndromeWeightMethods", codec.syndromeWeightMethods()},
      {"cascadeTypes", codec.cascadeTypes()},
      {"cascadeLength", integer(codec.cascadeLength())},
      {"tuningMetricFlags", codec.tuningMetricFlags()},
      {"checkBranchesUsed", codec.checkBranchesUsed()},
      {"infoBranchesUsed", codec.infoBranchesUsed()},
      {"segmentCount", integer(codec.segmentCount())},
      {"jobs", integer(facts.jobs)},
  };
  // The caller's settings follow the built-in ones in the caller's order; names are not checked
  // against those already present.
  run.settings.insert(run.settings.end(), facts.extraSettings.begin(), facts.extraSettings.end());
  run.code = describeCode(codec);
  return run;
}

std::string utcTimeText(std::int64_t seconds, int milliseconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm fields{};
  // When the seconds cannot be broken down into calendar fields, the result is empty; milliseconds
  // are printed as given, with at least three digits.
  if (::gmtime_r(&time, &fields) == nullptr) return "";
  return formatText("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", fields.tm_year + 1900, fields.tm_mon + 1,
                    fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec, milliseconds);
}

double decimalOf(float value) {
  char text[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same float, e.g.
  // "1.1" for 1.1f; one byte is held back for the terminator written below.
  const auto [end, error] = std::to_chars(text, text + sizeof text - 1, value);
  if (error != std::errc()) return static_cast<double>(value);
  *end = '\0';
  return std::strtod(text, nullptr);
}

const char* programVersion() {
  return THRESHOLDSIM_VERSION_TEXT;
}

}  // namespace tsim
