// Runs the real executable in a temporary folder and compares its console text and result.txt
// with golden text (clock-dependent parts masked).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/run_folder.h"

namespace tsim {
namespace {

using testing::maskTimes;
using testing::ProcessRun;
using testing::RunFolder;

// Runs the main executable with no arguments; `keys` goes through to runExecutable, and
// ExitStatusIsTheKeyPressed passes "q" there and expects the exit status 'q'.
ProcessRun runProgramIn(const RunFolder& folder, const std::string& keys = "") {
  return testing::runExecutable(folder, THRESHOLDSIM_EXECUTABLE, "", keys);
}

const char* const kCode = "nk=1\n  nr=1\n  i=0  v=0  4  0  1  4  6\n";  // L = 13, d = 5

// At 20 dB the channel makes no error whatever the seed, so the whole run is reproducible.
TEST(ProgramEndToEnd, CleanChannelRunMatchesGolden) {
  RunFolder folder;
  // With a step of 0.5 from 20 to 20.5 the sweep has two points, both where the channel makes no
  // error.
  folder.write(
      "param.txt",
      "EbN0_low=20\nEbN0_high=20.5\nEbN0_step=0.5\nvolume=1000\nminBlockErr=20\nitert=3\n");
  folder.write("encoder.txt", kCode);
  const ProcessRun run = runProgramIn(folder);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  // Both texts are masked before comparison because their clock-dependent parts change from run to
  // run.
  EXPECT_TRUE(testing::matchesGolden("clean_run.console.txt", maskTimes(run.console)));
  EXPECT_TRUE(testing::matchesGolden("clean_run.result.txt", maskTimes(folder.read("result.txt"))));
}

TEST(ProgramEndToEnd, ExitStatusIsTheKeyPressed) {
  RunFolder folder;
  // Low is above high and there is no itert line, yet the run still prints its speed line and the
  // key prompt; only that ending is checked.
  folder.write("param.txt", "EbN0_low=2\nEbN0_high=1\nEbN0_step=0.5\nvolume=10\nminBlockErr=1\n");
  folder.write("encoder.txt", kCode);
  const ProcessRun run = runProgramIn(folder, "q");
  EXPECT_EQ(run.status, 'q');
  EXPECT_NE(run.console.find("Modeling speed:"), std::string::npos);
  // "strike any key" is 14 characters, so this compares the console's last 14 characters with the
  // prompt.
  EXPECT_EQ(run.console.substr(run.console.size() - 14), "strike any key");
}

TEST(ProgramEndToEnd, MissingParamFileEndsSilentlyWithoutResult) {
  RunFolder folder;
  folder.write("encoder.txt", kCode);
  const ProcessRun run = runProgramIn(folder);
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.console, "");
  EXPECT_FALSE(folder.exists("result.txt"));
}

TEST(ProgramEndToEnd, TruncatedParamFileEndsSilentlyWithoutResult) {
  RunFolder folder;
  // The text stops right after minBlockErr=3 with no newline; the run must fail with nothing on
  // the console and no result.txt.
  folder.write("param.txt", "EbN0_low=2\nEbN0_high=3\nEbN0_step=0.5\nvolume=100\nminBlockErr=3");
  folder.write("encoder.txt", kCode);
  const ProcessRun run = runProgramIn(folder);
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.console, "");
  EXPECT_FALSE(folder.exists("result.txt"));
}

const char* const kParams =
    "EbN0_low=3\nEbN0_high=4\nEbN0_step=0.5\nvolume=1000\nminBlockErr=2\nitert=3\n";
// The block printed before encoder.txt is read, with the sweep values in three decimals, so 3
// appears as 3.000.
const char* const kModellingConsole =
    "Modeling parameters\nModulation type: BPSK\nbps=1\nMQ=2\nvolume=1000\nEbN0_low=3.000\n"
    "EbN0_high=4.000\nEbN0_step=0.500\n";

// consoleTail is what follows the modelling block on the console; an empty errorPart accepts any
// error stream, because find("") returns 0.
struct BadCodeCase {
  const char* name;
  const char* encoder;  // nullptr: no encoder.txt
  const char* consoleTail;
  const char* errorPart;
};

class BadCodeFile : public ::testing::TestWithParam<BadCodeCase> {};

