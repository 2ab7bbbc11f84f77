#include "driver/program.h"

#include <memory>

#include "codec/multi_threshold_codec.h"
#include "driver/channel_setup.h"
#include "driver/codec_report.h"
#include "driver/point_simulation.h"
#include "driver/point_status.h"
#include "driver/results_file.h"
#include "driver/run_context.h"
#include "driver/sweep.h"
#include "driver/tuning.h"

namespace tsim {
namespace {

// The modelling parameter block: the console and the report differ only in the title's colon.
void writeModellingBlock(const RunParameters& p, Console& console, TextOut& report) {
  console.write("Modeling parameters\n");
  report.write("Modeling parameters:\n");
  std::string lines;
  lines += p.modulationType == 1 ? "Modulation type: BPSK\n" : "Modulation type: MPSK\n";
  lines += formatText("bps=%d\n", p.bps);
  lines += formatText("MQ=%d\n", p.MQ);
  lines += formatText("volume=%lld\n", static_cast<long long>(p.volume));
  if (p.runMode == 0) {
    lines += formatText("EbN0_low=%.3f\n", static_cast<double>(p.EbN0_low));
    lines += formatText("EbN0_high=%.3f\n", static_cast<double>(p.EbN0_high));
    lines += formatText("EbN0_step=%.3f\n", static_cast<double>(p.EbN0_step));
  } else {
    lines += formatText("begIter=%d\n", p.begIter);
    lines += formatText("endIter=%d\n", p.endIter);
    lines += formatText("minBER=%d\n", p.minBER);
    lines += formatText("minBlockErr=%lld\n", static_cast<long long>(p.minBlockErr));
    lines += formatText("SNR=%.3f\n", static_cast<double>(p.SNR));
  }
  if (p.printProgress) lines += formatText("printblocks=%d\n", p.printblocks);
  console.write(lines);
  report.write(lines);
  report.flush();
}

void runMode(RunContext& context, TextOut& report, MultiThresholdCodec& codec, Channel& channel) {
  const RunParameters& p = context.parameters;
  switch (p.runMode) {
    case 0:
      runSweep(context, report, p.EbN0_low, p.EbN0_high, p.EbN0_step, codec, channel);
      break;
    case 1:
      tuneIterations(context, report, p.SNR, codec, channel, p.begIter, p.endIter);
      break;
    case 2:
      tuneNeighbourhood(context, report, p.SNR, codec, channel, p.begIter, p.endIter);
      break;
    case 3:
      tuneIterations(context, report, p.SNR, codec, channel, p.begIter, p.endIter);
      tuneNeighbourhood(context, report, p.SNR, codec, channel, p.begIter, p.endIter);
      break;
    default:
      break;
  }
}

// The results options as the run description lists them.
std::vector<Setting> resultsSettings(const ResultsOptions& r) {
  const auto optional = [](const std::optional<double>& value) {
    return value ? SettingValue(*value) : SettingValue(std::string("off"));
  };
  return {{"results", r.path},
          {"confidence", r.level},
          {"precision", optional(r.precision)},
          {"maxTime", optional(r.maxSeconds)},
          {"stopAfterCleanPoint", r.stopAfterCleanPoint}};
}

// The channel as the first point will see it, described on the console: its Es/N0 and the
// analytic bit error probability there. A channel of its own, so the run's set-up is untouched.
void writeChannelInfo(const RunParameters& p, const MultiThresholdCodec& codec, std::int32_t seed,
                      Console& console) {
  RunParameters first = p;
  const float ebN0 = p.runMode == 0 ? p.EbN0_low : p.SNR;
  first.EbN0_low = esN0ForEbN0(ebN0, p.bps, static_cast<float>(codec.effectiveRate()));
  createConfiguredChannel(first, seed)->print(console);
}

TextOut& errorStream(const ProgramEnvironment& environment, FileTextOut& standardError) {
  return environment.errors != nullptr ? *environment.errors : standardError;
}

}  // namespace

bool reportLoadedRun(const LoadedRun& loaded, TextOut& errors, const std::string& prefix) {
  for (const std::string& line : loaded.diagnostics)
    errors.printf("%s\n", line.c_str());
  if (loaded.problem == LoadProblem::none) return true;
  errors.printf("%s%s\n", prefix.c_str(), loaded.message.c_str());
  return false;
}

int runProgram(const ProgramEnvironment& environment, const RunOverrides& overrides) {
  FileTextOut standardError(stderr);
  TextOut& errors = errorStream(environment, standardError);
  LoadedRun loaded = loadRun(environment.directory, overrides);
  if (!reportLoadedRun(loaded, errors)) return kExitFailure;
  return runDescribedProgram(environment, *loaded.run);
}

namespace {

int runUncheckedProgram(const ProgramEnvironment& environment, RunDescription& run) {
  FileTextOut standardError(stderr);
  TextOut& errors = errorStream(environment, standardError);
  // A live status line of the running point shares the terminal with the console text.
  NullTextOut noTerminal;
  StatusLine statusLine(environment.statusTerminal != nullptr ? *environment.statusTerminal
                                                              : noTerminal);
  ConsoleBesideStatusLine consoleBesideStatus(environment.console, statusLine);
  PointStatusLine pointStatus(statusLine, environment.clock);
  Console& console =
      environment.statusTerminal != nullptr ? consoleBesideStatus : environment.console;
  const RunParameters& parameters = run.parameters;
  const RunOverrides& overrides = run.overrides;

  RunContext context(parameters, console);
  context.jobs = environment.jobs;
  context.remote = environment.remote;
  context.results = environment.results;
  // The clock is read per point only for what asks for it, so runs without these read it as
  // they always have.
  if (!environment.results.path.empty() || environment.results.maxSeconds) {
    context.clock = &environment.clock;
  }
  if (environment.statusTerminal != nullptr) context.watcher = &pointStatus;
  context.random.seed(static_cast<std::uint32_t>(environment.clock.calendarSeconds()));
  context.channelSeed = context.random.next();
  if (overrides.channelSeed) context.channelSeed = *overrides.channelSeed;

  const std::string reportPath = runFilePath(environment.directory, "result.txt");
  FileTextOut report(reportPath);
  if (!report.isOpen()) {
    errors.printf("%s: cannot be created for writing\n", reportPath.c_str());
    return kExitFailure;
  }
  writeModellingBlock(context.parameters, console, report);

  // A code file that could not be used ends the run here, after the modelling block, as it
  // always has; createCodec shows the console side (the tap message and its key wait).
  std::unique_ptr<MultiThresholdCodec> codec = std::move(run.codec);
  if (codec == nullptr) {
    std::string problem;
    codec = createCodec(run.code, parameters.itert, overrides.codec, console, problem);
    if (!problem.empty()) errors.printf("%s\n", problem.c_str());
    if (!codec->isValid()) return kExitFailure;
  }
  const RunParameters& p = context.parameters;

  std::unique_ptr<Channel> channel = createConfiguredChannel(p, context.channelSeed);
  if (overrides.channelInfo) writeChannelInfo(p, *codec, context.channelSeed, console);

  writeCodecParameters(report, *codec);

  Clock& clock = environment.clock;
  const WallTime start = clock.now();
  const std::string stamp = timeStampText(clock, start);
  console.printf("\nStart time: %s\n", stamp.c_str());
  report.printf("\nStart time of the simulation: %s\n", stamp.c_str());
  report.flush();

  std::unique_ptr<ResultsFile> results;
  if (const std::string& path = environment.results.path; !path.empty()) {
    RunFacts facts{utcTimeText(start.seconds, start.milliseconds),
                   context.channelSeed,
                   overrides.channelSeed.has_value(),
                   environment.jobs,
                   resultsSettings(environment.results),
                   environment.results.level};
    results = std::make_unique<ResultsFile>(path, *resultsFormatForPath(path),
                                            describeRun(parameters, *codec, facts));
    if (const std::string problem = results->start(); !problem.empty()) {
      errors.printf("%s\n", problem.c_str());
      return kExitFailure;
    }
    context.resultsFile = results.get();
  }

  runMode(context, report, *codec, *channel);
  if (results != nullptr && context.resultsError.empty()) context.resultsError = results->finish();

  const Elapsed elapsed = elapsedBetween(start, clock.now());
  // Below the clock's millisecond resolution the run counts as one millisecond long.
  const double seconds = elapsed.asSeconds() > 0.0 ? elapsed.asSeconds() : 0.001;
  const double speed = static_cast<double>(context.totalInformationBits) / seconds * 0.001;
  const std::string time =
      formatText("%lld.%03d s\n", static_cast<long long>(elapsed.seconds), elapsed.milliseconds);
  console.printf("Modeling time: %s", time.c_str());
  console.printf("Modeling speed: %6.2f kbps\n", speed);
  report.printf("Decoding time: %s", time.c_str());
  report.printf("Decoding speed: %6.2f kbps\n", speed);
  report.close();
  channel.reset();
  codec.reset();
  if (!context.resultsError.empty()) {
    // The report is whole; the results file holds the points written before the failure.
    errors.printf("%s\n", context.resultsError.c_str());
    return kExitFailure;
  }
  console.write("strike any key");
  if (!overrides.waitForKey) {
    console.flush();
    return 0;
  }
  return console.readKey();
}

}  // namespace

int runDescribedProgram(const ProgramEnvironment& environment, RunDescription& run) {
  try {
    return runUncheckedProgram(environment, run);
  } catch (const OutputError& failure) {
    // The report has been cut back to its last complete section by now.
    FileTextOut standardError(stderr);
    errorStream(environment, standardError).printf("%s\n", failure.what());
    return kExitFailure;
  }
}

}  // namespace tsim
