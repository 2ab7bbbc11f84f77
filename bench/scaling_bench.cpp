// Within-point parallel efficiency: one deep point of the shipped configuration (BPSK, hard
// decisions, fast path) and one of soft-decision 16-QAM (its own fast path), each simulated
// on 1 and on 2 threads in turn, in one invocation; and the cost of the counting pass that
// finds where a block's noise starts, relative to simulating the point.
//
//   scaling_bench [--volume N] [--repeat N] [--threads N]
//
// Prints, per configuration, the median seconds on 1 and on N threads, their ratio and the
// parallel efficiency (ratio / N); the processor time of both, whose ratio is the share of
// useful work (what the efficiency would be on N idle cores); and the seconds of counting every
// block's noise start of the point from its beginning against the one-thread simulation. Then
// the same for a sweep of three points of the shipped configuration, a third of the volume each,
// whose later points start their chunks where the first point found them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/simulation_parts.h"
#include "channel/channel.h"
#include "codec/multi_threshold_codec.h"
#include "driver/block_seeker.h"
#include "driver/channel_setup.h"
#include "driver/point_simulation.h"
#include "driver/run_parameters.h"

namespace {

using Clock = std::chrono::steady_clock;

class SilentConsole : public tsim::Console {
 public:
  void write(std::string_view) override {}
  int readKey() override { return 0; }
};

struct Options {
  long long volume = 20000000;
  int repeat = 3;
  int threads = 2;
};

Options parse(int argc, char** argv) {
  Options o;
  tsim::bench::forEachOption(argc, argv, [&](const std::string& name, const std::string& value) {
    if (name == "--volume") o.volume = std::atoll(value.c_str());
    if (name == "--repeat") o.repeat = std::max(1, std::atoi(value.c_str()));
    if (name == "--threads") o.threads = std::max(2, std::atoi(value.c_str()));
  });
  return o;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

struct Configuration {
  const char* name;
  int bps;
  int mq;
  float ebN0;
  double volumeShare;  // a slower path gets a smaller point
  int points = 1;      // a sweep of points 0.5 dB apart, each of the whole volume, in one run
};

void measure(const Configuration& c, const Options& o, SilentConsole& console) {
  tsim::RunParameters p;
  tsim::applyFixedSettings(p);
  p.bps = c.bps;
  p.MQ = c.mq;
  p.volume = static_cast<std::int64_t>(static_cast<double>(o.volume) * c.volumeShare);
  p.minBlockErr = p.volume;  // a deep point runs its whole volume
  std::string problem;
  auto codec = tsim::createCodec(std::string(THRESHOLDSIM_EXAMPLES_DIR) + "/encoder.txt", 10, {},
                                 console, problem);
  if (codec == nullptr || !codec->isValid()) {
    std::fprintf(stderr, "cannot use the shipped encoder.txt %s\n", problem.c_str());
    std::exit(1);
  }
  constexpr std::int32_t kSeed = 12345;
  std::unique_ptr<tsim::Channel> channel = tsim::createConfiguredChannel(p, kSeed);

  std::vector<double> one;
  std::vector<double> many;
  std::vector<double> oneCpu;
  std::vector<double> manyCpu;
  std::int64_t blocks = 0;
  std::int64_t counted = 0;
  for (int round = 0; round < o.repeat; ++round) {
    for (const int jobs : {1, o.threads}) {
      tsim::RunContext context(p, console);
      context.channelSeed = kSeed;
      context.jobs = jobs;
      tsim::NullTextOut report;
      const auto start = Clock::now();
      const std::clock_t cpuStart = std::clock();
      for (int point = 0; point < c.points; ++point) {
        tsim::simulatePoint(context, report, c.ebN0 + 0.5f * static_cast<float>(point), *codec,
                            *channel);
      }
      if (jobs > 1) counted = context.countedBlocks;
      (jobs == 1 ? one : many)
          .push_back(std::chrono::duration<double>(Clock::now() - start).count());
      (jobs == 1 ? oneCpu : manyCpu)
          .push_back(static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC);
      blocks = context.point.transmittedBlocks;
    }
  }
  // Counting the noise of every block before the last one, from the point's start.
  tsim::configurePoint(c.ebN0, *codec, *channel);
  const tsim::BranchCounts shape = codec->branchCounts();
  tsim::BlockSeeker seeker(
      tsim::blockDraws(shape.nk, shape.nr, codec->blockLength(), channel->bitsPerSymbol()));
  tsim::BlockPosition origin;
  origin.noise.seed(kSeed);
  const std::clock_t start = std::clock();
  seeker.seek(origin, blocks);
  const double counting = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;

  if (c.points > 1) {
    std::printf("%-8s %d points of the same volume: %lld of %lld blocks counted over\n", c.name,
                c.points, static_cast<long long>(counted),
                static_cast<long long>(blocks * c.points));
  }
  const double t1 = median(one);
  const double tn = median(many);
  std::printf("%-8s %lld bits: 1 thread %.3f s, %d threads %.3f s, ratio %.2f, efficiency %.2f\n",
              c.name, static_cast<long long>(blocks * shape.nk * codec->blockLength()), t1,
              o.threads, tn, t1 / tn, t1 / tn / o.threads);
  // Processor time of all threads: the extra work of the split, whatever else loads the machine.
  std::printf("%-8s processor time: 1 thread %.3f s, %d threads %.3f s, work efficiency %.2f\n",
              c.name, median(oneCpu), o.threads, median(manyCpu), median(oneCpu) / median(manyCpu));
  std::printf(
      "%-8s counting pass over the point: %.3f s processor time, %.2f of the simulation's\n",
      c.name, counting, counting / median(oneCpu));
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  SilentConsole console;
  measure({"shipped", 1, 2, 4.0f, 1.0}, options, console);
  measure({"soft", 4, 16, 7.0f, 0.5}, options, console);
  // Later points start their chunks where the first one found them, without counting.
  measure({"sweep", 1, 2, 4.0f, 1.0 / 3, 3}, options, console);
  return 0;
}
