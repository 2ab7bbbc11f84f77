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
// Parameters for the tuning runs: points at 1 and 2 dB, 2000 information bits, a stop after 20
// erroneous blocks and three iterations. The option-rejection test also uses it as an ordinary
// param.txt.
const char* const kTuning =
    "EbN0_low=1\nEbN0_high=2\nEbN0_step=1\nvolume=2000\nminBlockErr=20\nitert=3\n";

// One golden case. `name` gives both the test name and the golden files lab_<name>.console.txt and
// lab_<name>.result.txt. `options` goes after the fixed seed, and `param` and `encoder` are
// written unchanged as the run folder's two input files.
struct LabCase {
  const char* name;
  const char* options;
  const char* param;
  const char* encoder;
};

class LabGolden : public ::testing::TestWithParam<LabCase> {};

// Each case on one thread, and split over two and three threads: the same text.
TEST_P(LabGolden, MatchesGolden) {
  // The three runs of a case compare against the same two golden files, so a thread count that
  // changes any count or line fails here.
  const LabCase& c = GetParam();
  // The empty entry adds no option and is the one-thread run. The other two entries start with a
  // space so they join the options string directly, giving for example "--seed 2024 --bps 4 --mq
  // 16 --jobs 2".
  for (const char* jobs : {"", " --jobs 2", " --jobs 3"}) {
    SCOPED_TRACE(jobs);
    // A fresh folder for each thread count, so a result.txt left by an earlier run cannot be read
    // back as this run's output.
    RunFolder folder;
    folder.write("param.txt", c.param);
    folder.write("encoder.txt", c.encoder);
    const ProcessRun run = runLab(folder, std::string("--seed 2024 ") + c.options + jobs);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    // Both texts are masked before matching because the clock-dependent parts differ from run to
    // run.
    EXPECT_TRUE(testing::matchesGolden(std::string("lab_") + c.name + ".console.txt",
                                       maskTimes(run.console)));
    EXPECT_TRUE(testing::matchesGolden(std::string("lab_") + c.name + ".result.txt",
                                       maskTimes(folder.read("result.txt"))));
  }
}

// The names must stay unique: the lambda below turns each one into a test name, and it also picks
// the golden files.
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
  // The options of the qam16_soft case on three threads. It compares exactly with that case's
  // golden files, read straight from the source tree.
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
  // An empty options string: the front end must behave as the program itself and end with its key
  // prompt.
  const ProcessRun run = runLab(folder, "");
  EXPECT_EQ(run.status, 0);
  const std::string console = maskTimes(run.console);
  // 14 is the length of "strike any key", so the console must end in exactly that text, with
  // nothing after it.
  EXPECT_EQ(console.substr(console.size() - 14), "strike any key");
  // At 21 dB this short code sees no channel errors in 500 bits, so the line for the second point
  // shows a channel BER of zero.
  EXPECT_NE(console.find("EbN0 is  21.00     Channel BER is 0.00e+00"), std::string::npos);
}

// One rejected command line. `message` only has to occur somewhere in the error output, not match
// it whole.
struct BadOption {
  const char* options;
  const char* message;
};

TEST(LabEndToEnd, BadOptionsAreRejectedBeforeAnythingIsWritten) {
  // The cases cover out-of-range numbers, malformed lists, a sign pair, the "=" form, a value
  // given to a flag, a missing value, an unknown option and the cascade length/types pairs that do
  // not fit together.
  const BadOption cases[] = {
      {"--bps 7", "--bps 7: the QAM channel takes 1 to 6 bits per symbol"},
      {"--modulation 2 --bps 9", "--bps 9: expected an integer from 1 to 8"},
      {"--progress 0", "--progress 0: expected an integer of at least 1"},
      {"--cascade-length 5 --cascade-types 2", "--cascade-length/--cascade-types"},
      {"--cascade-length 1 --cascade-types 1", "--cascade-length/--cascade-types"},
      {"--weights 1,,2", "--weights 1,,2: expected a comma-separated list"},
      {"--cascade-types 0,3",
       "--cascade-types 0,3: expected a comma-separated list of integers "
       "from 0 to 2, one entry per iteration"},
      {"--seed +-5", "--seed +-5: expected a 32-bit integer"},
      {"--run-mode=+-1", "--run-mode +-1: expected an integer from 0 to 3"},
      {"--segments 14", "--segments 14: must lie in 1..13 (the block length L of encoder.txt)"},
      {"--segments=0", "--segments 0: expected an integer of at least 1"},
      {"--wait-key=1", "--wait-key takes no value"},
      {"--thresholds x", "--thresholds x: expected a comma-separated list"},
      {"--run-mode 1 --end-iter 4", "--end-iter 4: must lie in 0..3"},
      {"--check-branches 2", "--check-branches: entries must lie in 0..1"},
      {"--seed", "--seed: a value is missing"},
      {"--frobnicate 1", "unknown option --frobnicate"},
  };
  for (const BadOption& c : cases) {
    // Each case gets valid input files, so the rejection can only come from the options.
    RunFolder folder;
    folder.write("param.txt", kTuning);
    folder.write("encoder.txt", kShortCode);
    const ProcessRun run = runLab(folder, c.options);
    // Status 2 marks a bad option. It differs from status 1, which the tests below expect for a
    // missing folder or a bad code file.
    EXPECT_EQ(run.status, 2) << c.options;
    // Nothing may reach the console, and no result.txt may appear: the options are checked before
    // any output.
    EXPECT_EQ(run.console, "") << c.options;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.options << ": " << run.errors;
    EXPECT_FALSE(folder.exists("result.txt")) << c.options;
  }
}

