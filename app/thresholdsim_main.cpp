#include "driver/program.h"
#include "platform/clock.h"
#include "platform/console.h"

// The program: takes no arguments, works in the current folder and ends after a key press.
int main() {
  tsim::StandardConsole console;
  tsim::SystemClock clock;
  return tsim::runProgram(tsim::ProgramEnvironment{console, clock, "."}, tsim::RunOverrides{});
}
