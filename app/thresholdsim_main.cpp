#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/program.h"
#include "driver/program_options.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/text_out.h"

// The program: works in the current folder and ends after a key press. It takes no options
// beyond --help and --version; anything else is refused before result.txt is touched.
int main(int argc, char** argv) {
  tsim::reportFileSizeLimitAsWriteError();
  switch (tsim::parseProgramArguments(std::vector<std::string>(argv + 1, argv + argc))) {
    case tsim::ProgramRequest::help:
      return tsim::printStandardOutput("thresholdsim", tsim::programHelp());
    case tsim::ProgramRequest::version:
      return tsim::printStandardOutput("thresholdsim", tsim::versionLine("thresholdsim"));
    case tsim::ProgramRequest::refused:
      std::fputs(tsim::programUsageLine().c_str(), stderr);
      return 2;
    case tsim::ProgramRequest::run:
      break;
  }
  tsim::StandardConsole console;
  tsim::SystemClock clock;
  tsim::FileTextOut errorStream(stderr);
  tsim::ProgramEnvironment environment{console, clock, "."};
  // A live status line while a point runs, only for a person watching the error stream.
  if (isatty(STDERR_FILENO) != 0) environment.statusTerminal = &errorStream;
  return tsim::runProgram(environment, tsim::RunOverrides{});
}
