// Speed of the whole simulation on a run folder (by default the shipped example), and separately
// of its two heavy parts: noise generation with transmission, and decoding.
//
//   simulation_bench [--volume N] [--dir FOLDER] [--path fast|reference] [--repeat N] [--mq MQ]
//                    [--channel qam|psk] [--bps N] [--ebn0 LOW:HIGH:STEP]
//                    [--inner TYPE:LENGTH] [--segments N] [--method M]
//
// MQ above 2 selects soft values (the default 2 hard decisions), as the program's MQ setting does.
// The channel is QAM with one bit per symbol (BPSK) unless --channel and --bps choose another
// constellation (e.g. --channel psk --bps 3 for 8 points on the circle); --ebn0 replaces the run
// folder's sweep (Eb/N0 in dB). --inner puts an inner code after every iteration (1 single parity,
// 2 extended Hamming, groups of LENGTH positions), --segments cuts the decoding schedule and
// --method sets the syndrome weight method (0 to 3) of every iteration.
//
// Prints one line per figure in information bits per second; "rest" is the whole minus the two
// parts (bit drawing, encoding, counting).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/simulation_parts.h"
#include "channel/psk_channel.h"
#include "channel/qam_channel.h"
#include "codec/multi_threshold_codec.h"
#include "driver/run_parameters.h"
#include "driver/sweep.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class SilentConsole : public tsim::Console {
 public:
  void write(std::string_view) override {}
  int readKey() override { return 0; }
};

struct Options {
  std::string dir = THRESHOLDSIM_EXAMPLES_DIR;
  long long volume = 2000000;
  bool fast = true;
  int repeat = 1;
  int mq = 2;
  bool psk = false;
  int bps = 1;
  std::string sweep;    // LOW:HIGH:STEP, empty: the run folder's
  int innerType = 0;    // inner code after every iteration: 1 single parity, 2 extended Hamming
  int innerLength = 0;  // its group length
  int segments = 1;
  int method = 0;  // syndrome weight method of every iteration
};

Options parse(int argc, char** argv) {
  Options o;
  tsim::bench::forEachOption(argc, argv, [&](const std::string& name, const std::string& value) {
    if (name == "--volume") o.volume = std::atoll(value.c_str());
    if (name == "--dir") o.dir = value;
    if (name == "--path") o.fast = value != "reference";
    if (name == "--repeat") o.repeat = std::max(1, std::atoi(value.c_str()));
    if (name == "--mq") o.mq = std::atoi(value.c_str());
    if (name == "--channel") o.psk = value == "psk";
    if (name == "--bps") o.bps = std::atoi(value.c_str());
    if (name == "--ebn0") o.sweep = value;
    if (name == "--inner") std::sscanf(value.c_str(), "%d:%d", &o.innerType, &o.innerLength);
    if (name == "--segments") o.segments = std::atoi(value.c_str());
    if (name == "--method") o.method = std::atoi(value.c_str());
  });
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  tsim::ParamFileResult params = tsim::readRunParameters(options.dir + "/param.txt");
  if (params.status != tsim::ParamFileStatus::ok) {
    std::fprintf(stderr, "cannot read %s/param.txt\n", options.dir.c_str());
    return 1;
  }
  SilentConsole console;
  std::string problem;
  tsim::CodecSettings settings;
  settings.cascadeTypes.assign(static_cast<std::size_t>(params.parameters.itert),
                               options.innerType);
  settings.cascadeLength = options.innerLength;
  settings.segmentCount = options.segments;
  settings.syndromeWeightMethods.assign(static_cast<std::size_t>(params.parameters.itert),
                                        options.method);
  auto codec = tsim::createCodec(options.dir + "/encoder.txt", params.parameters.itert, settings,
                                 console, problem);
  if (codec == nullptr || !codec->isValid()) {
    std::fprintf(stderr, "cannot use %s/encoder.txt %s\n", options.dir.c_str(), problem.c_str());
    return 1;
  }
  tsim::RunParameters p = params.parameters;
  tsim::applyFixedSettings(p);
  p.volume = options.volume;
  if (!options.sweep.empty()) {
    float low = 0;
    float high = 0;
    float step = 0;
    if (std::sscanf(options.sweep.c_str(), "%f:%f:%f", &low, &high, &step) != 3 || step <= 0) {
      std::fprintf(stderr, "--ebn0 wants LOW:HIGH:STEP\n");
      return 1;
    }
    p.EbN0_low = low;
    p.EbN0_high = high;
    p.EbN0_step = step;
  }
  std::unique_ptr<tsim::Channel> chosen;
  if (options.psk) {
    chosen = std::make_unique<tsim::PskChannel>();
  } else {
    chosen = std::make_unique<tsim::QamChannel>();
  }
  tsim::Channel& channel = *chosen;
  if (!channel.setBitsPerSymbol(options.bps)) {
    std::fprintf(stderr, "the channel cannot send %d bits per symbol\n", options.bps);
    return 1;
  }
  channel.setSoftDecisions(options.mq > 2 ? 1 : 0);
  channel.setSeed(12345);

  for (int round = 0; round < options.repeat; ++round) {
    // The whole sweep, as the program runs it.
    tsim::RunContext context(p, console);
    context.channelSeed = 12345;
    context.useFastPaths = options.fast;
    tsim::NullTextOut report;
    auto start = Clock::now();
    tsim::runSweep(context, report, p.EbN0_low, p.EbN0_high, p.EbN0_step, *codec, channel);
    const double whole = secondsSince(start);
    const double bits = static_cast<double>(context.totalInformationBits);

    // The same number of blocks through the parts alone, at the middle of the sweep.
    const tsim::BranchCounts branches = codec->branchCounts();
    const int length = codec->blockLength();
    const std::int64_t blocks =
        context.totalInformationBits / (static_cast<std::int64_t>(branches.nk) * length);
    const float ebN0 = 0.5f * (p.EbN0_low + p.EbN0_high);
    tsim::bench::PartTimes parts =
        tsim::bench::timeSimulationParts(context, ebN0, *codec, channel, blocks);

    std::printf("path %s, %lld information bits\n", options.fast ? "fast" : "reference",
                static_cast<long long>(context.totalInformationBits));
    std::printf("whole simulation:       %10.3f s  %8.3f Mbit/s\n", whole, bits / whole * 1e-6);
    std::printf("noise and transmission: %10.3f s  %8.3f Mbit/s\n", parts.transmission,
                bits / parts.transmission * 1e-6);
    std::printf("decoding:               %10.3f s  %8.3f Mbit/s\n", parts.decoding,
                bits / parts.decoding * 1e-6);
    std::printf("rest:                   %10.3f s\n",
                std::max(0.0, whole - parts.transmission - parts.decoding));
  }
  return 0;
}