// The report keeps the modelling block and nothing else; there is no key prompt.
TEST_P(BadCodeFile, EndsAfterTheModellingBlock) {
  const BadCodeCase& c = GetParam();
  RunFolder folder;
  folder.write("param.txt", kParams);
  if (c.encoder != nullptr) folder.write("encoder.txt", c.encoder);
  const ProcessRun run = runProgramIn(folder);
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.console, std::string(kModellingConsole) + c.consoleTail);
  // "Modeling parameters" is 19 characters, so the report holds the same block with its heading
  // changed to "Modeling parameters:".
  EXPECT_EQ(folder.read("result.txt"),
            "Modeling parameters:" + std::string(kModellingConsole).substr(19));
  EXPECT_NE(run.errors.find(c.errorPart), std::string::npos) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadCodeFile,
    ::testing::Values(
        BadCodeCase{"missing", nullptr, "", ""},
        BadCodeCase{"leading_blank", " nk=1\n  nr=1\n  i=0  v=0  2  0  3\n", "", ""},
        BadCodeCase{"tap_of_1000", "nk=1\n  nr=1\n  i=0  v=0  2  0  1000\n",
                    "One check position is more or equal 1000 in encoder.txt \nCorect it and try "
                    "again please\nPress any key",
                    ""},
        BadCodeCase{"too_many_branches", "nk=11\n  nr=1\n", "", "encoder.txt"},
        BadCodeCase{"no_information_branch", "nk=0\n  nr=1\n", "", "encoder.txt"}),
    [](const ::testing::TestParamInfo<BadCodeCase>& info) { return std::string(info.param.name); });

TEST(ProgramEndToEnd, UnrunnableSweepIsRejectedBeforeAnythingIsWritten) {
  RunFolder folder;
  // A zero step cannot advance the sweep, so the run stops before the console or result.txt is
  // written.
  folder.write("param.txt", "EbN0_low=1\nEbN0_high=2\nEbN0_step=0\nvolume=10\nminBlockErr=1\n");
  folder.write("encoder.txt", kCode);
  const ProcessRun run = runProgramIn(folder);
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.console, "");
  EXPECT_NE(run.errors.find("EbN0_step"), std::string::npos);
  EXPECT_FALSE(folder.exists("result.txt"));
}

struct ArgumentCase {
  const char* arguments;
  int status;
  // Checked as a prefix of standard output, which must be the whole output when empty.
  const char* consolePart;  // on standard output; "" for nothing
  const char* errors;       // the whole error stream
};

// --help and --version answer and leave the folder alone; anything else is refused with the
// usage line, so a typo never starts a run that overwrites result.txt.
TEST(ProgramEndToEnd, ArgumentsNeverStartARun) {
  // Help goes to standard output with status 0, while refusals print a lowercase "usage:" line on
  // the error stream with status 2.
  const ArgumentCase cases[] = {
      {"--help", 0, "Usage: thresholdsim [--help | --version]\n", ""},
      {"-h", 0, "Usage: thresholdsim", ""},
      {"--version", 0, "thresholdsim 1.", ""},
      {"--hlep", 2, "", "usage: thresholdsim [--help | --version]\n"},
      {"param.txt", 2, "", "usage: thresholdsim [--help | --version]\n"},
      {"--help --version", 2, "", "usage: thresholdsim [--help | --version]\n"},
  };
  for (const ArgumentCase& c : cases) {
    RunFolder folder;
    folder.write("param.txt",
                 "EbN0_low=20\nEbN0_high=20\nEbN0_step=1\nvolume=100\n"
                 "minBlockErr=1\nitert=3\n");
    folder.write("encoder.txt", kCode);
    // A result.txt that any started run would overwrite, so every case can prove that no run
    // began.
    folder.write("result.txt", "earlier results");
    const ProcessRun run = testing::runExecutable(folder, THRESHOLDSIM_EXECUTABLE, c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    // rfind with position 0 tests for a prefix, and an empty prefix always matches, hence the
    // separate empty check below.
    EXPECT_EQ(run.console.rfind(c.consolePart, 0), 0u) << c.arguments << ": " << run.console;
    if (c.consolePart[0] == '\0') {
      EXPECT_EQ(run.console, "") << c.arguments;
    }
    EXPECT_EQ(run.errors, c.errors) << c.arguments;
    EXPECT_EQ(folder.read("result.txt"), "earlier results") << c.arguments;
  }
}

// Help or version text that cannot be written is a failure, not an answer.
TEST(ProgramEndToEnd, HelpThatCannotBeWrittenFails) {
  for (const char* argument : {"--help", "--version"}) {
    RunFolder folder;
    // The shell sends standard output to /dev/full, where every write fails, and keeps the error
    // stream in .errors inside the folder.
    const std::string command = "cd '" + folder.path() + "' && '" THRESHOLDSIM_EXECUTABLE "' " +
                                argument + " > /dev/full 2> .errors";
    // std::system returns a wait status, which WIFEXITED and WEXITSTATUS decode into the exit
    // code.
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << argument;
    EXPECT_EQ(WEXITSTATUS(raw), 1) << argument;
    EXPECT_EQ(folder.read(".errors"),
              "thresholdsim: standard output: cannot be written (No space left on device)\n")
        << argument;
  }
}

}  // namespace
}  // namespace tsim
