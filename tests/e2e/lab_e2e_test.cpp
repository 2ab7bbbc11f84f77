// Runs the research front end in a temporary folder with a fixed noise seed and compares its
// console text and result.txt with golden text (clock-dependent parts masked).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/run_folder.h"

namespace tsim {
namespace {

using testing::maskTimes;
using testing::ProcessRun;
using testing::RunFolder;

using testing::kRate23;
using testing::kShortCode;
using testing::kSweep;
using testing::runLab;
const char* const kTuning =
    "EbN0_low=1\nEbN0_high=2\nEbN0_step=1\nvolume=2000\nminBlockErr=20\nitert=3\n";

struct LabCase {
  const char* name;
  const char* options;
  const char* param;
  const char* encoder;
};

class LabGolden : public ::testing::TestWithParam<LabCase> {};

TEST_P(LabGolden, MatchesGolden) {
  const LabCase& c = GetParam();
  RunFolder folder;
  folder.write("param.txt", c.param);
  folder.write("encoder.txt", c.encoder);
  const ProcessRun run = runLab(folder, std::string("--seed 2024 ") + c.options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(testing::matchesGolden(std::string("lab_") + c.name + ".console.txt",
                                     maskTimes(run.console)));
  EXPECT_TRUE(testing::matchesGolden(std::string("lab_") + c.name + ".result.txt",
                                     maskTimes(folder.read("result.txt"))));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LabGolden,
    ::testing::Values(
        LabCase{"qam16_soft", "--bps 4 --mq 16", kSweep, kRate23},
        LabCase{"qam64_soft", "--bps 6 --mq 16", kSweep, kRate23},
        LabCase{"psk8_hard", "--modulation 2 --bps 3", kSweep, kShortCode},
        LabCase{"psk8_soft", "--modulation 2 --bps 3 --mq 8", kSweep, kShortCode},
        LabCase{"parity_inner_code", "--cascade-length 4 --cascade-types 0,1,0,1", kSweep,
                kShortCode},
        LabCase{"hamming_inner_code", "--cascade-length 8 --cascade-types 0,0,2,2 --mq 16", kSweep,
                kShortCode},
        LabCase{"syndrome_method1", "--mq 16 --syndrome-methods 1,1,1,1", kSweep, kRate23},
        LabCase{"syndrome_method2", "--mq 16 --syndrome-methods 2,2,2,2", kSweep, kRate23},
        LabCase{"tuning_mode1", "--run-mode 1", kTuning, kShortCode},
        LabCase{"tuning_mode2", "--run-mode 2 --weights 2,1,1", kTuning, kShortCode},
        LabCase{"tuning_mode3", "--run-mode 3 --beg-iter 1 --tuning-flags 0,1,1", kTuning,
                kShortCode},
        LabCase{"progress_and_error_blocks", "--progress 40 --error-blocks", kSweep, kShortCode}),
    [](const ::testing::TestParamInfo<LabCase>& info) { return std::string(info.param.name); });

// Points on several threads: the same text as one thread, point after point.
TEST(LabEndToEnd, JobsGiveTheSameReport) {
  RunFolder folder;
  folder.write("param.txt", kSweep);
  folder.write("encoder.txt", kRate23);
  const ProcessRun run = runLab(folder, "--seed 2024 --bps 4 --mq 16 --jobs 3");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(maskTimes(run.console),
            testing::readSourceFile("tests/golden/lab_qam16_soft.console.txt"));
  EXPECT_EQ(maskTimes(folder.read("result.txt")),
            testing::readSourceFile("tests/golden/lab_qam16_soft.result.txt"));
}

// Without options the front end writes what the program writes.
TEST(LabEndToEnd, WithoutOptionsItIsTheProgram) {
  RunFolder folder;
  folder.write("param.txt", "EbN0_low=20\nEbN0_high=21\nEbN0_step=1\nvolume=500\nitert=3\n");
  folder.write("encoder.txt", kShortCode);
  const ProcessRun run = runLab(folder, "");
  EXPECT_EQ(run.status, 0);
  const std::string console = maskTimes(run.console);
  EXPECT_EQ(console.substr(console.size() - 14), "strike any key");
  EXPECT_NE(console.find("EbN0 is  21.00     Channel BER is 0.00e+00"), std::string::npos);
}

struct BadOption {
  const char* options;
  const char* message;
};

TEST(LabEndToEnd, BadOptionsAreRejectedBeforeAnythingIsWritten) {
  const BadOption cases[] = {
      {"--bps 7", "--bps 7: the QAM channel takes 1 to 6 bits per symbol"},
      {"--modulation 2 --bps 9", "--bps 9: expected an integer from 1 to 8"},
      {"--progress 0", "--progress 0: expected an integer of at least 1"},
      {"--cascade-length 5 --cascade-types 2", "--cascade-length/--cascade-types"},
      {"--cascade-length 1 --cascade-types 1", "--cascade-length/--cascade-types"},
      {"--weights 1,,2", "--weights 1,,2: expected a comma-separated list"},
      {"--thresholds x", "--thresholds x: expected a comma-separated list"},
      {"--run-mode 1 --end-iter 4", "--end-iter 4: must lie in 0..3"},
      {"--check-branches 2", "--check-branches: entries must lie in 0..1"},
      {"--seed", "--seed: a value is missing"},
      {"--frobnicate 1", "unknown option --frobnicate"},
  };
  for (const BadOption& c : cases) {
    RunFolder folder;
    folder.write("param.txt", kTuning);
    folder.write("encoder.txt", kShortCode);
    const ProcessRun run = runLab(folder, c.options);
    EXPECT_EQ(run.status, 2) << c.options;
    EXPECT_EQ(run.console, "") << c.options;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.options << ": " << run.errors;
    EXPECT_FALSE(folder.exists("result.txt")) << c.options;
  }
}

TEST(LabEndToEnd, HelpListsEveryOption) {
  RunFolder folder;
  const ProcessRun run = runLab(folder, "--help");
  EXPECT_EQ(run.status, 0);
  for (const char* option : {"--modulation",
                             "--bps",
                             "--mq",
                             "--run-mode",
                             "--beg-iter",
                             "--end-iter",
                             "--min-ber",
                             "--progress",
                             "--error-blocks",
                             "--seed",
                             "--cascade-length",
                             "--cascade-types",
                             "--syndrome-methods",
                             "--weights",
                             "--thresholds",
                             "--tuning-flags",
                             "--check-branches",
                             "--info-branches",
                             "--dir",
                             "--wait-key",
                             "--jobs"}) {
    EXPECT_NE(run.console.find(option), std::string::npos) << option;
  }
  EXPECT_FALSE(folder.exists("result.txt"));
}

TEST(LabEndToEnd, DirOptionRunsInThatFolder) {
  RunFolder folder;
  RunFolder elsewhere;
  folder.write("param.txt", "EbN0_low=20\nEbN0_high=20\nEbN0_step=1\nvolume=100\nitert=3\n");
  folder.write("encoder.txt", kShortCode);
  const ProcessRun run = runLab(elsewhere, "--dir '" + folder.path() + "'");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(folder.exists("result.txt"));
  EXPECT_FALSE(elsewhere.exists("result.txt"));
}

}  // namespace
}  // namespace tsim
