#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/code_description.h"
#include "codec/codec_settings.h"
#include "codec/multi_threshold_codec.h"
#include "driver/run_parameters.h"

namespace tsim {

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
  bool waitForKey = true;    // the key prompt at the end
  bool channelInfo = false;  // the channel's own description after the modelling parameters
};

// Everything a run needs, read and checked once: the parameters (param.txt, the fixed settings,
// the overrides), the code file as read and, when it could be used, the codec built from it.
struct RunDescription {
  RunParameters parameters;  // minBlockErr as written; see erroneousBlockLimit for its use
  RunOverrides overrides;
  // encoder.txt as read. A file that cannot be used is reported by the run itself after the
  // modelling parameters, as the program always has (a tap of 1000 or more waits for a key).
  CodeFileResult code;
  std::unique_ptr<MultiThresholdCodec> codec;  // valid, or null when `code` is not ok
};

enum class LoadProblem {
  none,
  input,   // param.txt or encoder.txt cannot be run (exit status 1)
  option,  // an override does not fit the files (the front end exits with 2)
};

struct LoadedRun {
  std::optional<RunDescription> run;  // set when problem is none
  LoadProblem problem = LoadProblem::none;
  std::string message;  // one line, when problem is not none
  // Lines the run should show on the error stream before anything else, also when it is
  // refused: input read otherwise than written, a code that is not self-orthogonal, a sweep
  // whose last point falls short of EbN0_high.
  std::vector<std::string> diagnostics;
};

// Checks the files as read against each other and against the overrides, and builds the codec.
// A pure function of its arguments, for any input: with problem none, the run's every count stays
// in range (volume up to kMaxVolume, all points' bits below 2^63), its Eb/N0 values lie where the
// channel's decision rules hold (see reliableEsN0Range), the options fit itert, nk, nr and L, and
// the codec is valid whenever the code file was read.
LoadedRun describeRun(const ParamFileResult& params, CodeFileResult code,
                      const RunOverrides& overrides);

// Reads param.txt and encoder.txt of `folder` ("" or "." for the current one) and describes the
// run as above. Reads nothing else and writes nothing.
LoadedRun loadRun(const std::string& folder, const RunOverrides& overrides);

// The path of a run file in `folder`.
std::string runFilePath(const std::string& folder, const char* name);

// The largest bits per symbol of the channel a modulation type selects.
int maxBitsPerSymbol(int modulationType);

}  // namespace tsim
