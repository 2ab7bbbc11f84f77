// Whole runs driven in-process with a recorded console, a manual clock and a chosen noise seed,
// compared byte for byte with golden text.
#include "driver/program.h"

#include <gtest/gtest.h>

#include <string>

#include "support/run_folder.h"

namespace tsim {
namespace {

using testing::RunFolder;

struct RunText {
  int status = 0;
  std::string console;
  std::string report;
  std::string errors;
};

RunText runIn(const RunFolder& folder, const RunOverrides& overrides, int jobs = 1) {
  RecordingConsole console;
  // Start at Tue Mar 03 09:12:51.007 2026 (UTC), end 1.2 s later.
  ManualClock clock(1772529171, {WallTime{1772529171, 7}, WallTime{1772529172, 207}});
  StringTextOut errors;
  RunText run;
  run.status =
      runProgram(ProgramEnvironment{console, clock, folder.path(), &errors, jobs}, overrides);
  run.console = console.text();
  run.report = folder.read("result.txt");
  run.errors = errors.text();
  return run;
}

const char* const kShortCode = "nk=1\n  nr=1\n  i=0  v=0  4  0  1  4  6\n";  // L = 13, d = 5

TEST(ProgramTest, NoisySweepWithFixedSeedMatchesGolden) {
  RunFolder folder;
  folder.write("param.txt",
               "EbN0_low=2\nEbN0_high=4\nEbN0_step=1\nvolume=20000\nminBlockErr=20\nitert=4\n");
  folder.write("encoder.txt", "nk=1\n  nr=1\n  i=0  v=0  6  0  1  4  10  12  17\n");
  RunOverrides overrides;
  overrides.channelSeed = 4321;
  const RunText run = runIn(folder, overrides);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(testing::matchesGolden("sweep_seed4321.console.txt", run.console));
  EXPECT_TRUE(testing::matchesGolden("sweep_seed4321.result.txt", run.report));
  // Points simulated on several threads are reported in sweep order with the same text.
  for (const int jobs : {2, 3, 8}) {
    const RunText parallel = runIn(folder, overrides, jobs);
    EXPECT_EQ(parallel.console, run.console) << jobs << " jobs";
    EXPECT_EQ(parallel.report, run.report) << jobs << " jobs";
  }
}

TEST(ProgramTest, ParallelSweepKeepsErrorBlockAndProgressLinesInOrder) {
  RunFolder folder;
  folder.write("param.txt",
               "EbN0_low=1\nEbN0_high=5\nEbN0_step=0.5\nvolume=3000\nminBlockErr=15\nitert=3\n");
  folder.write("encoder.txt", kShortCode);
  RunOverrides overrides;
  overrides.channelSeed = 11;
  overrides.printblocks = 20;
  overrides.printErrorBlocks = true;
  const RunText sequential = runIn(folder, overrides);
  const RunText parallel = runIn(folder, overrides, 4);
  EXPECT_EQ(parallel.console, sequential.console);
  EXPECT_EQ(parallel.report, sequential.report);
  EXPECT_NE(sequential.console.find("- blocks is 19"), std::string::npos);
}

TEST(ProgramTest, SameCalendarSecondGivesTheSameRun) {
  RunFolder folder;
  folder.write("param.txt",
               "EbN0_low=3\nEbN0_high=3\nEbN0_step=1\nvolume=5000\nminBlockErr=5\nitert=3\n");
  folder.write("encoder.txt", kShortCode);
  const RunText first = runIn(folder, RunOverrides{});
  const RunText second = runIn(folder, RunOverrides{});
  EXPECT_EQ(first.report, second.report);
  EXPECT_EQ(first.console, second.console);
  EXPECT_NE(first.console.find("Modeling time: 1.200 s\n"), std::string::npos);
  EXPECT_NE(first.report.find("\nStart time of the simulation: Tue Mar 03 09:12:51.007\n"),
            std::string::npos);
}

struct TuningCase {
  const char* name;
  int runMode;
  int begIter;
  int endIter;
};

class TuningRunTest : public ::testing::TestWithParam<TuningCase> {};

TEST_P(TuningRunTest, MatchesGolden) {
  const TuningCase& c = GetParam();
  RunFolder folder;
  folder.write("param.txt",
               "EbN0_low=1\nEbN0_high=2\nEbN0_step=1\nvolume=3000\nminBlockErr=20\nitert=3\n");
  folder.write("encoder.txt", kShortCode);
  RunOverrides overrides;
  overrides.channelSeed = 99;
  overrides.runMode = c.runMode;
  overrides.begIter = c.begIter;
  overrides.endIter = c.endIter;
  const RunText run = runIn(folder, overrides);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(
      testing::matchesGolden(std::string("tuning_") + c.name + ".console.txt", run.console));
  EXPECT_TRUE(testing::matchesGolden(std::string("tuning_") + c.name + ".result.txt", run.report));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TuningRunTest,
    ::testing::Values(TuningCase{"mode1", 1, 0, 0}, TuningCase{"mode2", 2, 0, 0},
                      TuningCase{"mode3", 3, 1, 3}, TuningCase{"mode1_empty_range", 1, 2, 2},
                      TuningCase{"mode2_empty_range", 2, 2, 1}),
    [](const ::testing::TestParamInfo<TuningCase>& info) { return std::string(info.param.name); });

TEST(ProgramTest, TuningRangeBeyondTheIterationsIsRejected) {
  RunFolder folder;
  folder.write("param.txt",
               "EbN0_low=1\nEbN0_high=2\nEbN0_step=1\nvolume=300\nminBlockErr=20\nitert=3\n");
  folder.write("encoder.txt", kShortCode);
  RunOverrides overrides;
  overrides.runMode = 1;
  overrides.endIter = 4;
  const RunText run = runIn(folder, overrides);
  EXPECT_EQ(run.status, kExitFailure);
  EXPECT_NE(run.errors.find("--end-iter 4: must lie in 0..3"), std::string::npos) << run.errors;
}

}  // namespace
}  // namespace tsim