TEST(LabEndToEnd, HelpListsEveryOption) {
  RunFolder folder;
  const ProcessRun run = runLab(folder, "--help");
  EXPECT_EQ(run.status, 0);
  // Each name only has to appear somewhere in the help text.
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
                             "--jobs",
                             "--segments",
                             "--channel-info",
                             "--check-code",
                             "--version"}) {
    EXPECT_NE(run.console.find(option), std::string::npos) << option;
  }
  EXPECT_FALSE(folder.exists("result.txt"));
}

TEST(LabEndToEnd, DirOptionRunsInThatFolder) {
  RunFolder folder;
  RunFolder elsewhere;
  folder.write("param.txt", "EbN0_low=20\nEbN0_high=20\nEbN0_step=1\nvolume=100\nitert=3\n");
  folder.write("encoder.txt", kShortCode);
  // The run starts in `elsewhere` but names `folder` (quoted) with --dir. result.txt must then
  // appear in `folder` only.
  const ProcessRun run = runLab(elsewhere, "--dir '" + folder.path() + "'");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(folder.exists("result.txt"));
  EXPECT_FALSE(elsewhere.exists("result.txt"));
}

// "--option=value" is "--option value"; list entries beyond itert are ignored, as the help says,
// so a list written for ten iterations works with any itert.
TEST(LabEndToEnd, EqualsFormAndLongListsRunLikeTheirPlainForms) {
  RunFolder plain;
  plain.write("param.txt", kTuning);
  plain.write("encoder.txt", kShortCode);
  // The reference run. The spelled run below must give identical text.
  const ProcessRun expected = runLab(plain, "--seed 7 --bps 2 --mq 4");
  RunFolder spelled;
  spelled.write("param.txt", kTuning);
  spelled.write("encoder.txt", kShortCode);
  // itert is 3, so only the first three entries count: cascade types 0,0,0 and check branches
  // 1,1,1. Since the outputs must match the plain run, those entries must act as the defaults do.
  // The fourth to sixth entries are ignored.
  const ProcessRun actual = runLab(
      spelled, "--seed=7 --bps=2 --mq 4 --cascade-types=0,0,0,2 --check-branches 1,1,1,2,2,2");
  EXPECT_EQ(actual.status, 0) << actual.errors;
  EXPECT_EQ(actual.errors, "");
  EXPECT_EQ(maskTimes(actual.console), maskTimes(expected.console));
  EXPECT_EQ(maskTimes(spelled.read("result.txt")), maskTimes(plain.read("result.txt")));
}

TEST(LabEndToEnd, MissingRunFolderIsNamed) {
  RunFolder folder;
  const ProcessRun run = runLab(folder, "--dir no-such-folder");
  // A folder that cannot be entered gives status 1 and exactly this message, with nothing on the
  // console.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "no-such-folder: no such folder\n");
  EXPECT_EQ(run.console, "");
}

TEST(LabEndToEnd, HelpWinsOverABadCombination) {
  RunFolder folder;
  // --bps 7 alone is rejected with status 2 (see above). With --help the usage text is printed and
  // the run succeeds.
  const ProcessRun run = runLab(folder, "--bps 7 --help");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.console.find("Usage: thresholdsim-lab"), std::string::npos);
  EXPECT_EQ(run.errors, "");
}

TEST(LabEndToEnd, VersionAnswersWithoutARun) {
  RunFolder folder;
  const ProcessRun run = runLab(folder, "--version");
  EXPECT_EQ(run.status, 0);
  // rfind from position 0 only matches at the start, so the console must begin with this prefix.
  EXPECT_EQ(run.console.rfind("thresholdsim-lab 1.", 0), 0u) << run.console;
  EXPECT_FALSE(folder.exists("result.txt"));
}

