#pragma once

#include <string>
#include <vector>

namespace tsim {

// What the command line of thresholdsim asks for. The program takes no options; --help and
// --version are answered without touching the run folder, and anything else is refused so that
// a typo never starts a run that overwrites result.txt.
enum class ProgramRequest { run, help, version, refused };

ProgramRequest parseProgramArguments(const std::vector<std::string>& arguments);

// The help text of thresholdsim, and the one-line usage printed when arguments are refused.
std::string programHelp();
std::string programUsageLine();

// "thresholdsim 1.0.0 (<git describe>)" for the program named.
std::string versionLine(const char* program);

// Writes help or version text to the standard output and flushes it. Returns the exit status:
// 0, or 1 with "<program>: standard output: cannot be written (<reason>)" on the error stream
// when the text did not get through (a full disk, a closed pipe), so that a caller piping the
// help into a file learns that it is not there.
int printStandardOutput(const char* program, const std::string& text);

}  // namespace tsim
