// Runs thresholdsim-mpi under mpirun in a temporary folder and compares its console text and
// result.txt with those of a single-thread thresholdsim-lab run with the same options (clock-
// dependent parts masked); and checks that a rank that dies ends the job loudly.
#include <gtest/gtest.h>

#include <string>

#include "support/run_folder.h"

namespace tsim {
namespace {

using testing::maskTimes;
using testing::ProcessRun;
using testing::RunFolder;

const char* const kShortCode = "nk=1\n  nr=1\n  i=0  v=0  4  0  1  4  6\n";  // L = 13
const char* const kRate23 =
    "nk=2\n  nr=1\n  i=0  v=0  4  0  1  10  13\n  i=1  v=0  4  0  4  6  11\n";
const char* const kSweep =
    "EbN0_low=2\nEbN0_high=4\nEbN0_step=1\nvolume=40000\nminBlockErr=25\nitert=4\n";
const char* const kTuning =
    "EbN0_low=1\nEbN0_high=2\nEbN0_step=1\nvolume=2000\nminBlockErr=20\nitert=3\n";

std::string mpirun(int ranks) {
  return std::string("--oversubscribe --allow-run-as-root -np ") + std::to_string(ranks) + " ";
}

struct MpiCase {
  const char* name;
  const char* options;
  const char* param;
  const char* encoder;
};

class MpiIdentity : public ::testing::TestWithParam<MpiCase> {};

// 1, 2 and 3 ranks, with one and two threads each: the text of one thread in one process.
TEST_P(MpiIdentity, SameOutputAsOneThread) {
  const MpiCase& c = GetParam();
  RunFolder reference;
  reference.write("param.txt", c.param);
  reference.write("encoder.txt", c.encoder);
  const std::string options = std::string("--seed 2024 ") + c.options;
  const ProcessRun lab = testing::runExecutable(reference, THRESHOLDSIM_LAB_EXECUTABLE, options);
  ASSERT_EQ(lab.status, 0);
  for (const int ranks : {1, 2, 3}) {
    for (const char* jobs : {"", " --jobs 2"}) {
      SCOPED_TRACE(::testing::Message() << ranks << " ranks" << jobs);
      RunFolder folder;
      folder.write("param.txt", c.param);
      folder.write("encoder.txt", c.encoder);
      const ProcessRun run = testing::runExecutable(
          folder, THRESHOLDSIM_MPIEXEC,
          mpirun(ranks) + THRESHOLDSIM_MPI_EXECUTABLE + " " + options + jobs);
      EXPECT_EQ(run.status, 0) << run.errors;
      EXPECT_EQ(maskTimes(run.console), maskTimes(lab.console));
      EXPECT_EQ(maskTimes(folder.read("result.txt")), maskTimes(reference.read("result.txt")));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MpiIdentity,
    ::testing::Values(MpiCase{"shipped_with_lines", "--progress 40 --error-blocks", kSweep,
                              kShortCode},
                      MpiCase{"qam16_soft", "--bps 4 --mq 16", kSweep, kRate23},
                      MpiCase{"tuning_mode3", "--run-mode 3 --beg-iter 1", kTuning, kShortCode}),
    [](const ::testing::TestParamInfo<MpiCase>& info) { return std::string(info.param.name); });

// A rank that ends before the run does, at the start or in the middle of a long point: the job
// ends with a non-zero status and a message, and the console never shows a finished run.
TEST(MpiFailure, ARankThatExitsEarlyEndsTheJob) {
  const std::string program = THRESHOLDSIM_MPI_EXECUTABLE;
  const std::string rankOne = "[ \"$OMPI_COMM_WORLD_RANK\" = 1 ]";
  const std::string cases[] = {
      // before MPI starts
      "sh -c '" + rankOne + " && exit 5; exec " + program + " --seed 1'",
      // killed while it simulates
      "sh -c 'if " + rankOne + "; then " + program +
          " --seed 1 & sleep 1; kill -9 $!; exit 0; fi; exec " + program + " --seed 1'",
  };
  for (const std::string& command : cases) {
    SCOPED_TRACE(command);
    RunFolder folder;
    folder.write("param.txt",
                 "EbN0_low=3\nEbN0_high=3\nEbN0_step=1\nvolume=400000000\nminBlockErr=2000000000\n"
                 "itert=10\n");
    folder.write("encoder.txt", testing::readSourceFile("examples/encoder.txt"));
    const ProcessRun run =
        testing::runExecutable(folder, THRESHOLDSIM_MPIEXEC, mpirun(2) + command);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.errors, "");
    EXPECT_EQ(run.console.find("Modeling time"), std::string::npos);
  }
}

}  // namespace
}  // namespace tsim
