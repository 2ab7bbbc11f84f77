/*
 * Turns the research front end's command line into LabOptions, then runs it. parseArguments walks
 * the arguments once. Each name goes first to applyFlag, then to applyValue. applyValue checks, in
 * order, the two path options, the results options, a table of range-checked integer options with
 * setter lambdas, and a table of list options that point at CodecSettings members. After the walk,
 * two checks cover combinations no single option can see: bits per symbol against the modulation,
 * and the added stop rules against the run mode. runLab then handles help, error, version, code
 * check or the run, in that order.
 */
#include "driver/lab_options.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include "channel/psk_channel.h"
#include "codec/code_description.h"
#include "driver/code_check_report.h"
#include "driver/program_options.h"
#include "driver/results_file.h"
#include "driver/run_description.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/text_out.h"

namespace tsim {
namespace {

constexpr long long kSettingLimit = 1000000;  // weights and thresholds: far from 32-bit overflow

// A decimal integer with at most one sign.
bool parseInteger(const std::string& text, long long& value) {
  // The check of *first below needs at least one character.
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars accepts a leading '-' but not '+', so a single '+' is stripped here. A lone "+" or
  // "+-5" is rejected, so at most one sign gets through.
  if (*first == '+') {
    ++first;
    if (first == last || *first == '-') return false;
  }
  // from_chars also fails on a value beyond long long's range, so an overlong number is rejected
  // rather than clamped.
  const auto [end, error] = std::from_chars(first, last, value);
  // end == last rejects trailing text. For "12x", from_chars stops at 'x', so the whole call
  // returns false.
  return error == std::errc() && end == last;
}

// Every comma-separated item must pass parseInteger and lie in low..high, or the whole list fails.
// An empty item, as in "1,,2" or a trailing comma, fails parseInteger. values is cleared first and
// filled as it goes, so on failure it keeps the entries read before the bad one.
bool parseList(const std::string& text, std::vector<int>& values, long long low, long long high) {
  values.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // For "3,1,0" the items are "3" (start 0), "1" (start 2) and "0" (start 4, no comma left),
    // giving three entries.
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    long long value = 0;
    if (!parseInteger(item, value) || value < low || value > high) return false;
    values.push_back(static_cast<int>(value));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// isfinite rejects "inf" and "nan", which from_chars would otherwise accept as doubles.
bool parseReal(const std::string& text, double& value) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  if (*first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  return error == std::errc() && end == last && std::isfinite(value);
}

// Options of the results file and the added stop rules: a path or a real each.
std::string parseResultsOption(const std::string& name, const std::string& value,
                               ResultsOptions& results) {
  // Only the extension is checked here, through resultsFormatForPath. The file itself is not
  // opened at parse time.
  if (name == "--results") {
    if (!resultsFormatForPath(value)) {
      return "--results " + value + ": the file name must end in .json or .csv";
    }
    results.path = value;
    return {};
  }
  double real = 0.0;
  // Parsed once for all three numeric options; each branch below reports its own failure.
  const bool parsed = parseReal(value, real);
  if (name == "--confidence") {
    // Both ends are excluded: 0.95 passes, while 0 and 1.0 fail.
    if (!parsed || !(real > 0.0 && real < 1.0)) {
      return "--confidence " + value + ": expected a level between 0 and 1, such as 0.95";
    }
    results.level = real;
  } else {
    // Here the name can only be --precision or --max-time, the remaining results options, so the
    // conditional picks the field to set.
    if (!parsed || !(real > 0.0)) return name + " " + value + ": expected a number above 0";
    (name == "--precision" ? results.precision : results.maxSeconds) = real;
  }
  return {};
}

bool isResultsOption(const std::string& name) {
  return name == "--results" || name == "--confidence" || name == "--precision" ||
         name == "--max-time";
}

// An integer option's bounds and its setter. applyValue checks the long long value against
// low..high, then passes it to apply as an int.
struct IntegerOption {
  long long low;
  long long high;
  std::function<void(LabOptions&, int)> apply;
};

// The target list is named by a pointer to a member, so one parse routine fills whichever
// CodecSettings vector the table names.
struct ListOption {
  long long low;
  long long high;
  std::vector<int> CodecSettings::*list;
};

// Built on the first call and kept from then on. parseArguments uses it for the known-name test
// and applyValue for the lookup. A range of INT_MIN..INT_MAX stands for any 32-bit value, which
// rangeText words specially.
const std::map<std::string, IntegerOption>& integerOptions() {
  static const std::map<std::string, IntegerOption> options = {
      {"--modulation",
       {INT_MIN, INT_MAX, [](LabOptions& o, int v) { o.overrides.modulationType = v; }}},
      {"--bps",
       {1, PskChannel::kMaxBitsPerSymbol, [](LabOptions& o, int v) { o.overrides.bps = v; }}},
      {"--mq", {INT_MIN, INT_MAX, [](LabOptions& o, int v) { o.overrides.MQ = v; }}},
      {"--run-mode", {0, 3, [](LabOptions& o, int v) { o.overrides.runMode = v; }}},
      {"--beg-iter", {0, kMaxIterations, [](LabOptions& o, int v) { o.overrides.begIter = v; }}},
      {"--end-iter", {0, kMaxIterations, [](LabOptions& o, int v) { o.overrides.endIter = v; }}},
      {"--min-ber", {INT_MIN, INT_MAX, [](LabOptions& o, int v) { o.overrides.minBER = v; }}},
      {"--progress", {1, INT_MAX, [](LabOptions& o, int v) { o.overrides.printblocks = v; }}},
      {"--seed", {INT_MIN, INT_MAX, [](LabOptions& o, int v) { o.overrides.channelSeed = v; }}},
      {"--cascade-length",
       {0, kMaxCascadeLength, [](LabOptions& o, int v) { o.overrides.codec.cascadeLength = v; }}},
      {"--segments",
       {1, INT_MAX, [](LabOptions& o, int v) { o.overrides.codec.segmentCount = v; }}},
      {"--jobs", {1, 64, [](LabOptions& o, int v) { o.jobs = v; }}},
  };
  return options;
}

const std::map<std::string, ListOption>& listOptions() {
  static const std::map<std::string, ListOption> options = {
      {"--cascade-types", {0, 2, &CodecSettings::cascadeTypes}},
      {"--syndrome-methods", {0, 3, &CodecSettings::syndromeWeightMethods}},
      {"--weights", {-kSettingLimit, kSettingLimit, &CodecSettings::weights}},
      {"--thresholds", {-kSettingLimit, kSettingLimit, &CodecSettings::thresholds}},
      {"--tuning-flags", {0, 1, &CodecSettings::tuningMetricFlags}},
      {"--check-branches", {0, kUsedBranches, &CodecSettings::checkBranchesUsed}},
      {"--info-branches", {0, kUsedBranches, &CodecSettings::infoBranchesUsed}},
  };
  return options;
}

// "an integer from 0 to 2", or with `plural` "integers from 0 to 2".
std::string rangeText(long long low, long long high, bool plural = false) {
  const char* kind = plural ? "integers" : "an integer";
  if (low == INT_MIN && high == INT_MAX) return plural ? "32-bit integers" : "a 32-bit integer";
  if (high == INT_MAX) return formatText("%s of at least %lld", kind, low);
  return formatText("%s from %lld to %lld", kind, low, high);
}

// Used by applyFlag, and by std::any_of over the raw arguments in parseLabOptions.
bool isHelp(const std::string& argument) {
  return argument == "--help" || argument == "-h";
}

// Sets a flag option; false when `name` is none.
bool applyFlag(const std::string& name, LabOptions& options) {
  if (isHelp(name)) {
    options.help = true;
  } else if (name == "--version") {
    options.version = true;
  } else if (name == "--wait-key") {
    options.overrides.waitForKey = true;
  } else if (name == "--quiet") {
    options.quiet = true;
  } else if (name == "--error-blocks") {
    options.overrides.printErrorBlocks = true;
  } else if (name == "--channel-info") {
    options.overrides.channelInfo = true;
  } else if (name == "--stop-after-clean-point") {
    options.results.stopAfterCleanPoint = true;
  } else {
    return false;
  }
  return true;
}

// Applies an option that takes a value; the error text when the value does not fit.
std::string applyValue(const std::string& name, const std::string& value, LabOptions& options) {
  // --dir and --check-code keep the text unchecked. "--check-code=" stores an empty string, which
  // runLab reads as the run folder's encoder.txt.
  if (name == "--dir") {
    options.directory = value;
    return {};
  }
  if (name == "--check-code") {
    options.checkCode = value;
    return {};
  }
  if (isResultsOption(name)) return parseResultsOption(name, value, options.results);
  if (const auto integer = integerOptions().find(name); integer != integerOptions().end()) {
    long long parsed = 0;
    if (!parseInteger(value, parsed) || parsed < integer->second.low ||
        parsed > integer->second.high) {
      return name + " " + value + ": expected " +
             rangeText(integer->second.low, integer->second.high);
    }
    // The cast comes only after the check against the option's own bounds.
    integer->second.apply(options, static_cast<int>(parsed));
    return {};
  }
  // at cannot miss here. parseArguments has already confirmed the name is known, and every known
  // name not handled above is a list option.
  const ListOption& list = listOptions().at(name);
  // Writes straight into the overrides.codec member named by the table entry.
  if (!parseList(value, options.overrides.codec.*(list.list), list.low, list.high)) {
    return name + " " + value + ": expected a comma-separated list of " +
           rangeText(list.low, list.high, true) + ", one entry per iteration";
  }
  return {};
}

// Stops at the first problem and returns it as one line. Values set by earlier arguments stay in
// options.
std::string parseArguments(const std::vector<std::string>& arguments, LabOptions& options) {
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    const std::string& argument = arguments[k];
    // "--option=value" is the same as "--option value".
    const std::size_t equals =
        argument.rfind("--", 0) == 0 ? argument.find('=') : std::string::npos;
    const std::string name = argument.substr(0, equals);
    const std::optional<std::string> attached =
        equals == std::string::npos ? std::nullopt
                                    : std::optional<std::string>(argument.substr(equals + 1));
    // Flags are tried first, so a flag name never reaches the value options.
    if (applyFlag(name, options)) {
      if (attached) return name + " takes no value";
      continue;
    }
    // Unknown names are rejected before any value is read, so "--nosuch 5" fails on the name, not
    // the 5.
    const bool known = name == "--dir" || name == "--check-code" || isResultsOption(name) ||
                       integerOptions().count(name) != 0 || listOptions().count(name) != 0;
    if (!known) return "unknown option " + name + " (see --help)";
    if (attached) {
      if (std::string problem = applyValue(name, *attached, options); !problem.empty()) {
        return problem;
      }
      continue;
    }
    // A following argument counts as a value unless it starts with "--". A negative number such as
    // "--seed -3" is therefore taken as the value.
    const bool valueFollows = k + 1 < arguments.size() && arguments[k + 1].rfind("--", 0) != 0;
    // Only --check-code may stand without a value. Every other option falls through to take the
    // next argument.
    if (name == "--check-code" && !valueFollows) {
      // The file is optional: the run folder's encoder.txt by default.
      options.checkCode = std::string();
      continue;
    }
    // Only a missing last argument fails here. When the next argument starts with "--", it is
    // still consumed as the value, so "--seed --quiet" fails as a bad integer.
    if (k + 1 >= arguments.size()) return name + ": a value is missing";
    if (std::string problem = applyValue(name, arguments[++k], options); !problem.empty()) {
      return problem;
    }
  }
  const RunOverrides& o = options.overrides;
  // Without --modulation the QAM default of 1 applies. The table has already capped --bps at the
  // PSK maximum; this narrows it to the chosen channel's limit.
  const int modulation = o.modulationType.value_or(1);
  const int maxBps = maxBitsPerSymbol(modulation);
  if (o.bps && *o.bps > maxBps) {
    return formatText("--bps %d: the %s channel takes 1 to %d bits per symbol", *o.bps,
                      modulation == 1 ? "QAM" : "PSK", maxBps);
  }
  // The added stop rules end the points of a sweep; the tuning runs compare candidates over the
  // same blocks and keep the two rules of every run.
  const ResultsOptions& r = options.results;
  // Without --run-mode the sweep (0) is assumed, so the stop rules are allowed.
  if (o.runMode.value_or(0) != 0 && (r.endsPoints() || r.stopAfterCleanPoint)) {
    return "--precision, --max-time and --stop-after-clean-point apply to the sweep (run mode 0) "
           "only";
  }
  return {};
}

}  // namespace

LabParse parseLabOptions(const std::vector<std::string>& arguments) {
  LabParse parse;
  // The lab does not wait for a key unless --wait-key turns this back on.
  parse.options.overrides.waitForKey = false;
  parse.error = parseArguments(arguments, parse.options);
  // Asking for help never fails, whatever else the command line holds.
  if (std::any_of(arguments.begin(), arguments.end(), isHelp)) {
    parse.options.help = true;
    parse.error.clear();
  }
  return parse;
}

std::string labUsage() {
  return R"(Usage: thresholdsim-lab [options]

Runs the same simulation as thresholdsim (param.txt and encoder.txt in, result.txt out) with the
settings that thresholdsim fixes taken from options. Without options it behaves like thresholdsim
but does not wait for a key at the end. Options take their value as "--option value" or
"--option=value".

Run settings:
  --modulation N        1: QAM channel ("BPSK" in the report); any other value: PSK  (default 1)
  --bps N               bits per channel symbol: 1..6 for QAM, 1..8 for PSK          (default 1)
  --mq N                soft demodulation when N > 2, hard decisions otherwise          (default 2)
  --run-mode N          0 sweep; 1, 2, 3 decoder tuning runs at Eb/N0 = 3.2 dB       (default 0)
  --beg-iter N          first iteration the tuning runs handle, 0..itert              (default 0)
  --end-iter N          end of the tuning range, 0..itert; 0 = all iterations         (default 0)
  --min-ber N           printed in the tuning header only                             (default 0)
  --progress N          progress lines every N blocks, N >= 1                         (default off)
  --error-blocks        a console line for every block the decoder leaves with errors (default off)
  --seed N              the noise seed, any 32-bit integer, for reproducible runs
                        (default: drawn from the clock)
  --jobs N              threads, 1..64: each point's blocks are split over them (a sweep
                        of at least 2N points runs whole points on them); the same
                        results as one thread                                         (default 1)
  --channel-info        describe the channel on the console after the modelling parameters:
                        Es/N0 of the first point and the analytic bit error probability there

Results file and added stop rules (the sweep's points; the tuning runs record the run alone):
  --results PATH        also write the run and its points to PATH (.json or .csv, relative to the
                        current folder), rewritten whole after every point            (default none)
  --confidence LEVEL    level of the intervals in the results file, 0 < LEVEL < 1     (default 0.95)
  --precision R         end a point once the half-width of the decoder bit error interval is at
                        most R times the rate (checked after every erroneous block, so the
                        stop point depends on the seed alone)                         (default off)
  --max-time S          end a point after S seconds (S > 0); where it stops then depends on the
                        machine's speed, so such a run cannot be repeated exactly     (default off)
  --stop-after-clean-point  end the sweep after its first point without decoder error

Decoder settings (LIST: comma-separated, entry k for iteration k; a shorter list leaves the later
iterations at their defaults, entries beyond the iteration count are ignored):
  --cascade-length N    inner-code group length: 0..2047; type 1 needs N >= 2, type 2 needs
                        8 <= N <= 2047                                                (default 0)
  --cascade-types LIST  inner code after the iteration: 0 none, 1 single parity, 2 extended
                        Hamming                                                       (default 0)
  --syndrome-methods LIST  weight of a syndrome element: 0 check reliability, 1 smallest
                        reliability of the equation, 2 as 1 but the next value for the smallest
                        bit itself, 3 none                                            (default 0)
  --weights LIST        weight of the bit's own reliability, -1000000..1000000        (default 1)
  --thresholds LIST     thresholds, -1000000..1000000                          (default 2,1,0,...)
  --tuning-flags LIST   0 or 1: judge the iteration by errors / good flips x flips    (default 0)
  --check-branches LIST check branches (the first ones) in the sums, 0..nr            (default nr)
  --info-branches LIST  information branches (the first ones) decided, 0..nk         (default nk)
  --segments N          segments of one iteration's schedule, 1..L (block length)    (default 1)

Other:
  --dir PATH            run in that folder instead of the current one
  --check-code [FILE]   describe the code of FILE (default: encoder.txt of the run folder): rate,
                        block length, distance, self-orthogonality, errors corrected for certain,
                        capacity limits of the rate; exit status 0 for a usable self-orthogonal
                        code, 1 otherwise. Nothing is simulated.
  --wait-key            wait for a key at the end, like thresholdsim
  --version             the version of the program
  --quiet               no live status line on the error stream (drawn only on a terminal)
  --help                this text
)";
}

