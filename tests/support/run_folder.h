#pragma once

#include <gtest/gtest.h>

#include <string>

namespace tsim::testing {

// A fresh temporary folder for one run, removed with its files at the end of the test.
class RunFolder {
 public:
  RunFolder();
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::string& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const;
  bool exists(const std::string& name) const;
  std::string read(const std::string& name) const;

 private:
  std::string path_;
};

// Replaces the clock-dependent parts of a run's text (start time, elapsed time, speed) by fixed
// placeholders so that whole runs can be compared with golden text.
std::string maskTimes(const std::string& text);

// Reads a file of the source tree (tests/golden/...) or "" if it is missing.
std::string readSourceFile(const std::string& relativePath);

// When THRESHOLDSIM_UPDATE_GOLDEN is set, golden comparisons write the actual text instead.
bool updatingGolden();
void writeSourceFile(const std::string& relativePath, const std::string& text);

// Compares `actual` with tests/golden/<name> (or rewrites it, see updatingGolden).
::testing::AssertionResult matchesGolden(const std::string& name, const std::string& actual);

// What an executable run in a folder left: its exit status and its two output streams.
struct ProcessRun {
  int status = -1;
  std::string console;
  std::string errors;
};

// Runs `executable` with `arguments` (shell words) in `folder`, standard input read from `keys`.
ProcessRun runExecutable(const RunFolder& folder, const std::string& executable,
                         const std::string& arguments, const std::string& keys = "");

// Two small codes for whole runs: rate 1/2 with L = 13, and rate 2/3.
inline constexpr const char* kShortCode = "nk=1\n  nr=1\n  i=0  v=0  4  0  1  4  6\n";
inline constexpr const char* kRate23 =
    "nk=2\n  nr=1\n  i=0  v=0  4  0  1  10  13\n  i=1  v=0  4  0  4  6  11\n";

// A sweep of three points, each ending after 4000 bits or 10 erroneous blocks.
inline constexpr const char* kSweep =
    "EbN0_low=2\nEbN0_high=4\nEbN0_step=1\nvolume=4000\nminBlockErr=10\nitert=4\n";

// Runs thresholdsim-lab (tests that define THRESHOLDSIM_LAB_EXECUTABLE) with `options`.
#ifdef THRESHOLDSIM_LAB_EXECUTABLE
inline ProcessRun runLab(const RunFolder& folder, const std::string& options) {
  return runExecutable(folder, THRESHOLDSIM_LAB_EXECUTABLE, options);
}
#endif

}  // namespace tsim::testing
