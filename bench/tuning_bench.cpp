// Speed of a decoder tuning run with the point's channel output kept for the later candidates
// against the same run simulating every candidate's point anew, side by side: run mode 3 (the
// iteration-by-iteration search, then the neighbourhood passes) on a run folder (by default the
// shipped example), the two alternating, `--runs` times each.
//
//   tuning_bench [--volume N] [--dir FOLDER] [--mq MQ] [--runs N] [--snr DB] [--beg-iter N]
//                [--end-iter N] [--path fast|reference]
//
// MQ above 2 selects soft values (the default, 16), as the program's MQ setting does. Prints the
// median seconds of each, the median of the per-run ratios, and whether the two gave the same
// console text and decoder settings (they must).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/simulation_parts.h"
#include "channel/qam_channel.h"
#include "codec/multi_threshold_codec.h"
#include "driver/run_context.h"
#include "driver/run_parameters.h"
#include "driver/tuning.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string dir = THRESHOLDSIM_EXAMPLES_DIR;
  long long volume = 100000;
  int mq = 16;
  int runs = 5;
  float snr = 3.2f;
  int begIter = 0;
  int endIter = 0;
  bool fast = true;
};

Options parse(int argc, char** argv) {
  Options o;
  tsim::bench::forEachOption(argc, argv, [&](const std::string& name, const std::string& value) {
    if (name == "--volume") o.volume = std::atoll(value.c_str());
    if (name == "--dir") o.dir = value;
    if (name == "--mq") o.mq = std::atoi(value.c_str());
    if (name == "--runs") o.runs = std::max(1, std::atoi(value.c_str()));
    if (name == "--snr") o.snr = std::strtof(value.c_str(), nullptr);
    if (name == "--beg-iter") o.begIter = std::atoi(value.c_str());
    if (name == "--end-iter") o.endIter = std::atoi(value.c_str());
    if (name == "--path") o.fast = value != "reference";
  });
  return o;
}

struct TuningResult {
  double seconds = 0.0;
  std::string console;
  std::vector<int> weights;
  std::vector<int> thresholds;
};

TuningResult runModeThree(const Options& o, const tsim::RunParameters& p,
                          const tsim::CodeFileResult& code, std::size_t cacheBytes) {
  tsim::RecordingConsole console;
  std::string problem;
  auto codec = tsim::createCodec(code, p.itert, {}, console, problem);
  tsim::QamChannel channel;
  channel.setBitsPerSymbol(1);
  channel.setSoftDecisions(o.mq > 2 ? 1 : 0);
  channel.setSeed(12345);
  tsim::RunContext context(p, console);
  context.channelSeed = 12345;
  context.useFastPaths = o.fast;
  context.channelOutputCacheBytes = cacheBytes;
  tsim::NullTextOut report;
  const auto start = Clock::now();
  tsim::tuneIterations(context, report, o.snr, *codec, channel, o.begIter, o.endIter);
  tsim::tuneNeighbourhood(context, report, o.snr, *codec, channel, o.begIter, o.endIter);
  TuningResult result;
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.console = console.text();
  result.weights = codec->weights();
  result.thresholds = codec->thresholds();
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  tsim::ParamFileResult params = tsim::readRunParameters(options.dir + "/param.txt");
  if (params.status != tsim::ParamFileStatus::ok) {
    std::fprintf(stderr, "cannot read %s/param.txt\n", options.dir.c_str());
    return 1;
  }
  const tsim::CodeFileResult code = tsim::readCodeDescriptionFile(options.dir + "/encoder.txt");
  if (code.status != tsim::CodeFileStatus::ok) {
    std::fprintf(stderr, "cannot use %s/encoder.txt\n", options.dir.c_str());
    return 1;
  }
  tsim::RunParameters p = params.parameters;
  tsim::applyFixedSettings(p);
  p.volume = options.volume;
  p.runMode = 3;
  p.MQ = options.mq;

  std::vector<double> without;
  std::vector<double> with;
  std::vector<double> ratios;
  bool same = true;
  for (int run = 0; run < options.runs; ++run) {
    const TuningResult a = runModeThree(options, p, code, 0);
    const TuningResult b = runModeThree(options, p, code, tsim::kChannelOutputCacheBytes);
    without.push_back(a.seconds);
    with.push_back(b.seconds);
    ratios.push_back(a.seconds / b.seconds);
    same = same && a.console == b.console && a.weights == b.weights && a.thresholds == b.thresholds;
  }
  std::printf(
      "run mode 3 at %.2f dB, MQ=%d (%s), %s path, volume %lld per candidate point, "
      "%d runs of each (medians)\n",
      static_cast<double>(options.snr), options.mq,
      options.mq > 2 ? "soft values" : "hard decisions", options.fast ? "fast" : "reference",
      options.volume, options.runs);
  std::printf("simulating every candidate anew  %8.3f s\n", median(without));
  std::printf("channel output kept (%3zu MiB)    %8.3f s\n", tsim::kChannelOutputCacheBytes >> 20,
              median(with));
  std::printf("speed-up (median of per-run ratios): %.2f\n", median(ratios));
  std::printf("same console text and decoder settings: %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}
