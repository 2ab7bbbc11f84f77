#pragma once

#include <cstdint>
#include <string>

#include "driver/run_parameters.h"
#include "driver/stop_rules.h"
#include "platform/console.h"

namespace tsim {

// Counts of the latest simulated point, read by the sweep and the tuning runs.
struct PointResult {
  double channelBer = 0.0;             // channel errors / channel bits (information and check)
  std::int64_t transmittedBlocks = 0;  // blocks simulated
  std::int64_t transmittedBits = 0;    // information bits simulated (nk * L per block)
  std::int64_t channelBits = 0;        // information and check bits sent
  std::int64_t channelErrors = 0;      // their hard decisions that differ from the sent bits
  BlockErrorSums blockErrors;          // per-block decoder error sums, for the intervals
  StopReason stop = StopReason::volume;
  double elapsedSeconds = 0.0;  // by the run's clock; 0 without one
};

class ResultsFile;

// Everything a run shares between its steps: the settings, the run state and the console.
// One object per run, created by the entry and passed by reference; nothing of it is global.
struct RunContext {
  RunContext(RunParameters p, Console& c) : parameters(p), console(c) {}

  RunParameters parameters;
  Console& console;
  std::int32_t channelSeed = 0;           // 0..32767 (or a chosen seed): the noise generator's seed
  std::int64_t totalInformationBits = 0;  // information bits simulated over the whole run
  PointResult point;
  RunRandom random;  // channel seed and every information bit
  // Decode and send with the bit-sliced and vectorised paths where they apply; they give the
  // same results as the straightforward path, which benchmarks and tests can select instead.
  bool useFastPaths = true;
  // Threads for the points of a sweep; the report reads the same whatever the number.
  int jobs = 1;
  ResultsOptions results;  // the added stop rules and the level of the intervals
  Clock* clock = nullptr;  // times the points (results file, time rule); none in benchmarks
  ResultsFile* resultsFile = nullptr;  // receives every point of a sweep when set
  std::string resultsError;            // why the results file could not be written; ends a sweep
};

}  // namespace tsim
