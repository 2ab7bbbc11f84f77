// Whole runs in-process with a results file: the time rule under a clock that the test drives, and
// a results file that can no longer be written in the middle of a sweep.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "driver/program.h"
#include "support/run_folder.h"

namespace tsim {
namespace {

using Json = nlohmann::json;
using testing::RunFolder;

const char* const kShortCode = "nk=1\n  nr=1\n  i=0  v=0  4  0  1  4  6\n";  // L = 13
const char* const kSweep =
    "EbN0_low=2\nEbN0_high=5\nEbN0_step=1\nvolume=40000\nminBlockErr=1000\nitert=4\n";

// Every reading is 100 ms after the one before.
class SteppingClock : public Clock {
 public:
  std::int64_t calendarSeconds() override { return 1772529171; }
  WallTime now() override {
    const WallTime time{1772529171 + elapsed_ / 1000, static_cast<int>(elapsed_ % 1000)};
    elapsed_ += 100;
    return time;
  }
  std::string localTimeText(std::int64_t) override { return "Tue Mar 03 09:12:51"; }

 private:
  std::int64_t elapsed_ = 0;
};

TEST(ResultsRun, TimeRuleEndsEveryPoint) {
  RunFolder folder;
  folder.write("param.txt", kSweep);
  folder.write("encoder.txt", kShortCode);
  RecordingConsole console;
  SteppingClock clock;
  StringTextOut errors;
  RunOverrides overrides;
  overrides.channelSeed = 3;
  overrides.waitForKey = false;
  ResultsOptions results;
  results.path = folder.path() + "/run.json";
  results.maxSeconds = 0.35;
  // The point's start reads 0, its blocks 0.1, 0.2, 0.3 and 0.4 s: the fourth block ends it.
  ProgramEnvironment environment{console, clock, folder.path(), &errors, 1};
  environment.results = results;
  EXPECT_EQ(runProgram(environment, overrides), 0);
  EXPECT_EQ(errors.text(), "");
  const Json file = Json::parse(folder.read("run.json"));
  ASSERT_EQ(file["points"].size(), 4u);
  for (const Json& point : file["points"]) {
    EXPECT_EQ(point["blocks"], 4);
    EXPECT_EQ(point["stop_reason"], "time");
    EXPECT_EQ(point["elapsed_s"], 0.5);  // one more reading at the end of the point
  }
  EXPECT_EQ(file["run"]["settings"]["maxTime"], 0.35);
  EXPECT_EQ(file["run"]["settings"]["precision"], "off");
}

// A console that takes the results file's folder away when the third point's line is written:
// the file then holds two points, and the third cannot be written.
class FolderTakingConsole : public RecordingConsole {
 public:
  FolderTakingConsole(std::string folder, std::string movedTo)
      : folder_(std::move(folder)), movedTo_(std::move(movedTo)) {}
  void write(std::string_view bytes) override {
    RecordingConsole::write(bytes);
    if (bytes.rfind("EbN0 is", 0) == 0 && ++points_ == 3) {
      std::filesystem::rename(folder_, movedTo_);
    }
  }

 private:
  std::string folder_;
  std::string movedTo_;
  int points_ = 0;
};

TEST(ResultsRun, WriteFailureEndsTheRunNonZero) {
  RunFolder folder;
  folder.write("param.txt", kSweep);
  folder.write("encoder.txt", kShortCode);
  const std::string output = folder.path() + "/out";
  std::filesystem::create_directory(output);
  FolderTakingConsole console(output, folder.path() + "/moved");
  ManualClock clock(1772529171, {WallTime{1772529171, 7}});
  StringTextOut errors;
  RunOverrides overrides;
  overrides.channelSeed = 3;
  overrides.waitForKey = false;
  ResultsOptions results;
  results.path = output + "/run.json";
  ProgramEnvironment environment{console, clock, folder.path(), &errors, 1};
  environment.results = results;
  EXPECT_EQ(runProgram(environment, overrides), kExitFailure);
  EXPECT_NE(errors.text().find(results.path + ": cannot be written"), std::string::npos)
      << errors.text();
  // The sweep ended after the point that could not be written; the report is whole.
  EXPECT_EQ(console.text().find("EbN0 is   5.00"), std::string::npos);
  EXPECT_NE(folder.read("result.txt").find("Decoding time: "), std::string::npos);
  const Json file = Json::parse(folder.read("moved/run.json"));
  EXPECT_EQ(file["complete"], false);
  EXPECT_EQ(file["points"].size(), 2u);
}

}  // namespace
}  // namespace tsim
