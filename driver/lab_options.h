#pragma once

#include <string>
#include <vector>

#include "driver/program.h"
#include "driver/stop_rules.h"

namespace tsim {

// The research front end's command line: every setting the program fixes at start-up, taken from
// options instead.
struct LabOptions {
  RunOverrides overrides;
  std::string directory = ".";
  bool help = false;
  int jobs = 1;  // points of a sweep simulated in parallel
  ResultsOptions results;
};

struct LabParse {
  LabOptions options;
  std::string error;  // one line naming the option and its allowed range; empty when valid
};

// Parses and range-checks the options (checks that need param.txt or encoder.txt come later).
LabParse parseLabOptions(const std::vector<std::string>& arguments);

// Checks the options that depend on the run folder's files: the iteration ranges against itert
// from param.txt, the branch lists against nk and nr from encoder.txt. Reads the files without
// writing anything; a file that cannot be read is left for the run itself to report.
std::string checkLabOptionsAgainstFiles(const LabOptions& options);

// The usage text with every option, its default and its range.
std::string labUsage();

}  // namespace tsim
