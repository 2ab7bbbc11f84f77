#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codec/code_description.h"
#include "driver/code_check_report.h"
#include "driver/lab_options.h"
#include "driver/program.h"
#include "driver/program_options.h"
#include "platform/clock.h"
#include "platform/console.h"

// The research front end: the same run as thresholdsim, with every fixed setting taken from the
// command line. Bad options are rejected before anything is written.
int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const tsim::LabParse parse = tsim::parseLabOptions(arguments);
  const tsim::LabOptions& options = parse.options;
  if (options.help) {
    std::fputs(tsim::labUsage().c_str(), stdout);
    return 0;
  }
  if (!parse.error.empty()) {
    std::fprintf(stderr, "thresholdsim-lab: %s\n", parse.error.c_str());
    return 2;
  }
  if (options.version) {
    std::fputs(tsim::versionLine("thresholdsim-lab").c_str(), stdout);
    return 0;
  }
  tsim::FileTextOut errors(stderr);
  if (options.checkCode) {
    const std::string path = options.checkCode->empty()
                                 ? tsim::runFilePath(options.directory, "encoder.txt")
                                 : *options.checkCode;
    // The description is the command's result: a failed write must not pass for success.
    tsim::StandardConsole out;
    try {
      return tsim::writeCodeCheck(tsim::readCodeDescriptionFile(path), path, out, errors);
    } catch (const tsim::OutputError& failure) {
      errors.printf("%s\n", failure.what());
      return tsim::kExitFailure;
    }
  }
  tsim::LoadedRun loaded = tsim::loadRun(options.directory, options.overrides);
  const bool optionProblem = loaded.problem == tsim::LoadProblem::option;
  if (!tsim::reportLoadedRun(loaded, errors, optionProblem ? "thresholdsim-lab: " : "")) {
    return optionProblem ? 2 : tsim::kExitFailure;
  }
  tsim::StandardConsole console;
  tsim::SystemClock clock;
  tsim::ProgramEnvironment environment{console, clock, options.directory, &errors, options.jobs};
  environment.results = options.results;
  // A live status line while a point runs, only for a person watching the error stream.
  if (!options.quiet && isatty(STDERR_FILENO) != 0) environment.statusTerminal = &errors;
  return tsim::runDescribedProgram(environment, *loaded.run);
}
