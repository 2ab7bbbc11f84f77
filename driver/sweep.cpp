#include "driver/sweep.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "driver/channel_setup.h"
#include "driver/codec_report.h"
#include "driver/point_simulation.h"
#include "driver/results_file.h"
#include "driver/sweep_points.h"
#include "platform/windows1251.h"

namespace tsim {
namespace {

// What the results file and the added sweep rule need of a point: its counts, the channel's
// analytic error probability at its Es/N0, the decoder's errors per iteration.
PointMeasurement measurePoint(const RunContext& context, float x, MultiThresholdCodec& codec,
                              Channel& channel) {
  const PointCounts& point = context.point;
  PointMeasurement m;
  m.ebN0 = x;
  m.esN0 = channel.esN0();
  m.analyticChannelBer = static_cast<double>(channel.bitErrorProbability(m.esN0));
  m.channelBits = point.channelBits;
  m.channelErrors = point.channelErrors;
  m.bitsPerBlock = static_cast<std::int64_t>(codec.branchCounts().nk) * codec.blockLength();
  m.blocks = point.blockErrors;
  const std::vector<Count>& errors = point.statistics.errorCounts;
  const std::size_t used = static_cast<std::size_t>(codec.iterationCount()) + 1;
  m.errorsByIteration.assign(errors.begin(), errors.begin() + std::min(used, errors.size()));
  m.stop = point.stop;
  m.elapsedSeconds = point.elapsedSeconds;
  return m;
}

// Simulates one point and writes its report section and console line; measures the point when
// `measure` asks for it.
std::optional<PointMeasurement> sweepPoint(RunContext& context, TextOut& report, float x,
                                           MultiThresholdCodec& codec, Channel& channel,
                                           bool measure) {
  static const std::string ratioLine = toWindows1251("Ratio signal/noise in the channel: %6.2f дБ");
  const float decoderBer = static_cast<float>(simulatePoint(context, report, x, codec, channel));
  const PointCounts& point = context.point;
  report.write("\n---------------------------------------------------------------\n");
  report.printf(ratioLine.c_str(), static_cast<double>(x));
  report.printf("\n\nNumber of transmitted blocks = %lld\n",
                static_cast<long long>(point.transmittedBlocks));
  report.printf("Number of transmitted information bits = %lld\n",
                static_cast<long long>(point.transmittedBits));
  writeDecoderResults(report, point.statistics, codec.iterationCount());
  context.console.printf("EbN0 is %6.2f     Channel BER is %6.2e   Decoder BER is %6.2e\n",
                         static_cast<double>(x), point.channelBer(),
                         static_cast<double>(decoderBer));
  report.printf(
      "\nError probability in the communication channel: %6.2e   \nError probability at the "
      "output of the decoder: %6.2e\n",
      point.channelBer(), static_cast<double>(decoderBer));
  report.flush();
  if (!measure) return std::nullopt;
  return measurePoint(context, x, codec, channel);
}

// Whether a sweep needs the measurement of its points.
bool measuresPoints(const RunContext& context) {
  return context.resultsFile != nullptr || context.results.stopAfterCleanPoint;
}

// Hands a finished point to the results file; false when the sweep must end after it (the file
// could not be written, or the point was clean and the sweep stops at the first clean point).
bool takePoint(RunContext& context, const std::optional<PointMeasurement>& measured) {
  if (!measured) return true;
  if (context.resultsFile != nullptr) {
    context.resultsError =
        context.resultsFile->addPoint(recordPoint(*measured, context.results.level));
    if (!context.resultsError.empty()) return false;
  }
  return !(context.results.stopAfterCleanPoint && measured->blocks.errors == 0);
}

// What a point simulated on a worker thread leaves for the report, in the order of the sweep.
struct PointOutput {
  bool done = false;
  std::string console;
  std::string report;
  std::int64_t informationBits = 0;
  std::optional<PointMeasurement> measured;
};

// Every point reseeds both generators, so points are independent: workers simulate them with
// their own codec and channel, and the main thread writes their text in sweep order.
void runParallelSweep(RunContext& context, TextOut& report, const std::vector<float>& values,
                      MultiThresholdCodec& codec) {
  std::vector<PointOutput> outputs(values.size());
  std::mutex mutex;
  std::condition_variable ready;
  std::size_t next = 0;
  const auto worker = [&](std::unique_ptr<MultiThresholdCodec> ownCodec) {
    std::unique_ptr<Channel> channel =
        createConfiguredChannel(context.parameters, context.channelSeed);
    for (;;) {
      std::size_t index = 0;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (next >= values.size()) return;
        index = next++;
      }
      RecordingConsole console;
      StringTextOut text;
      RunContext own(context.parameters, console);
      own.channelSeed = context.channelSeed;
      own.useFastPaths = context.useFastPaths;
      own.results = context.results;
      own.clock = context.clock;
      std::optional<PointMeasurement> measured =
          sweepPoint(own, text, values[index], *ownCodec, *channel, measuresPoints(context));
      std::lock_guard<std::mutex> lock(mutex);
      outputs[index] = PointOutput{true, console.text(), text.text(), own.totalInformationBits,
                                   std::move(measured)};
      ready.notify_all();
    }
  };
  const int threads = std::min<int>(context.jobs, static_cast<int>(values.size()));
  std::vector<std::thread> pool;
  for (int k = 0; k < threads; ++k)
    pool.emplace_back(worker, codec.clone());
  // Each point's text is written as soon as it and every earlier point are done.
  try {
    for (std::size_t index = 0; index < values.size(); ++index) {
      PointOutput output;
      {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return outputs[index].done; });
        output = std::move(outputs[index]);
      }
      context.console.write(output.console);
      report.write(output.report);
      report.flush();
      context.totalInformationBits += output.informationBits;
      if (!takePoint(context, output.measured)) {
        // The points still being simulated are not wanted: no worker takes another.
        std::lock_guard<std::mutex> lock(mutex);
        next = values.size();
        break;
      }
    }
  } catch (...) {
    // A failed write ends the run: no further point is started, the ones in flight are waited for.
    {
      std::lock_guard<std::mutex> lock(mutex);
      next = values.size();
    }
    for (std::thread& thread : pool)
      thread.join();
    throw;
  }
  for (std::thread& thread : pool)
    thread.join();
}

}  // namespace

void runSweep(RunContext& context, TextOut& report, float low, float high, float step,
              MultiThresholdCodec& codec, Channel& channel) {
  const SweepPoints points = sweepPoints(low, high, step);
  // Whole points on the threads when there are enough of them to keep every thread busy (no
  // point needs splitting then); otherwise each point's blocks are split over the threads.
  const auto jobs = static_cast<std::size_t>(context.jobs);
  if (jobs > 1 && points.values.size() >= 2 * jobs && context.remote == nullptr) {
    runParallelSweep(context, report, points.values, codec);
  } else {
    for (const float x : points.values) {
      if (!takePoint(context,
                     sweepPoint(context, report, x, codec, channel, measuresPoints(context)))) {
        break;
      }
    }
  }
  if (points.stalled) {
    context.console.printf("EbN0_step %g is too small to advance from %.6g dB; the sweep stops\n",
                           static_cast<double>(step), static_cast<double>(points.values.back()));
  }
}

}  // namespace tsim