// The channel's own description, once, after the modelling parameters: the first point's Es/N0
// (20 dB at rate 1/2 is 16.99 dB) and the analytic error probability there.
TEST(LabEndToEnd, ChannelInfoFollowsTheModellingParameters) {
  RunFolder folder;
  folder.write("param.txt",
               "EbN0_low=20\nEbN0_high=20\nEbN0_step=1\nvolume=100\nminBlockErr=1\nitert=3\n");
  folder.write("encoder.txt", kShortCode);
  const ProcessRun run = runLab(folder, "--channel-info");
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0);
  // "EbN0_step=1.000" plus its two newlines is 17 characters, which is why "Channel parameters" is
  // expected at info + 17.
  const std::size_t info = run.console.find(
      "EbN0_step=1.000\n\nChannel parameters:\n"
      "Ratio signal/noise: EsN0= 16.99 ");
  EXPECT_NE(info, std::string::npos) << run.console;
  EXPECT_NE(run.console.find("P0="), std::string::npos) << run.console;
  // Comparing the last occurrence with the one just found shows the channel description is printed
  // only once.
  EXPECT_EQ(run.console.rfind("Channel parameters"), info + 17);
  // The description goes to the console only, not to result.txt.
  EXPECT_EQ(folder.read("result.txt").find("Channel parameters"), std::string::npos);
}

TEST(LabEndToEnd, CheckCodePassesEveryShippedCode) {
  RunFolder folder;
  // The shipped example codes are read from the source tree. Each path is quoted on the command
  // line.
  const std::string codes = std::string(THRESHOLDSIM_SOURCE_DIR) + "/examples/codes/";
  for (const char* name : {"r12_d5_et.txt", "r12_d9_spread.txt", "r12_d11_ogr.txt",
                           "r23_d5_short.txt", "r23_d7_spread.txt", "r34_d5_spread.txt"}) {
    const ProcessRun run = runLab(folder, "--check-code '" + codes + name + "'");
    EXPECT_EQ(run.status, 0) << name << run.console << run.errors;
    EXPECT_NE(run.console.find("Self-orthogonal: yes"), std::string::npos) << name;
    EXPECT_EQ(run.errors, "") << name;
  }
}

TEST(LabEndToEnd, CheckCodeDescribesTheRunFoldersCode) {
  RunFolder folder;
  folder.write("encoder.txt",
               "nk=1\n  nr=1\n  i=0  v=0  8  0  109  193  288  373  452  544  640\n");
  // --check-code without a value describes the run folder's encoder.txt.
  const ProcessRun run = runLab(folder, "--check-code");
  EXPECT_EQ(run.status, 0);
  // Eight check equations give distance 9 and four errors corrected for certain. The block length
  // fits the one for kShortCode (largest tap 6, L = 13): twice the largest tap plus one, here 2 *
  // 640 + 1 = 1281.
  EXPECT_EQ(run.console,
            "Code of encoder.txt\n"
            "Information branches: nk=1\n"
            "Check branches: nr=1\n"
            "Code rate: R=1/2 (0.5000)\n"
            "Block length: L=1281\n"
            "Check equations per information bit: 8\n"
            "Code distance: 9\n"
            "Self-orthogonal: yes\n"
            "Errors corrected for certain by the hard-decision threshold decoder: 4 among a bit's "
            "check equations\n"
            "Capacity limit of the rate (Eb/N0): 1.773 dB with hard decisions (binary symmetric "
            "channel), 0.187 dB with soft decisions (binary-input AWGN channel)\n");
}

TEST(LabEndToEnd, CheckCodeCatchesACodeThatIsNotSelfOrthogonal) {
  RunFolder folder;
  // Taps 0, 1, 2 and 3 repeat the difference 1 between neighbouring taps, so two check equations
  // share a bit and the code is not self-orthogonal.
  folder.write("taps0123.txt", "nk=1\n  nr=1\n  i=0  v=0  4  0  1  2  3\n");
  const ProcessRun run = runLab(folder, "--check-code=taps0123.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.console.find("Self-orthogonal: no: for a bit of information branch 0, the check "
                             "equations of tap 0 (check branch 0) and tap 1 (check branch 0) "
                             "share the information bit 1 positions from it in branch 0\n"),
            std::string::npos)
      << run.console;
  // Without self-orthogonality no number of corrected errors is claimed.
  EXPECT_NE(run.console.find("none guaranteed"), std::string::npos);
  // A code file that cannot be opened also gives status 1, with the file named in the error
  // output.
  const ProcessRun missing = runLab(folder, "--check-code nothing.txt");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.errors.find("nothing.txt: cannot be opened"), std::string::npos);
}

}  // namespace
}  // namespace tsim
