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

}  // namespace tsim::testing
