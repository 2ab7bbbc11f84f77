/*
 * Reads thresholdsim's command line, builds the help, usage and version texts, and writes such
 * text to standard output with a checked outcome.
 */
#include "driver/program_options.h"

#include <cerrno>
#include <cstdio>

#include "platform/text_out.h"
#include "version_text.h"

namespace tsim {

ProgramRequest parseProgramArguments(const std::vector<std::string>& arguments) {
  // With no arguments the program runs. A single --help, -h or --version is answered, and any
  // other word or any second argument is refused.
  if (arguments.empty()) return ProgramRequest::run;
  if (arguments.size() == 1) {
    if (arguments[0] == "--help" || arguments[0] == "-h") return ProgramRequest::help;
    if (arguments[0] == "--version") return ProgramRequest::version;
  }
  return ProgramRequest::refused;
}

std::string programHelp() {
  return R"(Usage: thresholdsim [--help | --version]

Simulates the self-orthogonal convolutional code of encoder.txt with its multithreshold decoder
over a BPSK channel with additive white Gaussian noise, for the Eb/N0 sweep and volume of
param.txt (both read from the current folder), and writes the results to the console and to
result.txt (emptied and rewritten). Ends with "strike any key".

Problems with the input files are explained on the error stream. thresholdsim-lab runs the same
simulation with other settings; thresholdsim-lab --check-code describes a code.
)";
}

std::string programUsageLine() {
  return "usage: thresholdsim [--help | --version]\n";
}

std::string versionLine(const char* program) {
  return std::string(program) + " " + THRESHOLDSIM_VERSION_TEXT + "\n";
}

int printStandardOutput(const char* program, const std::string& text) {
  // errno is cleared first, so a failure that sets no errno is reported as EIO rather than as a
  // stale earlier error.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // Both the write and the flush must succeed. A short fwrite or a failing fflush each lead to the
  // error line and status 1.
  if (written && std::fflush(stdout) == 0) return 0;
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "%s: %s\n", program, outputErrorText("standard output", error).c_str());
  return 1;
}

}  // namespace tsim
