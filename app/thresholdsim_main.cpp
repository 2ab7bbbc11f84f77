#include <unistd.h>

#include <cstdio>

#include "driver/program.h"
#include "platform/clock.h"
#include "platform/console.h"

// The program: takes no arguments, works in the current folder and ends after a key press.
int main() {
  tsim::StandardConsole console;
  tsim::SystemClock clock;
  tsim::FileTextOut errorStream(stderr);
  tsim::ProgramEnvironment environment{console, clock, "."};
  // A live status line while a point runs, only for a person watching the error stream.
  if (isatty(STDERR_FILENO) != 0) environment.statusTerminal = &errorStream;
  return tsim::runProgram(environment, tsim::RunOverrides{});
}
