#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codec/codec_settings.h"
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
  TextOut* errors = nullptr;    // standard error when null
  int jobs = 1;                 // threads for the points of a sweep
  ResultsOptions results = {};  // results file and added stop rules; none by default
};

// Replacements for the settings that every run of the program fixes at start-up. The program
// passes none; tests and the research front end pick other modulations, run modes and codec
// settings through them.
struct RunOverrides {
  std::optional<int> modulationType;
  std::optional<int> bps;
  std::optional<int> MQ;
  std::optional<int> runMode;
  std::optional<int> begIter;
  std::optional<int> endIter;
  std::optional<int> minBER;
  std::optional<int> printblocks;  // turns the progress lines on
  bool printErrorBlocks = false;
  std::optional<std::int32_t> channelSeed;  // instead of the draw from the time-seeded generator
  CodecSettings codec;
  bool waitForKey = true;  // the key prompt at the end
};

// Exit statuses of the runs that end early.
inline constexpr int kExitFailure = 1;

// One whole run: reads param.txt, writes the modelling parameters, builds the codec from
// encoder.txt and the channel, runs the run mode, writes the time and speed lines to the console
// and result.txt, and ends with the key prompt. Returns the exit status: the key read at the end
// (0 without a terminal), or kExitFailure when the run could not start (a missing or truncated
// param.txt, an unusable encoder.txt, result.txt that cannot be written, settings that cannot run).
int runProgram(const ProgramEnvironment& environment, const RunOverrides& overrides);

}  // namespace tsim
