// Whole runs driven in-process with a recorded console, a manual clock and a chosen noise seed,
// compared byte for byte with golden text.
#include "driver/program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_folder.h"

namespace tsim {
namespace {

using testing::RunFolder;

// Everything one run leaves behind: exit status, console text, the result.txt written in the run
// folder, and the error stream.
struct RunText {
  int status = 0;
  std::string console;
  std::string report;
  std::string errors;
};

// It runs the whole program in the folder. The ManualClock hands out two wall times, so timing
// lines in the output are fixed. jobs sets how many threads simulate points.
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

// With a fixed seed, console and report must match stored golden text byte for byte.
TEST(ProgramTest, NoisySweepWithFixedSeedMatchesGolden) {
  RunFolder folder;
  folder.write("param.txt",
               "EbN0_low=2\nEbN0_high=4\nEbN0_step=1\nvolume=20000\nminBlockErr=20\nitert=4\n");
  folder.write("encoder.txt", "nk=1\n  nr=1\n  i=0  v=0  6  0  1  4  10  12  17\n");
  RunOverrides overrides;
  // A fixed channel seed makes the noise, and so every count, repeatable.
  overrides.channelSeed = 4321;
  const RunText run = runIn(folder, overrides);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(testing::matchesGolden("sweep_seed4321.console.txt", run.console));
  EXPECT_TRUE(testing::matchesGolden("sweep_seed4321.result.txt", run.report));
  // Points simulated on several threads are reported in sweep order with the same text.
  for (const int jobs : {2, 3, 8}) {
    // Each thread count must give exactly the sequential console and report text.
    const RunText parallel = runIn(folder, overrides, jobs);
    EXPECT_EQ(parallel.console, run.console) << jobs << " jobs";
    EXPECT_EQ(parallel.report, run.report) << jobs << " jobs";
  }
}

// With printblocks 20 and error-block lines on, the per-block lines of several points running at
// once must still come out in sweep order.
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
  // Zero-based index 19 is the twentieth block, the first to get a progress line.
  EXPECT_NE(sequential.console.find("- blocks is 19"), std::string::npos);
}

TEST(ProgramTest, SameCalendarSecondGivesTheSameRun) {
  RunFolder folder;
  folder.write("param.txt",
               "EbN0_low=3\nEbN0_high=3\nEbN0_step=1\nvolume=5000\nminBlockErr=5\nitert=3\n");
  folder.write("encoder.txt", kShortCode);
  // No seed override: two runs with the same clock readings must produce identical text.
  const RunText first = runIn(folder, RunOverrides{});
  const RunText second = runIn(folder, RunOverrides{});
  EXPECT_EQ(first.report, second.report);
  EXPECT_EQ(first.console, second.console);
  // 1.200 s is the gap between the two wall times the clock returns.
  EXPECT_NE(first.console.find("Modeling time: 1.200 s\n"), std::string::npos);
  // The start time is printed from the first clock reading, with milliseconds.
  EXPECT_NE(first.report.find("\nStart time of the simulation: Tue Mar 03 09:12:51.007\n"),
            std::string::npos);
}

// runMode, begIter and endIter are copied into the overrides. Each name picks a pair of golden
// files.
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

// Modes 1 and 2 use the default range. Mode 3 runs 1 to 3, and the two empty ranges (2 to 2, and 2
// to 1) must still run and succeed.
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
  // itert=3 allows 0..3, so endIter 4 is refused with kExitFailure before any point runs.
  overrides.endIter = 4;
  const RunText run = runIn(folder, overrides);
  EXPECT_EQ(run.status, kExitFailure);
  EXPECT_NE(run.errors.find("--end-iter 4: must lie in 0..3"), std::string::npos) << run.errors;
}

}  // namespace
}  // namespace tsim