// Help comes before the parse error, so help always prints. A parse error returns status 2 before
// version or any file is touched.
int runLab(const LabParse& parse, const char* program, RemoteRunners* remote) {
  const LabOptions& options = parse.options;
  if (options.help) {
    return printStandardOutput(program, labUsage());
  }
  if (!parse.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", program, parse.error.c_str());
    return 2;
  }
  if (options.version) {
    return printStandardOutput(program, versionLine(program));
  }
  // The error stream shared by the code check, loadRun's report and the run itself.
  FileTextOut errors(stderr);
  if (options.checkCode) {
    // An empty string means --check-code was given without a file.
    const std::string path = options.checkCode->empty()
                                 ? runFilePath(options.directory, "encoder.txt")
                                 : *options.checkCode;
    // The description is the command's result: a failed write must not pass for success.
    StandardConsole out;
    try {
      return writeCodeCheck(readCodeDescriptionFile(path), path, out, errors);
    } catch (const OutputError& failure) {
      errors.printf("%s\n", failure.what());
      return kExitFailure;
    }
  }
  LoadedRun loaded = loadRun(options.directory, options.overrides);
  // A load failure caused by an option value gets the program prefix and status 2, like parse
  // errors. Other load failures return kExitFailure.
  const bool optionProblem = loaded.problem == LoadProblem::option;
  const std::string prefix = optionProblem ? std::string(program) + ": " : std::string();
  if (!reportLoadedRun(loaded, errors, prefix)) {
    return optionProblem ? 2 : kExitFailure;
  }
  StandardConsole console;
  SystemClock clock;
  // The jobs count comes from the command line. Remote runners and results options are attached
  // after construction.
  ProgramEnvironment environment{console, clock, options.directory, &errors, options.jobs};
  environment.remote = remote;
  environment.results = options.results;
  // A live status line while a point runs, only for a person watching the error stream.
  if (!options.quiet && isatty(STDERR_FILENO) != 0) environment.statusTerminal = &errors;
  return runDescribedProgram(environment, *loaded.run);
}

}  // namespace tsim
