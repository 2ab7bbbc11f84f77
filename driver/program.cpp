#include "driver/program.h"

#include <memory>

#include "codec/multi_threshold_codec.h"
#include "driver/channel_setup.h"
#include "driver/codec_report.h"
#include "driver/run_context.h"
#include "driver/sweep.h"
#include "driver/tuning.h"

namespace tsim {
namespace {

std::string inDirectory(const std::string& directory, const char* name) {
  if (directory.empty() || directory == ".") return name;
  return directory + "/" + name;
}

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

// Settings the program fixes but a caller may change: the tuning range must lie within the
// decoder's iterations, the channel must support the bits per symbol, the codec its settings.
std::string checkSettings(const RunParameters& p, const RunOverrides& overrides) {
  if (p.runMode != 0 &&
      (p.begIter < 0 || p.begIter > p.itert || p.endIter < 0 || p.endIter > p.itert)) {
    return formatText("begIter=%d, endIter=%d: both must lie in 0..%d (the decoder's iterations)",
                      p.begIter, p.endIter, p.itert);
  }
  if (!createChannel(p.modulationType)->supportsBitsPerSymbol(p.bps)) {
    return formatText("bps=%d: the %s channel cannot send that many bits per symbol", p.bps,
                      p.modulationType == 1 ? "QAM" : "PSK");
  }
  return validateCodecSettings(overrides.codec, p.itert);
}

void runMode(RunContext& context, TextOut& report, MultiThresholdCodec& codec, Channel& channel) {
  RunParameters& p = context.parameters;
  switch (p.runMode) {
    case 0:
      runSweep(context, report, p.EbN0_low, p.EbN0_high, p.EbN0_step, codec, channel);
      break;
    case 1:
      p.minBlockErr = p.volume;
      tuneIterations(context, report, p.SNR, codec, channel, p.begIter, p.endIter);
      break;
    case 2:
      p.minBlockErr = p.volume;
      tuneNeighbourhood(context, report, p.SNR, codec, channel, p.begIter, p.endIter);
      break;
    case 3:
      p.minBlockErr = p.volume;
      tuneIterations(context, report, p.SNR, codec, channel, p.begIter, p.endIter);
      tuneNeighbourhood(context, report, p.SNR, codec, channel, p.begIter, p.endIter);
      break;
    default:
      break;
  }
}

}  // namespace

int runProgram(const ProgramEnvironment& environment, const RunOverrides& overrides) {
  FileTextOut standardError(stderr);
  TextOut& errors = environment.errors != nullptr ? *environment.errors : standardError;
  Console& console = environment.console;

  ParamFileResult read = readRunParameters(inDirectory(environment.directory, "param.txt"));
  // A missing or truncated param.txt ends the run before anything is written or printed.
  if (read.status != ParamFileStatus::ok) return kExitFailure;
  RunParameters parameters = read.parameters;
  applyFixedSettings(parameters);
  applyOverrides(parameters, overrides);
  if (const std::string problem = validateRunParameters(parameters); !problem.empty()) {
    errors.printf("%s\n", problem.c_str());
    return kExitFailure;
  }

  // Settings a caller changed are checked before anything is written.
  if (const std::string problem = checkSettings(parameters, overrides); !problem.empty()) {
    errors.printf("%s\n", problem.c_str());
    return kExitFailure;
  }

  RunContext context(parameters, console);
  context.jobs = environment.jobs;
  context.random.seed(static_cast<std::uint32_t>(environment.clock.calendarSeconds()));
  context.channelSeed = context.random.next();
  if (overrides.channelSeed) context.channelSeed = *overrides.channelSeed;

  const std::string reportPath = inDirectory(environment.directory, "result.txt");
  FileTextOut report(reportPath);
  if (!report.isOpen()) {
    errors.printf("%s: cannot be created for writing\n", reportPath.c_str());
    return kExitFailure;
  }
  writeModellingBlock(context.parameters, console, report);

  std::string problem;
  std::unique_ptr<MultiThresholdCodec> codec =
      createCodec(inDirectory(environment.directory, "encoder.txt"), parameters.itert,
                  overrides.codec, console, problem);
  if (codec == nullptr || !codec->isValid()) {
    if (!problem.empty()) errors.printf("%s\n", problem.c_str());
    return kExitFailure;
  }
  const RunParameters& p = context.parameters;

  std::unique_ptr<Channel> channel = createConfiguredChannel(p, context.channelSeed);

  writeCodecParameters(report, *codec);

  Clock& clock = environment.clock;
  const WallTime start = clock.now();
  const std::string stamp = timeStampText(clock, start);
  console.printf("\nStart time: %s\n", stamp.c_str());
  report.printf("\nStart time of the simulation: %s\n", stamp.c_str());
  report.flush();

  runMode(context, report, *codec, *channel);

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
  console.write("strike any key");
  if (!overrides.waitForKey) {
    console.flush();
    return 0;
  }
  return console.readKey();
}

}  // namespace tsim
