#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "driver/chunk_runner.h"
#include "driver/run_description.h"
#include "driver/stop_rules.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/text_out.h"

namespace tsim {

// What a run talks to: the console, the clock, the folder that holds param.txt, encoder.txt and
// result.txt, and where problems that end a run early are explained.
struct ProgramEnvironment {
  Console& console;
  Clock& clock;
  std::string directory;
  TextOut* errors = nullptr;        // standard error when null
  int jobs = 1;                     // threads sharing each point (or a long sweep's points)
  RemoteRunners* remote = nullptr;  // other processes sharing each point, if any
  // Where a live status line of the running point is drawn (a terminal), or none when null.
  // It reads `clock` a few times a second while a point runs.
  TextOut* statusTerminal = nullptr;
  ResultsOptions results = {};  // results file and added stop rules; none by default
};

// Exit statuses of the runs that end early.
inline constexpr int kExitFailure = 1;

// One whole run: reads param.txt, writes the modelling parameters, builds the codec from
// encoder.txt and the channel, runs the run mode, writes the time and speed lines to the console
// and result.txt, and ends with the key prompt. Returns the exit status: the key read at the end
// (0 without a terminal), or kExitFailure when the run could not start (a missing or truncated
// param.txt, an unusable encoder.txt, result.txt that cannot be written, settings that cannot run)
// or could not go on (a write to result.txt or the console failed: the message goes to the error
// stream and result.txt ends with its last complete section). Diagnostics about the input go to
// the environment's error stream before anything else.
int runProgram(const ProgramEnvironment& environment, const RunOverrides& overrides);

// Writes the diagnostics of a loaded run and, when it was refused, its message (after `prefix`),
// one line each. True when the run can go on.
bool reportLoadedRun(const LoadedRun& loaded, TextOut& errors, const std::string& prefix = {});

// The run of a description that loadRun accepted (see runProgram).
int runDescribedProgram(const ProgramEnvironment& environment, RunDescription& run);

}  // namespace tsim
