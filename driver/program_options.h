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

}  // namespace tsim
