#pragma once

#include <cstdint>
#include <string>

#include "driver/block_position_book.h"
#include "driver/channel_output_cache.h"
#include "driver/chunk_runner.h"
#include "driver/point_counts.h"
#include "driver/run_parameters.h"
#include "driver/stop_rules.h"
#include "platform/console.h"

namespace tsim {

class PointWatcher;
class ResultsFile;

// Everything a run shares between its steps: the settings, the run state and the console.
// One object per run, created by the entry and passed by reference; nothing of it is global.
struct RunContext {
  RunContext(RunParameters p, Console& c) : parameters(p), console(c) {}

  RunParameters parameters;
  Console& console;
  std::int32_t channelSeed = 0;           // 0..32767 (or a chosen seed): the noise generator's seed
  std::int64_t totalInformationBits = 0;  // information bits simulated over the whole run
  PointCounts point;  // the latest simulated point, read by the sweep and the tuning runs
  RunRandom random;   // the channel seed (each point draws its information bits from seed 0)
  // Decode and send with the bit-sliced and vectorised paths where they apply; they give the
  // same results as the straightforward path, which benchmarks and tests can select instead.
  bool useFastPaths = true;
  // Threads: a point's blocks are split over them (or a sweep's points, when it has many); the
  // report reads the same whatever the number.
  int jobs = 1;
  // Blocks per chunk when a point is split over threads; 0 chooses by the point's size.
  int chunkBlocks = 0;
  // The bytes of a tuning run's channel output kept for its later candidates (0: none kept, every
  // candidate simulates its point anew; the results are the same).
  std::size_t channelOutputCacheBytes = kChannelOutputCacheBytes;
  // Where the blocks of split points start, kept from one point to the next (every point draws
  // the same sequences), so that later points count only past where earlier ones went.
  BlockPositionBook positions;
  std::int64_t countedBlocks = 0;  // blocks split points counted over to find chunk starts
  // Runners in other processes that join every point's split (none in a single process).
  RemoteRunners* remote = nullptr;
  // Told about the running point (a live status line), or none. Points of a sweep simulated
  // side by side on several threads are not watched.
  PointWatcher* watcher = nullptr;
  ResultsOptions results;  // the added stop rules and the level of the intervals
  Clock* clock = nullptr;  // times the points (results file, time rule); none in benchmarks
  ResultsFile* resultsFile = nullptr;  // receives every point of a sweep when set
  std::string resultsError;            // why the results file could not be written; ends a sweep
};

}  // namespace tsim