namespace tsim {
namespace {

struct MisreadCase {
  const char* name;
  std::string misread;     // param.txt as the user wrote it
  std::string equivalent;  // a clean param.txt with the values the reader takes from it
  std::string errors;      // what the error stream says, line by line
};

class MisreadParamFile : public ::testing::TestWithParam<MisreadCase> {};

// The reader takes what it always took (the report is that of the clean file with those values)
// and says so on the error stream; the clean file says nothing there.
TEST_P(MisreadParamFile, RunsAsBeforeAndSaysHowItReadTheFile) {
  const MisreadCase& c = GetParam();
  RunOverrides overrides;
  overrides.channelSeed = 11;
  RunFolder misread;
  misread.write("param.txt", c.misread);
  misread.write("encoder.txt", kShortCode);
  RunFolder clean;
  clean.write("param.txt", c.equivalent);
  clean.write("encoder.txt", kShortCode);
  const RunText actual = runIn(misread, overrides);
  const RunText expected = runIn(clean, overrides);
  EXPECT_EQ(expected.errors, "");
  // Messages name the file by the path the run used: here inside the run folder.
  std::string errors = actual.errors;
  const std::string folder = misread.path() + "/";
  for (std::size_t at = errors.find(folder); at != std::string::npos; at = errors.find(folder))
    errors.erase(at, folder.size());
  EXPECT_EQ(errors, c.errors);
  EXPECT_EQ(actual.status, expected.status);
  EXPECT_EQ(actual.console, expected.console);
  EXPECT_EQ(actual.report, expected.report);
}

// The clean equivalent for the case where text after a blank follows each value.
const std::string kSixLines =
    "EbN0_low=4\nEbN0_high=5\nEbN0_step=1\nvolume=2000\nminBlockErr=5\nitert=4\n";

// A value the reader cannot take keeps the default: 1 for EbN0_low, 3.5 for EbN0_high, 0.1,
// 500000, 20. Letters glued to a number are dropped, and an out-of-range itert is clamped to 10.
// An empty value makes the reader use up the next line, so each later line is compared with the
// key above it. Every notice gives the file, line, what was read and the value used.
INSTANTIATE_TEST_SUITE_P(
    Cases, MisreadParamFile,
    ::testing::Values(
        MisreadCase{"blanks_around_equals",
                    "EbN0_low = 3\nEbN0_high=2\nEbN0_step=1\nvolume=2000\nminBlockErr=5\nitert=4\n",
                    "EbN0_low=1\nEbN0_high=2\nEbN0_step=1\nvolume=2000\nminBlockErr=5\nitert=4\n",
                    "param.txt:1: \"EbN0_low = 3\" does not match \"EbN0_low=<number>\" (the key, "
                    "\"=\" and the number with no blank between them); EbN0_low=1.000 kept\n"},
        MisreadCase{"exponent_glued_to_an_integer",
                    "EbN0_low=4\nEbN0_high=5\nEbN0_step=1\nvolume=2e3\nminBlockErr=5\nitert=4\n",
                    "EbN0_low=4\nEbN0_high=5\nEbN0_step=1\nvolume=2\nminBlockErr=5\nitert=4\n",
                    "param.txt:4: \"e3\" right after the number was ignored; volume=2 used\n"},
        MisreadCase{"itert_clamped",
                    "EbN0_low=4\nEbN0_high=5\nEbN0_step=1\nvolume=2000\nminBlockErr=5\nitert=12\n",
                    "EbN0_low=4\nEbN0_high=5\nEbN0_step=1\nvolume=2000\nminBlockErr=5\nitert=10\n",
                    "param.txt:6: itert=12 lies outside 3..10; itert=10 used\n"},
        MisreadCase{"lines_swapped",
                    "EbN0_high=5\nEbN0_low=4\nEbN0_step=1\nvolume=2000\nminBlockErr=5\nitert=4\n",
                    "EbN0_low=1\nEbN0_high=3.5\nEbN0_step=1\nvolume=2000\nminBlockErr=5\nitert=4\n",
                    "param.txt:1: \"EbN0_high=5\" does not match \"EbN0_low=<number>\" (the key, "
                    "\"=\" and the number with no blank between them); EbN0_low=1.000 kept\n"
                    "param.txt:2: \"EbN0_low=4\" does not match \"EbN0_high=<number>\" (the key, "
                    "\"=\" and the number with no blank between them); EbN0_high=3.500 kept\n"},
        MisreadCase{"blank_value",
                    "EbN0_low=\n4\nEbN0_step=1\nvolume=2000\nminBlockErr=5\nitert=4\n",
                    "EbN0_low=4\nEbN0_high=3.5\nEbN0_step=0.1\nvolume=500000\nminBlockErr=20\n",
                    "param.txt:1: no value after \"EbN0_low=\"; the reader went on to line 2 "
                    "(\"4\") and used it up: EbN0_low=4.000, and each later line is read against "
                    "the key of the line above it\n"
                    "param.txt:3: \"EbN0_step=1\" does not match \"EbN0_high=<number>\" (the key, "
                    "\"=\" and the number with no blank between them); EbN0_high=3.500 kept\n"
                    "param.txt:4: \"volume=2000\" does not match \"EbN0_step=<number>\" (the key, "
                    "\"=\" and the number with no blank between them); EbN0_step=0.100 kept\n"
                    "param.txt:5: \"minBlockErr=5\" does not match \"volume=<number>\" (the key, "
                    "\"=\" and the number with no blank between them); volume=500000 kept\n"
                    "param.txt:6: \"itert=4\" does not match \"minBlockErr=<number>\" (the key, "
                    "\"=\" and the number with no blank between them); minBlockErr=20 kept\n"},
        MisreadCase{"no_number",
                    "EbN0_low=4\nEbN0_high=5\nEbN0_step=1\nvolume=lots\nminBlockErr=5\nitert=4\n",
                    "EbN0_low=4\nEbN0_high=5\nEbN0_step=1\nvolume=500000\nminBlockErr=5\nitert=4\n",
                    "param.txt:4: no number after \"volume=\" (\"lots\"); volume=500000 kept\n"},
        // A comment after a blank is the documented way to annotate a line: nothing to say.
        MisreadCase{"comments_after_values",
                    "EbN0_low=4 dB\nEbN0_high=5\nEbN0_step=1\nvolume=2000 bits\nminBlockErr=5\n"
                    "itert=4 iterations",
                    kSixLines, ""}),
    [](const ::testing::TestParamInfo<MisreadCase>& info) { return std::string(info.param.name); });

// 1 to 2 dB by 0.2 reads as if 2 were included, but the single-precision sum passes it.
TEST(ProgramTest, MissingFolderIsNamed) {
  RecordingConsole console;
  ManualClock clock(0, {});
  StringTextOut errors;
  // A path under the test temp folder whose parts do not exist.
  const std::string folder = ::testing::TempDir() + "/no/such/run/folder";
  EXPECT_EQ(runProgram(ProgramEnvironment{console, clock, folder, &errors}, {}), kExitFailure);
  // Only the error stream names the folder; the console stays empty and the status is
  // kExitFailure.
  EXPECT_EQ(errors.text(), folder + ": no such folder\n");
  EXPECT_EQ(console.text(), "");
}

// Stepping from 1 to 2 by 0.2 in single precision ends at 1.80, with no 2.00 point. The run still
// succeeds, and the error stream notes where the sweep stopped.
TEST(ProgramTest, SweepShortOfItsEndIsPointedOut) {
  RunFolder folder;
  folder.write("param.txt",
               "EbN0_low=1\nEbN0_high=2\nEbN0_step=0.2\nvolume=100\nminBlockErr=5\nitert=3\n");
  folder.write("encoder.txt", kShortCode);
  const RunText run = runIn(folder, {});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.console.find("EbN0 is   1.80"), std::string::npos);
  EXPECT_EQ(run.console.find("EbN0 is   2.00"), std::string::npos);
  EXPECT_NE(run.errors.find("param.txt: the sweep ends at 1.80 dB, short of EbN0_high=2.00"),
            std::string::npos)
      << run.errors;
}

}  // namespace
}  // namespace tsim

