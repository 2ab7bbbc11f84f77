#include "driver/run_description.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "channel/psk_channel.h"
#include "channel/qam_channel.h"
#include "channel/reliable_range.h"
#include "codec/code_check.h"
#include "driver/point_simulation.h"
#include "driver/sweep_points.h"
#include "platform/text_out.h"

namespace tsim {
namespace {

// Information bits a point may count beyond its volume: the block loop asks for no more blocks
// than reach the volume, so at most one block (4 branches of fewer than 2^14 positions, inner
// codes included); 2^24 leaves room for a batch of 64 such blocks should a loop ever round up.
constexpr std::int64_t kPointOvershoot = std::int64_t{1} << 24;
// A sweep keeps its Eb/N0 values in memory and simulates at least one block per point.
constexpr std::int64_t kMaxSweepPoints = 1000000;

void applyOverrides(RunParameters& p, const RunOverrides& o) {
  if (o.modulationType) p.modulationType = *o.modulationType;
  if (o.bps) p.bps = *o.bps;
  if (o.MQ) p.MQ = *o.MQ;
  if (o.runMode) p.runMode = *o.runMode;
  if (o.begIter) p.begIter = *o.begIter;
  if (o.endIter) p.endIter = *o.endIter;
  if (o.minBER) p.minBER = *o.minBER;
  if (o.printblocks) {
    p.printProgress = true;
    p.printblocks = *o.printblocks;
  }
  if (o.printErrorBlocks) p.printErrorBlocks = true;
}

LoadedRun refused(LoadedRun loaded, LoadProblem problem, std::string message) {
  loaded.run.reset();
  loaded.problem = problem;
  loaded.message = std::move(message);
  return loaded;
}

// The first `count` entries of a per-iteration list (a list written for more iterations serves
// any itert).
int largestEntry(const std::vector<int>& list, int count) {
  int largest = std::numeric_limits<int>::min();
  for (int k = 0; k < count && k < static_cast<int>(list.size()); ++k)
    largest = std::max(largest, list[static_cast<std::size_t>(k)]);
  return largest;
}

// Overrides that do not fit param.txt: the tuning range, the channel's bits per symbol, the inner
// codes of the iterations that run.
std::string overrideProblem(const RunParameters& p, const CodecSettings& codec) {
  if (p.runMode != 0) {
    for (const auto& [option, value] :
         {std::pair{"--beg-iter", p.begIter}, std::pair{"--end-iter", p.endIter}}) {
      if (value < 0 || value > p.itert) {
        return formatText("%s %d: must lie in 0..%d (itert of param.txt)", option, value, p.itert);
      }
    }
  }
  const int maxBps = maxBitsPerSymbol(p.modulationType);
  if (p.bps < 1 || p.bps > maxBps) {
    return formatText("--bps %d: the %s channel takes 1 to %d bits per symbol", p.bps,
                      p.modulationType == 1 ? "QAM" : "PSK", maxBps);
  }
  if (const std::string problem = validateCodecSettings(codec, p.itert); !problem.empty()) {
    return "--cascade-length/--cascade-types: " + problem;
  }
  return {};
}

// Overrides that do not fit encoder.txt: branch lists against nk and nr, segments against L.
std::string codeOverrideProblem(const RunParameters& p, const CodecSettings& codec,
                                const CodeProperties& code) {
  if (largestEntry(codec.checkBranchesUsed, p.itert) > code.nr) {
    return formatText("--check-branches: entries must lie in 0..%d (nr of encoder.txt)", code.nr);
  }
  if (largestEntry(codec.infoBranchesUsed, p.itert) > code.nk) {
    return formatText("--info-branches: entries must lie in 0..%d (nk of encoder.txt)", code.nk);
  }
  if (codec.segmentCount > code.blockLength) {
    return formatText("--segments %d: must lie in 1..%d (the block length L of encoder.txt)",
                      codec.segmentCount, code.blockLength);
  }
  return {};
}

std::string collisionText(const std::string& fileName, const OrthogonalityCollision& c) {
  return formatText(
      "%s: the code is not self-orthogonal: two check equations of a bit of information branch "
      "%d (tap %d of check branch %d and tap %d of check branch %d) share the information bit %d "
      "positions from it in branch %d; the threshold decoder's guarantee to correct (d - 1) / 2 "
      "errors does not hold (the run goes on; see thresholdsim-lab --check-code)",
      fileName.c_str(), c.infoBranch, c.firstTap, c.firstCheckBranch, c.secondTap,
      c.secondCheckBranch, c.sharedOffset, c.sharedBranch);
}

// Eb/N0 values whose channel figures the decision rules would get wrong.
std::string ebN0Problem(const RunParameters& p, const MultiThresholdCodec& codec,
                        const SweepSummary& sweep, const std::string& paramName) {
  const bool qam = p.modulationType == 1;
  const bool soft = p.MQ > 2;
  const DecibelRange range = reliableEsN0Range(qam, p.bps, soft);
  const float rate = static_cast<float>(codec.effectiveRate());
  const auto outside = [&](float ebN0) {
    const double esN0 = esN0ForEbN0(ebN0, p.bps, rate);
    return !(esN0 >= range.low && esN0 <= range.high);
  };
  const double shift = esN0ForEbN0(0.0f, p.bps, rate);
  const auto message = [&](float ebN0, const char* which) {
    const double low = range.low - shift;
    const double high = range.high - shift;
    const std::string where =
        std::isinf(high) ? formatText("is below %.2f dB, the lowest Eb/N0", low)
                         : formatText("lies outside %.2f..%.2f dB, the Eb/N0 range", low, high);
    return formatText(
        "%s: Eb/N0 = %.2f dB (%s) %s at which the %s channel's %s give correct figures (%d bit%s "
        "per symbol, code rate %.2f)",
        paramName.c_str(), static_cast<double>(ebN0), which, where.c_str(), qam ? "QAM" : "PSK",
        soft ? "soft values" : "hard decisions", p.bps, p.bps == 1 ? "" : "s",
        static_cast<double>(rate));
  };
  if (p.runMode != 0) return outside(p.SNR) ? message(p.SNR, "the tuning runs' SNR") : "";
  if (sweep.count == 0) return {};
  if (outside(sweep.first)) return message(sweep.first, "the first point of the sweep");
  if (outside(sweep.last)) return message(sweep.last, "the last point of the sweep");
  return {};
}

// The sweep's last point falls short of EbN0_high only because the step accumulates in single
// precision: EbN0_high lies on the grid low + k x step, but the rounded sum came out above it.
void describeShortSweep(const RunParameters& p, const SweepSummary& sweep,
                        const std::string& paramName, std::vector<std::string>& diagnostics) {
  if (sweep.count == 0 || sweep.stalled) return;
  const double low = p.EbN0_low;
  const double high = p.EbN0_high;
  const double step = p.EbN0_step;
  const double steps = std::round((high - low) / step);
  // On the grid up to the rounding of the three values (about 1e-7 of their size).
  const bool onGrid = std::fabs(low + steps * step - high) <= 1e-3 * step;
  if (!onGrid || static_cast<double>(sweep.last) >= high - 0.01) return;
  diagnostics.push_back(formatText(
      "%s: the sweep ends at %.2f dB, short of EbN0_high=%.2f: the step accumulates in single "
      "precision and the next sum came out just above %.2f (raise EbN0_high by a little, e.g. "
      "%.3f, to include it)",
      paramName.c_str(), static_cast<double>(sweep.last), high, high, high + step / 10.0));
}

}  // namespace

int maxBitsPerSymbol(int modulationType) {
  return modulationType == 1 ? QamChannel::kMaxBitsPerSymbol : PskChannel::kMaxBitsPerSymbol;
}

std::string runFilePath(const std::string& folder, const char* name) {
  if (folder.empty() || folder == ".") return name;
  return folder + "/" + name;
}

LoadedRun describeRun(const ParamFileResult& params, CodeFileResult code,
                      const RunOverrides& overrides) {
  LoadedRun loaded;
  loaded.diagnostics = params.diagnostics;
  if (params.status != ParamFileStatus::ok) {
    return refused(std::move(loaded), LoadProblem::input, params.message);
  }
  RunDescription run;
  run.overrides = overrides;
  RunParameters& p = run.parameters;
  p = params.parameters;
  applyFixedSettings(p);
  applyOverrides(p, overrides);
  if (const std::string problem = validateRunParameters(p); !problem.empty()) {
    return refused(std::move(loaded), LoadProblem::input, problem);
  }
  if (const std::string problem = overrideProblem(p, overrides.codec); !problem.empty()) {
    return refused(std::move(loaded), LoadProblem::option, problem);
  }
  // Every point's bit count stays below 2^63 (volume <= kMaxVolume), and so must their sum; the
  // sweep also keeps its points in memory, so their number is bounded as well.
  const std::int64_t maxPoints = std::min(
      kMaxSweepPoints, std::numeric_limits<std::int64_t>::max() / (p.volume + kPointOvershoot));
  const SweepSummary sweep = p.runMode == 0
                                 ? summariseSweep(p.EbN0_low, p.EbN0_high, p.EbN0_step, maxPoints)
                                 : SweepSummary{};
  if (sweep.count > maxPoints) {
    return refused(
        std::move(loaded), LoadProblem::input,
        formatText("%s: the sweep has more than %lld points at volume=%lld (at "
                   "most %lld points, and all points' bits must stay below 2^63)",
                   params.fileName.c_str(), static_cast<long long>(maxPoints),
                   static_cast<long long>(p.volume), static_cast<long long>(kMaxSweepPoints)));
  }
  if (code.status == CodeFileStatus::ok) {
    const CodeProperties properties = analyseCode(code.description);
    loaded.diagnostics.insert(loaded.diagnostics.end(), code.diagnostics.begin(),
                              code.diagnostics.end());
    if (properties.collision) {
      loaded.diagnostics.push_back(collisionText(code.fileName, *properties.collision));
    }
    if (const std::string problem = codeOverrideProblem(p, overrides.codec, properties);
        !problem.empty()) {
      return refused(std::move(loaded), LoadProblem::option, problem);
    }
    run.codec = std::make_unique<MultiThresholdCodec>(code.description, p.itert, overrides.codec);
    if (!run.codec->isValid()) {
      return refused(std::move(loaded), LoadProblem::option, run.codec->invalidReason());
    }
    if (const std::string problem = ebN0Problem(p, *run.codec, sweep, params.fileName);
        !problem.empty()) {
      return refused(std::move(loaded), LoadProblem::input, problem);
    }
  }
  if (p.runMode == 0) describeShortSweep(p, sweep, params.fileName, loaded.diagnostics);
  run.code = std::move(code);
  loaded.run = std::move(run);
  return loaded;
}

LoadedRun loadRun(const std::string& folder, const RunOverrides& overrides) {
  std::error_code error;
  if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
    LoadedRun loaded;
    loaded.problem = LoadProblem::input;
    loaded.message = folder + ": no such folder";
    return loaded;
  }
  const ParamFileResult params = readRunParameters(runFilePath(folder, "param.txt"));
  if (params.status != ParamFileStatus::ok) return describeRun(params, CodeFileResult{}, overrides);
  return describeRun(params, readCodeDescriptionFile(runFilePath(folder, "encoder.txt")),
                     overrides);
}

}  // namespace tsim
