// The results file of thresholdsim-lab, read back from real runs: it agrees with result.txt, does
// not change the ordinary output, survives a run that is killed, and its added stop rules end
// points and sweeps where they should.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_folder.h"

namespace tsim {
namespace {

using Json = nlohmann::json;
using testing::maskTimes;
using testing::ProcessRun;
using testing::RunFolder;

using testing::kRate23;
using testing::kShortCode;
using testing::kSweep;
using testing::runLab;

// From noisy to clean: the last points leave no decoder error in 2000 bits.
const char* const kToClean =
    "EbN0_low=3\nEbN0_high=11\nEbN0_step=2\nvolume=2000\nminBlockErr=20\nitert=4\n";

// One point's section of result.txt, as printed.
struct ReportPoint {
  long long blocks = 0;
  long long bits = 0;
  std::vector<long long> errorsByIteration;
  std::string channelBer;
  std::string decoderBer;
};

std::vector<ReportPoint> readReport(const std::string& report) {
  std::vector<ReportPoint> points;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    long long value = 0;
    char text[64] = {};
    if (std::sscanf(line.c_str(), "Number of transmitted blocks = %lld", &value) == 1) {
      points.emplace_back();
      points.back().blocks = value;
    } else if (std::sscanf(line.c_str(), "Number of transmitted information bits = %lld", &value) ==
               1) {
      points.back().bits = value;
    } else if (line == "Number of errors remaining after each iteration of decoding:") {
      std::getline(lines, line);
      std::istringstream numbers(line);
      while (numbers >> value)
        points.back().errorsByIteration.push_back(value);
    } else if (std::sscanf(line.c_str(), "Error probability in the communication channel: %63s",
                           text) == 1) {
      points.back().channelBer = text;
    } else if (std::sscanf(line.c_str(), "Error probability at the output of the decoder: %63s",
                           text) == 1) {
      points.back().decoderBer = text;
    }
  }
  return points;
}

void prepare(const RunFolder& folder, const char* param, const char* encoder) {
  folder.write("param.txt", param);
  folder.write("encoder.txt", encoder);
}

// Runs the front end with `options` and a results file `name`, and reads the file back.
Json runWithResults(const RunFolder& folder, const std::string& options, const std::string& name) {
  const ProcessRun run = runLab(folder, options + " --results " + name);
  EXPECT_EQ(run.status, 0) << options << ": " << run.errors;
  return Json::parse(folder.read(name));
}

std::string scientific(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%6.2e", value);
  return text;
}

// Every count the file shares with result.txt, point by point, on the batched path (hard
// decisions) and the straightforward one (soft), one thread and three.
TEST(ResultsEndToEnd, FileAgreesWithTheReport) {
  for (const char* options : {"--seed 2024", "--seed 2024 --mq 16", "--seed 7 --mq 16 --jobs 3"}) {
    RunFolder folder;
    prepare(folder, kSweep, kRate23);
    const Json file = runWithResults(folder, options, "run.json");
    const std::vector<ReportPoint> report = readReport(folder.read("result.txt"));
    EXPECT_EQ(file["complete"], true);
    ASSERT_EQ(file["points"].size(), report.size()) << options;
    ASSERT_EQ(report.size(), 3u);
    for (std::size_t k = 0; k < report.size(); ++k) {
      const Json& point = file["points"][k];
      const ReportPoint& printed = report[k];
      EXPECT_EQ(point["blocks"], printed.blocks) << options << " point " << k;
      EXPECT_EQ(point["information_bits"], printed.bits);
      std::vector<long long> byIteration = {point["errors_before_decoding"].get<long long>()};
      for (const Json& errors : point["errors_after_iteration"])
        byIteration.push_back(errors.get<long long>());
      EXPECT_EQ(byIteration, printed.errorsByIteration);
      EXPECT_EQ(byIteration.back(), point["decoder_bit_errors"].get<long long>());
      EXPECT_EQ(scientific(point["channel_ber"].get<double>()), printed.channelBer);
      // The report floors the decoder rate at one error and prints it in single precision.
      const long long errors = std::max<long long>(point["decoder_bit_errors"].get<long long>(), 1);
      EXPECT_EQ(scientific(static_cast<float>(static_cast<double>(errors) / printed.bits)),
                printed.decoderBer);
      EXPECT_EQ(point["stop_reason"], point["erroneous_blocks"] == 10 ? "error_blocks" : "volume");
    }
    EXPECT_EQ(file["run"]["noise_seed_source"], "option");
    EXPECT_EQ(file["run"]["code"]["nk"], 2);
    EXPECT_EQ(file["run"]["code"]["self_orthogonal"], true);
  }
}

// Writing the file changes no byte of the console text or result.txt.
TEST(ResultsEndToEnd, OrdinaryOutputUnchanged) {
  RunFolder folder;
  folder.write("param.txt", kSweep);
  folder.write("encoder.txt", kRate23);
  const ProcessRun run =
      runLab(folder, "--seed 2024 --bps 4 --mq 16 --results run.csv --confidence 0.9");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(maskTimes(run.console),
            testing::readSourceFile("tests/golden/lab_qam16_soft.console.txt"));
  EXPECT_EQ(maskTimes(folder.read("result.txt")),
            testing::readSourceFile("tests/golden/lab_qam16_soft.result.txt"));
  const std::string csv = folder.read("run.csv");
  EXPECT_NE(csv.find("# run.confidence_level: 0.9\n"), std::string::npos);
  EXPECT_NE(csv.find("# run.noise_seed: 2024\n"), std::string::npos);
}

// A seed drawn from the clock is written down, so the run can be repeated with --seed.
TEST(ResultsEndToEnd, ClockSeedIsRecordedAndRepeats) {
  RunFolder folder;
  prepare(folder, kSweep, kShortCode);
  const Json first = runWithResults(folder, "", "first.json");
  EXPECT_EQ(first["run"]["noise_seed_source"], "clock");
  const int seed = first["run"]["noise_seed"];
  const Json second = runWithResults(folder, "--seed " + std::to_string(seed), "second.json");
  ASSERT_EQ(first["points"].size(), second["points"].size());
  for (std::size_t k = 0; k < first["points"].size(); ++k) {
    for (const char* key : {"blocks", "channel_bit_errors", "decoder_bit_errors"}) {
      EXPECT_EQ(first["points"][k][key], second["points"][k][key]) << key;
    }
  }
}

TEST(ResultsEndToEnd, StopAfterCleanPoint) {
  RunFolder folder;
  prepare(folder, kToClean, kShortCode);
  const Json all = runWithResults(folder, "--seed 11", "all.json");
  std::size_t firstClean = all["points"].size();
  for (std::size_t k = 0; k < all["points"].size(); ++k) {
    if (all["points"][k]["decoder_bit_errors"] == 0) {
      firstClean = k;
      break;
    }
  }
  ASSERT_LT(firstClean + 1, all["points"].size()) << "the case needs a clean point before the end";
  EXPECT_EQ(all["points"][firstClean]["decoder_ber"], 0.0);
  EXPECT_GT(all["points"][firstClean]["decoder_ber_upper"], 0.0);

  // One thread; whole points on two threads (five points); each point split over three.
  for (const char* jobs : {"1", "2", "3"}) {
    const ProcessRun run = runLab(
        folder,
        std::string("--seed 11 --stop-after-clean-point --results some.json --jobs ") + jobs);
    ASSERT_EQ(run.status, 0);
    const Json some = Json::parse(folder.read("some.json"));
    EXPECT_EQ(some["complete"], true);
    EXPECT_EQ(some["points"].size(), firstClean + 1) << jobs;
    std::size_t lines = 0;
    for (std::size_t at = run.console.find("EbN0 is"); at != std::string::npos;
         at = run.console.find("EbN0 is", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, firstClean + 1) << jobs;
  }
}

// The precision rule ends a point at an erroneous block, earlier than the two rules of every run,
// at the same block on every run with the same seed.
TEST(ResultsEndToEnd, PrecisionRuleIsDeterministic) {
  RunFolder folder;
  folder.write("param.txt",
               "EbN0_low=3\nEbN0_high=4\nEbN0_step=1\nvolume=400000\n"
               "minBlockErr=100000\nitert=4\n");
  folder.write("encoder.txt", kShortCode);
  const Json a = runWithResults(folder, "--seed 5 --precision 0.2", "a.json");
  // The second run splits each point's blocks over three threads: the same stops.
  ASSERT_EQ(runLab(folder, "--seed 5 --precision 0.2 --jobs 3 --results b.csv").status, 0);
  const std::string b = folder.read("b.csv");
  for (const Json* file : {&a}) {
    for (const Json& point : (*file)["points"]) {
      EXPECT_EQ(point["stop_reason"], "precision");
      EXPECT_LT(point["information_bits"].get<long long>(), 400000);
      const double ber = point["decoder_ber"];
      EXPECT_LE(
          (point["decoder_ber_upper"].get<double>() - point["decoder_ber_lower"].get<double>()) /
              2 / ber,
          0.2);
    }
  }
  for (const Json& point : a["points"]) {
    EXPECT_NE(b.find("\n" + point["eb_n0_db"].dump() + "," + point["es_n0_db"].dump() + "," +
                     point["blocks"].dump() + ","),
              std::string::npos)
        << "same stop on a second run";
  }
  const Json soft = runWithResults(folder, "--seed 5 --precision 0.2 --mq 16", "c.json");
  for (const Json& point : soft["points"]) {
    EXPECT_EQ(point["stop_reason"], "precision") << "soft decisions";
  }
}

TEST(ResultsEndToEnd, BadResultsOptions) {
  const std::pair<const char*, const char*> cases[] = {
      {"--results run.txt", "--results run.txt: the file name must end in .json or .csv"},
      {"--confidence 1", "--confidence 1: expected a level between 0 and 1"},
      {"--confidence x", "--confidence x: expected a level between 0 and 1"},
      {"--precision 0", "--precision 0: expected a number above 0"},
      {"--max-time -1", "--max-time -1: expected a number above 0"},
      {"--max-time nan", "--max-time nan: expected a number above 0"},
      {"--run-mode 1 --precision 0.1", "apply to the sweep (run mode 0) only"},
  };
  for (const auto& [options, message] : cases) {
    RunFolder folder;
    prepare(folder, kSweep, kShortCode);
    const ProcessRun run = runLab(folder, options);
    EXPECT_EQ(run.status, 2) << options;
    EXPECT_NE(run.errors.find(message), std::string::npos) << options << ": " << run.errors;
    EXPECT_FALSE(folder.exists("result.txt")) << options;
  }
  RunFolder folder;
  prepare(folder, kSweep, kShortCode);
  const ProcessRun run = runLab(folder, "--results missing/run.json");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("missing/run.json: cannot be written (create: "), std::string::npos)
      << run.errors;
}

TEST(ResultsEndToEnd, HelpListsTheOptions) {
  RunFolder folder;
  const ProcessRun run = runLab(folder, "--help");
  EXPECT_EQ(run.status, 0);
  for (const char* option :
       {"--results", "--confidence", "--precision", "--max-time", "--stop-after-clean-point"}) {
    EXPECT_NE(run.console.find(option), std::string::npos) << option;
  }
}

// A run killed in the middle leaves a file that parses, holding the points that finished; and no
// reading while it ran ever saw a partial file.
TEST(ResultsEndToEnd, KilledRunLeavesAValidFile) {
  RunFolder folder;
  folder.write("param.txt",
               "EbN0_low=0\nEbN0_high=1000\nEbN0_step=1\nvolume=100000\n"
               "minBlockErr=1000000\nitert=4\n");
  folder.write("encoder.txt", kShortCode);
  std::atomic<bool> running{true};
  std::atomic<int> reads{0};
  std::atomic<int> broken{0};
  std::thread reader([&] {
    while (running) {
      if (folder.exists("run.json")) {
        ++reads;
        if (!Json::accept(folder.read("run.json"))) ++broken;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const ProcessRun run = testing::runExecutable(
      folder, "/usr/bin/timeout",
      std::string("-s KILL 3 '") + THRESHOLDSIM_LAB_EXECUTABLE + "' --seed 1 --results run.json");
  running = false;
  reader.join();
  EXPECT_NE(run.status, 0) << "the run was to be killed before its end";
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(broken.load(), 0);
  const Json file = Json::parse(folder.read("run.json"));
  EXPECT_EQ(file["complete"], false);
  EXPECT_GE(file["points"].size(), 1u);
  EXPECT_EQ(file["points"][0]["eb_n0_db"], 0.0);
}

}  // namespace
}  // namespace tsim
