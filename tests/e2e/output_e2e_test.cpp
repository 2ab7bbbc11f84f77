// How the program's text reaches its readers: console lines as soon as they are computed, and a
// run that cannot write its results ends with a message instead of reporting success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_folder.h"

extern char** environ;

namespace tsim {
namespace {

using testing::maskTimes;
using testing::ProcessRun;
using testing::RunFolder;

const char* const kShortCode = "nk=1\n  nr=1\n  i=0  v=0  4  0  1  4  6\n";  // L = 13

// 21 points; with soft decisions each takes a noticeable fraction of a second.
const char* const kSlowSweep =
    "EbN0_low=20\nEbN0_high=25\nEbN0_step=0.25\nvolume=200000\nminBlockErr=10\nitert=4\n";

// 21 short points: a report of several kilobytes in whole sections.
const char* const kLongReport =
    "EbN0_low=2\nEbN0_high=12\nEbN0_step=0.5\nvolume=2000\nminBlockErr=5\nitert=3\n";

std::string labCommand(const std::string& options) {
  return std::string("'") + THRESHOLDSIM_LAB_EXECUTABLE + "' " + options;
}

// Runs the research front end through `sh -c`, so the test can set redirections and limits that
// the program itself must cope with.
ProcessRun runLabInShell(const RunFolder& folder, const std::string& script) {
  std::string quoted;
  for (const char c : script) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return testing::runExecutable(folder, "/bin/sh", "-c '" + quoted + "'");
}

// One long point that writes a console line for each of its many erroneous blocks.
const char* const kManyErrorBlocks =
    "EbN0_low=1\nEbN0_high=1\nEbN0_step=1\nvolume=50000000\nminBlockErr=100000000\nitert=4\n";

struct WriteFailureCase {
  const char* name;
  const char* param;
  const char* setup;       // shell commands before the run
  const char* redirect;    // appended to the run's command line
  const char* resultLink;  // result.txt is made a link to this path, unless null
  const char* message;     // part of the error stream's text
};

class WriteFailure : public ::testing::TestWithParam<WriteFailureCase> {};

TEST_P(WriteFailure, EndsTheRunWithAMessageAndFailureStatus) {
  const WriteFailureCase& c = GetParam();
  RunFolder folder;
  folder.write("param.txt", c.param);
  folder.write("encoder.txt", kShortCode);
  if (c.resultLink != nullptr) {
    std::filesystem::create_symlink(c.resultLink, folder.path() + "/result.txt");
  }
  const ProcessRun run =
      runLabInShell(folder, std::string(c.setup) + labCommand("--seed 5") + c.redirect);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFailure,
    ::testing::Values(
        WriteFailureCase{"report_on_full_device", kLongReport, "", "", "/dev/full",
                         "result.txt: cannot be written (No space left on device)"},
        WriteFailureCase{"console_on_full_device", kLongReport, "", " > /dev/full", nullptr,
                         "standard output: cannot be written (No space left on device)"},
        // A file size limit is how a test gets a full disk without one: the write fails part
        // way through a section (the signal the limit raises is ignored, as the program would
        // then see it).
        WriteFailureCase{"report_over_size_limit", kLongReport, "trap '' XFSZ; ulimit -f 4; ", "",
                         nullptr, "result.txt: cannot be written (File too large)"},
        // The same limit without the shell's help: the program itself turns the signal into a
        // failed write.
        WriteFailureCase{"report_over_size_limit_signal_default", kLongReport, "ulimit -f 4; ", "",
                         nullptr, "result.txt: cannot be written (File too large)"},
        WriteFailureCase{"code_check_on_full_device", kLongReport, "", " --check-code > /dev/full",
                         nullptr, "standard output: cannot be written (No space left on device)"},
        WriteFailureCase{"help_on_full_device", kLongReport, "", " --help > /dev/full", nullptr,
                         "standard output: cannot be written (No space left on device)"},
        // The console fills up in the middle of a point whose blocks are split over threads.
        WriteFailureCase{"console_full_inside_a_split_point", kManyErrorBlocks,
                         "trap '' XFSZ; ulimit -f 8; ", " --jobs 2 --error-blocks > console.txt",
                         nullptr, "standard output: cannot be written (File too large)"}),
    [](const ::testing::TestParamInfo<WriteFailureCase>& info) {
      return std::string(info.param.name);
    });

// The report of a run stopped by a full disk holds whole sections only: it is the complete
// run's report cut after a point section, never in the middle of a line or a table.
TEST(ReportOnFullDisk, EndsAfterTheLastCompletePointSection) {
  RunFolder full;
  full.write("param.txt", kLongReport);
  full.write("encoder.txt", kShortCode);
  ASSERT_EQ(runLabInShell(full, labCommand("--seed 5")).status, 0);
  const std::string complete = maskTimes(full.read("result.txt"));
  ASSERT_GT(complete.size(), 8000u);

  RunFolder limited;
  limited.write("param.txt", kLongReport);
  limited.write("encoder.txt", kShortCode);
  const ProcessRun run =
      runLabInShell(limited, "trap '' XFSZ; ulimit -f 8; " + labCommand("--seed 5"));
  EXPECT_EQ(run.status, 1);
  const std::string cut = maskTimes(limited.read("result.txt"));
  ASSERT_LT(cut.size(), complete.size());
  EXPECT_EQ(complete.substr(0, cut.size()), cut);
  const std::string lastSection = "Error probability at the output of the decoder: ";
  const std::size_t lastLine = cut.rfind('\n', cut.size() - 2);
  ASSERT_NE(lastLine, std::string::npos);
  EXPECT_EQ(cut.compare(lastLine + 1, lastSection.size(), lastSection), 0) << cut;
}

std::vector<char*> labArgv(std::vector<std::string>& all) {
  std::vector<char*> argv;
  for (std::string& argument : all)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

// A child process whose standard output the test reads as it comes.
class PipedRun {
 public:
  PipedRun(const std::string& folder, const std::vector<std::string>& arguments) {
    int ends[2];
    if (pipe(ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> all = {THRESHOLDSIM_LAB_EXECUTABLE, "--dir", folder};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = labArgv(all);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    output_ = fdopen(ends[0], "r");
  }
  ~PipedRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ != nullptr) std::fclose(output_);
  }
  PipedRun(const PipedRun&) = delete;
  PipedRun& operator=(const PipedRun&) = delete;

  bool started() const { return pid_ > 0 && output_ != nullptr; }
  // The next line, or "" at the end of the output.
  std::string readLine() {
    std::string line;
    for (int c = std::fgetc(output_); c != EOF; c = std::fgetc(output_)) {
      line += static_cast<char>(c);
      if (c == '\n') break;
    }
    return line;
  }
  bool running() { return waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
  std::FILE* output_ = nullptr;
};

// Through a pipe, each point's line arrives while the later points are still being simulated,
// with one thread and with several (where the lines still come in sweep order).
TEST(ConsoleThroughPipe, EachPointLineArrivesWhileTheRunGoesOn) {
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    RunFolder folder;
    folder.write("param.txt", kSlowSweep);
    folder.write("encoder.txt", kShortCode);
    PipedRun run(folder.path(), {"--mq", "16", "--seed", "3", "--jobs", jobs});
    ASSERT_TRUE(run.started());
    std::string line;
    do {
      line = run.readLine();
    } while (!line.empty() && line.rfind("EbN0 is", 0) != 0);
    EXPECT_EQ(line.rfind("EbN0 is  20.00", 0), 0u) << line;
    EXPECT_TRUE(run.running()) << "the first point's line came only when the run ended";
    EXPECT_EQ(run.readLine().rfind("EbN0 is  20.25", 0), 0u);
  }
}

// Runs the research front end to its end with its error stream on a terminal (a pseudo-terminal
// the test reads) and its console discarded; returns what the terminal received.
std::string errorStreamOnTerminal(const std::string& folder,
                                  const std::vector<std::string>& options) {
  int terminal = -1;
  int childSide = -1;
  if (openpty(&terminal, &childSide, nullptr, nullptr, nullptr) != 0) return "no terminal";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, childSide, STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, terminal);
  posix_spawn_file_actions_addclose(&actions, childSide);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> all = {THRESHOLDSIM_LAB_EXECUTABLE, "--dir", folder};
  all.insert(all.end(), options.begin(), options.end());
  std::vector<char*> argv = labArgv(all);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(childSide);
  std::string received;
  if (spawned == 0) {
    char buffer[4096];
    // Reading ends with an error once the child has closed its side.
    for (ssize_t got = read(terminal, buffer, sizeof buffer); got > 0;
         got = read(terminal, buffer, sizeof buffer)) {
      received.append(buffer, static_cast<std::size_t>(got));
    }
    waitpid(pid, nullptr, 0);
  }
  close(terminal);
  return received;
}

// One long point with soft decisions: long enough for the status line to be drawn
// (it waits a quarter of a second) on much faster machines too.
const char* const kSecondLongPoint =
    "EbN0_low=20\nEbN0_high=20\nEbN0_step=1\nvolume=10000000\nminBlockErr=10\nitert=4\n";

TEST(StatusLine, DrawnOnATerminalErrorStreamUnlessQuiet) {
  RunFolder folder;
  folder.write("param.txt", kSecondLongPoint);
  folder.write("encoder.txt", kShortCode);
  // Soft values on 64-QAM with two segments over 10^7 bits: about two seconds on the fast-noise
  // engine, long enough for the line's first redraw, which waits a quarter of a second.
  const std::string shown = errorStreamOnTerminal(
      folder.path(), {"--bps", "6", "--mq", "16", "--segments", "2", "--seed", "3"});
  EXPECT_NE(shown.find("\rEbN0 20.00 dB | "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" of 10000000 bits | "), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << "the last status line is left standing";
  EXPECT_EQ(errorStreamOnTerminal(folder.path(), {"--mq", "16", "--seed", "3", "--quiet"}), "");
}

TEST(StatusLine, AbsentWhenTheErrorStreamIsNotATerminal) {
  RunFolder folder;
  folder.write("param.txt", kSecondLongPoint);
  folder.write("encoder.txt", kShortCode);
  const ProcessRun run = testing::runExecutable(folder, THRESHOLDSIM_LAB_EXECUTABLE, "--mq 16");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
}

}  // namespace
}  // namespace tsim