namespace tsim {
namespace {

// How a file of a reproducer is put into the run folder.
void place(const RunFolder& folder, const char* name, const std::string& content) {
  // "<missing>" returns before anything is created, so the file is simply absent.
  const std::filesystem::path path = std::filesystem::path(folder.path()) / name;
  if (content == "<missing>") return;
  if (content == "<folder>") {
    std::filesystem::create_directory(path);
  } else if (content == "<endless device>") {
    // A symbolic link to an endless device must be refused as "not a regular file" rather than
    // read.
    std::filesystem::create_symlink("/dev/zero", path);
  } else if (content == "<over 1 MiB>") {
    // A valid three-line code followed by 1 MiB of blanks puts the file over the 1048576-byte
    // limit.
    folder.write(name, "nk=1\n  nr=1\n  i=0  v=0  2  0  3\n" + std::string(1024 * 1024, ' '));
  } else {
    folder.write(name, content);
  }
}

struct Reproducer {
  const char* name;
  std::string param;
  std::string encoder;
  int MQ;                 // 2: hard decisions (the fast path), above 2: soft values
  int status;             // exit status
  std::string errorPart;  // a part of the error stream
  bool simulates;         // whether any point is simulated
};

class InputReproducer : public ::testing::TestWithParam<Reproducer> {};

// Input that used to be read wrongly, silently, or until memory ran out: refused with a message
// naming the file and the range before anything is simulated, or run correctly with a word.
TEST_P(InputReproducer, IsRefusedOrRunsAsStated) {
  const Reproducer& c = GetParam();
  RunFolder folder;
  place(folder, "param.txt", c.param);
  place(folder, "encoder.txt", c.encoder);
  RunOverrides overrides;
  overrides.MQ = c.MQ;
  overrides.channelSeed = 3;
  const RunText run = runIn(folder, overrides);
  EXPECT_EQ(run.status, c.status);
  EXPECT_NE(run.errors.find(c.errorPart), std::string::npos) << run.errors;
  // A run counts as simulated when any "EbN0 is" line reached the console.
  EXPECT_EQ(run.console.find("EbN0 is") != std::string::npos, c.simulates) << run.console;
}

// Both sweep ends are set to low, so an accepted file gives a one-point sweep.
std::string params(const std::string& low, const std::string& volume = "1000",
                   const std::string& minBlockErr = "5", const std::string& itert = "3") {
  return "EbN0_low=" + low + "\nEbN0_high=" + low + "\nEbN0_step=1\nvolume=" + volume +
         "\nminBlockErr=" + minBlockErr + "\nitert=" + itert + "\n";
}

const std::string kCode = "nk=1\n  nr=1\n  i=0  v=0  4  0  1  4  6\n";

// Refusals exit with 1 and simulate nothing. They cover values too large for their type, taps and
// nk out of range, and Eb/N0 beyond the limits for hard decisions (MQ 2) or soft values (MQ 4).
// They also cover a sweep of too many points, files that are not regular or are too large, and a
// truncated code. Runs that succeed are -27.6 dB hard, 380 dB soft, a code that is not
// self-orthogonal (with a notice), and the largest volume with minBlockErr 1 on both paths.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputReproducer,
    ::testing::Values(
        Reproducer{"volume_beyond_64_bits", params("3", "99999999999999999999"), kCode, 2, 1,
                   "param.txt:4: volume=99999999999999999999 lies outside 1..4611686018427387904",
                   false},
        Reproducer{"minBlockErr_beyond_32_bits", params("3", "1000", "4294967297"), kCode, 2, 1,
                   "param.txt:5: minBlockErr=4294967297 lies outside the 32-bit integer range "
                   "-2147483648..2147483647",
                   false},
        Reproducer{"minBlockErr_2_to_the_31", params("3", "1000", "2147483648"), kCode, 2, 1,
                   "minBlockErr=2147483648 lies outside the 32-bit integer range", false},
        Reproducer{"itert_beyond_32_bits", params("3", "1000", "5", "4294967306"), kCode, 2, 1,
                   "itert=4294967306 lies outside the 32-bit integer range", false},
        Reproducer{"tap_beyond_32_bits", params("3"), "nk=1\n  nr=1\n  i=0  v=0  1  4294967936\n",
                   2, 1, "encoder.txt:3: polynomial 1: the tap 4294967936 lies outside", false},
        Reproducer{"nk_beyond_32_bits", params("3"), "nk=4294967297\n  nr=1\n  i=0 v=0 1 0\n", 2, 1,
                   "encoder.txt:1: nk=4294967297 lies outside the 32-bit integer range", false},
        // The hard decision keeps the sent label when every point is 100000 or more away.
        Reproducer{"hard_decisions_at_minus_40_dB", params("-40"), kCode, 2, 1,
                   "Eb/N0 = -40.00 dB (the first point of the sweep) is below -27.70 dB", false},
        Reproducer{"hard_decisions_at_minus_100_dB", params("-100"), kCode, 2, 1,
                   "is below -27.70 dB", false},
        Reproducer{"hard_decisions_at_the_lower_end", params("-27.6"), kCode, 2, 0, "", true},
        // Soft values: 2 / sigma^2 overflows single precision.
        Reproducer{"soft_values_at_400_dB", params("400"), kCode, 4, 1,
                   "lies outside -382.30..382.30 dB", false},
        Reproducer{"soft_values_at_380_dB", params("380"), kCode, 4, 0, "", true},
        // Ten million points: more than a sweep may hold.
        Reproducer{"sweep_of_too_many_points",
                   "EbN0_low=0\nEbN0_high=1\nEbN0_step=1e-7\nvolume=10\nminBlockErr=1\n", kCode, 2,
                   1, "param.txt: the sweep has more than 1000000 points", false},
        Reproducer{"encoder_an_endless_device", params("3"), "<endless device>", 2, 1,
                   "encoder.txt: not a regular file", false},
        Reproducer{"encoder_over_1_MiB", params("3"), "<over 1 MiB>", 2, 1,
                   "encoder.txt: larger than 1048576 bytes", false},
        Reproducer{"encoder_a_folder", params("3"), "<folder>", 2, 1,
                   "encoder.txt: not a regular file", false},
        Reproducer{"param_a_folder", "<folder>", kCode, 2, 1, "param.txt: not a regular file",
                   false},
        Reproducer{"param_missing", "<missing>", kCode, 2, 1,
                   "param.txt: cannot be opened (No such file or directory)", false},
        Reproducer{"encoder_malformed", params("3"), "nk=1\n  nr=1\n  i=0  v=0  3  0  1\n", 2, 1,
                   "encoder.txt:4: the file ends where tap 3 of 3 of polynomial 1 belongs", false},
        // Runs, with a word: the threshold decoder's guarantee does not hold for this code.
        Reproducer{"not_self_orthogonal", params("3"), "nk=1\n  nr=1\n  i=0  v=0  4  0  1  2  3\n",
                   2, 0, "encoder.txt: the code is not self-orthogonal", true},
        // The largest volume: the erroneous blocks end the point on the fast path and the
        // straightforward path alike, no count overflows.
        Reproducer{"largest_volume_fast_path", params("0", "4611686018427387904", "1"), kCode, 2, 0,
                   "", true},
        Reproducer{"largest_volume_straightforward_path", params("0", "4611686018427387904", "1"),
                   kCode, 4, 0, "", true}),
    [](const ::testing::TestParamInfo<Reproducer>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tsim
