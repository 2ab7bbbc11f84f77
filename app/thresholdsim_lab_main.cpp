#include <cstdio>
#include <string>
#include <vector>

#include "driver/lab_options.h"
#include "driver/program.h"
#include "platform/clock.h"
#include "platform/console.h"

// The research front end: the same run as thresholdsim, with every fixed setting taken from the
// command line. Bad options are rejected before anything is written.
int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  tsim::LabParse parse = tsim::parseLabOptions(arguments);
  if (!parse.error.empty()) {
    std::fprintf(stderr, "thresholdsim-lab: %s\n", parse.error.c_str());
    return 2;
  }
  if (parse.options.help) {
    std::fputs(tsim::labUsage().c_str(), stdout);
    return 0;
  }
  if (const std::string problem = tsim::checkLabOptionsAgainstFiles(parse.options);
      !problem.empty()) {
    std::fprintf(stderr, "thresholdsim-lab: %s\n", problem.c_str());
    return 2;
  }
  tsim::StandardConsole console;
  tsim::SystemClock clock;
  return tsim::runProgram(tsim::ProgramEnvironment{console, clock, parse.options.directory, nullptr,
                                                   parse.options.jobs, parse.options.results},
                          parse.options.overrides);
}
