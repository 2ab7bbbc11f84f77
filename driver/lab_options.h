#pragma once

#include <optional>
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
  bool version = false;
  bool quiet = false;  // no live status line on the error stream
  // --check-code: describe this code file (default encoder.txt of the run folder) and exit.
  std::optional<std::string> checkCode;
  int jobs = 1;  // threads sharing each point's blocks (or a long sweep's points)
  ResultsOptions results;
};

struct LabParse {
  LabOptions options;
  std::string error;  // one line naming the option and its allowed range; empty when valid
};

// Parses and range-checks the options; "--option value" and "--option=value" alike. Checks that
// need param.txt or encoder.txt (iteration ranges against itert, branch lists against nk and nr,
// segments against L, list entries of the iterations that run) are loadRun's. A pure function
// of the arguments: with an empty error every set value lies in the range the help gives; --help
// anywhere among the options wins over any error in the others.
LabParse parseLabOptions(const std::vector<std::string>& arguments);

// The usage text with every option, its default and its range.
std::string labUsage();

// The whole research front end after parsing: help, the option error (status 2), version, the
// code check, or the run, with `program` naming it in messages. `remote`, when given, are other
// processes that share every split point of the run.
int runLab(const LabParse& parse, const char* program, RemoteRunners* remote = nullptr);

}  // namespace tsim
