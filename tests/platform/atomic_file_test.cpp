/*
 * Checks replaceFileAtomically, which returns an empty string on success and an error text
 * otherwise. A second write replaces the whole first text, no temporary file stays in the folder,
 * and the file gets group read permission. Failures name the path and the failing step and leave
 * what was there in place. Each test gets its own folder, keyed by process id, emptied before the
 * test and removed after it.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tsim {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent test processes apart, and remove_all first clears anything
    // an earlier run with the same id left behind.
    folder_ = fs::temp_directory_path() /
              ("atomic_file_test_" + std::to_string(static_cast<long long>(::getpid())));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string read(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Only the named files: no temporary file is left behind.
  std::size_t fileCount() const {
    // Counts every entry of the folder, so any leftover temporary file pushes the count above the
    // number of named files.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }

  fs::path folder_;
};

TEST_F(AtomicFileTest, ReplacesWholeFileAndLeavesNoTemporary) {
  const std::string path = (folder_ / "results.json").string();
  // The first text is longer than the second, so a write that only overwrote in place would leave
  // a tail behind.
  EXPECT_EQ(replaceFileAtomically(path, "first, longer text\n"), "");
  EXPECT_EQ(replaceFileAtomically(path, "second\n"), "");
  EXPECT_EQ(read(path), "second\n");
  EXPECT_EQ(fileCount(), 1u);
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_NE(status.st_mode & S_IRGRP, 0u) << "created with the ordinary permissions";
}

TEST_F(AtomicFileTest, ReportsFailuresAndKeepsTheOldFile) {
  const std::string missingFolder = (folder_ / "no such folder" / "results.csv").string();
  const std::string create = replaceFileAtomically(missingFolder, "x");
  EXPECT_NE(create.find(missingFolder + ": cannot be written (create: "), std::string::npos)
      << create;

  // A folder in the way: the text is written but cannot take the folder's place.
  fs::create_directories(folder_ / "taken" / "inside");
  const std::string taken = (folder_ / "taken").string();
  const std::string rename = replaceFileAtomically(taken, "x");
  EXPECT_NE(rename.find("(rename: "), std::string::npos) << rename;
  EXPECT_TRUE(fs::is_directory(taken));
  // Only the "taken" folder remains: the temporary file written beside it has been removed.
  EXPECT_EQ(fileCount(), 1u) << "the temporary file is removed";
}

}  // namespace
}  // namespace tsim
