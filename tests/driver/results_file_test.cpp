/*
 * Tests turning a run and its measured points into results records and files. sampleRun and
 * sampleMeasurement build fixed inputs that every test reuses. recordPoint turns a measurement
 * into rates and confidence intervals. resultsJson and resultsCsv write the same run description
 * and points in two formats. ResultsFile rewrites the whole file at start, at each addPoint and at
 * finish, returning an empty string on success or a message on failure.
 */
#include "driver/results_file.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "codec/code_description.h"
#include "codec/multi_threshold_codec.h"
#include "support/run_folder.h"

namespace tsim {
namespace {

using Json = nlohmann::json;

// Fixed values let the JSON be checked exactly. Parameters and settings mix a decimal, an int64,
// an int vector and a bool so that each kind of value is written.
RunRecord sampleRun() {
  RunRecord run;
  run.programVersion = "v1-test";
  run.startTime = utcTimeText(1700000000, 42);
  run.noiseSeed = 2024;
  // A given seed is reported with "noise_seed_source" set to "option".
  run.noiseSeedGiven = true;
  run.parameters = {{"EbN0_low", decimalOf(1.1f)}, {"itert", std::int64_t{3}}};
  run.settings = {
      {"MQ", std::int64_t{2}}, {"weights", std::vector<int>{1, 1, 1}}, {"printErrorBlocks", false}};
  // One polynomial with taps 0, 3, 19, 42, which DescribesTheCode and the JSON "polynomials" entry
  // expect back.
  const CodeFileResult code = parseCodeDescription("nk=1\n  nr=1\n  i=0  v=0  4  0  3  19  42\n");
  const MultiThresholdCodec codec(code.description, 3);
  run.code = describeCode(codec);
  return run;
}

// A point of 10 blocks of 100 bits: two erroneous blocks with 3 and 5 errors.
PointMeasurement sampleMeasurement(float ebN0) {
  PointMeasurement m;
  m.ebN0 = ebN0;
  m.esN0 = ebN0 - 3.0103f;
  m.analyticChannelBer = 0.0125;
  m.channelBits = 2000;
  m.channelErrors = 40;
  m.bitsPerBlock = 100;
  // Eight bit errors in two of ten blocks; the sum of squared block errors is 9 + 25 = 34.
  for (const int errors : {0, 3, 0, 0, 0, 5, 0, 0, 0, 0})
    m.blocks.addBlock(errors);
  // The first entry is the error count before decoding; the rest are the counts after iterations
  // 1, 2 and 3.
  m.errorsByIteration = {20, 12, 9, 8};
  m.stop = StopReason::errorBlocks;
  m.elapsedSeconds = 0.25;
  return m;
}

TEST(RunRecord, DescribesTheCode) {
  const CodeRecord code = sampleRun().code;
  EXPECT_EQ(code.nk, 1);
  EXPECT_EQ(code.nr, 1);
  EXPECT_EQ(code.taps, (TapTable{{{0, 3, 19, 42}}}));
  EXPECT_EQ(code.blockLength, 85);
  EXPECT_EQ(code.distance, 5);
  EXPECT_DOUBLE_EQ(code.rate, 0.5);
  EXPECT_TRUE(code.selfOrthogonal);
}

TEST(RunRecord, PointRatesAndIntervals) {
  // 10 blocks of 100 bits give 1000 information bits, channel BER 40/2000 = 0.02, decoder BER
  // 8/1000 = 0.008, and block error rate 2/10 = 0.2, with the interval for 2 of 10.
  const PointRecord point = recordPoint(sampleMeasurement(2.0f), 0.95);
  EXPECT_EQ(point.informationBits, 1000);
  EXPECT_DOUBLE_EQ(point.channelBer, 0.02);
  EXPECT_DOUBLE_EQ(point.decoderBer, 0.008);
  EXPECT_DOUBLE_EQ(point.blockErrorRate, 0.2);
  EXPECT_DOUBLE_EQ(point.blockErrorInterval.upper, clopperPearson(2, 10, 0.95).upper);
  EXPECT_LT(point.decoderBerInterval.lower, 0.008);
  EXPECT_GT(point.decoderBerInterval.upper, 0.008);

  // No decoder error: a rate of 0 and an upper bound, not one error passed off as a rate.
  PointMeasurement clean = sampleMeasurement(5.0f);
  // Clearing and refilling with ten error-free blocks keeps the count at 10, so only the error
  // count changes.
  clean.blocks = {};
  for (int b = 0; b < 10; ++b)
    clean.blocks.addBlock(0);
  const PointRecord none = recordPoint(clean, 0.95);
  EXPECT_EQ(none.decoderBer, 0.0);
  EXPECT_EQ(none.decoderBerInterval.lower, 0.0);
  EXPECT_GT(none.decoderBerInterval.upper, 0.0);
}

TEST(RunRecord, TextForms) {
  // The second argument is milliseconds: 42 becomes ".042".
  EXPECT_EQ(utcTimeText(0, 7), "1970-01-01T00:00:00.007Z");
  EXPECT_EQ(utcTimeText(1700000000, 42), "2023-11-14T22:13:20.042Z");
  // decimalOf gives the shortest decimal for the float, so 1.1f reads as 1.1, and converting back
  // yields the same float.
  EXPECT_EQ(decimalOf(1.1f), 1.1);
  EXPECT_EQ(static_cast<float>(decimalOf(3.4999988f)), 3.4999988f);
  EXPECT_STREQ(stopReasonName(StopReason::precision), "precision");
}

TEST(ResultsFile, FormatFromTheExtension) {
  EXPECT_EQ(resultsFormatForPath("run.json"), ResultsFormat::json);
  // The extension is matched without regard to case.
  EXPECT_EQ(resultsFormatForPath("out/Run.CSV"), ResultsFormat::csv);
  EXPECT_EQ(resultsFormatForPath("run.txt"), std::nullopt);
  // The name needs a dot before the extension, and only the last path component counts, so a
  // folder named a.json does not match.
  EXPECT_EQ(resultsFormatForPath("json"), std::nullopt);
  EXPECT_EQ(resultsFormatForPath("a.json/run"), std::nullopt);
}

TEST(ResultsFile, JsonHoldsRunAndPoints) {
  const std::vector<PointRecord> points = {recordPoint(sampleMeasurement(2.0f), 0.95)};
  // The third argument is written as "complete".
  const Json file = Json::parse(resultsJson(sampleRun(), points, true));
  EXPECT_EQ(file["complete"], true);
  EXPECT_EQ(file["run"]["noise_seed"], 2024);
  EXPECT_EQ(file["run"]["noise_seed_source"], "option");
  EXPECT_EQ(file["run"]["parameters"]["EbN0_low"], 1.1);
  EXPECT_EQ(file["run"]["settings"]["weights"], Json::array({1, 1, 1}));
  EXPECT_EQ(file["run"]["code"]["polynomials"][0]["taps"], Json::array({0, 3, 19, 42}));
  const Json& point = file["points"][0];
  EXPECT_EQ(point["eb_n0_db"], 2.0);
  EXPECT_EQ(point["decoder_bit_errors"], 8);
  EXPECT_EQ(point["erroneous_blocks"], 2);
  EXPECT_EQ(point["decoder_block_errors_squared_sum"], 34);
  EXPECT_EQ(point["errors_before_decoding"], 20);
  EXPECT_EQ(point["errors_after_iteration"], Json::array({12, 9, 8}));
  EXPECT_EQ(point["stop_reason"], "error_blocks");
}

// The CSV header holds the same run description as the JSON, one line per entry.
TEST(ResultsFile, CsvCarriesTheSameDescription) {
  const RunRecord run = sampleRun();
  const std::vector<PointRecord> points = {recordPoint(sampleMeasurement(2.0f), 0.95),
                                           recordPoint(sampleMeasurement(2.5f), 0.95)};
  const Json json = Json::parse(resultsJson(run, points, false));
  std::istringstream csv(resultsCsv(run, points, false));
  std::string line;
  std::vector<std::string> rows;
  int described = 0;
  while (std::getline(csv, line)) {
    // Lines that are not "# run." entries are either table rows (a header plus one per point) or
    // other "#" lines such as "# complete", which are skipped.
    if (line.rfind("# run.", 0) != 0) {
      if (line[0] != '#') rows.push_back(line);
      continue;
    }
    const std::size_t colon = line.find(": ");
    // "# run.code.nr: 1" becomes the JSON pointer "/run/code/nr", and its value is parsed as JSON
    // and compared.
    std::string pointer = "/" + line.substr(2, colon - 2);
    for (char& c : pointer) {
      if (c == '.') c = '/';
    }
    EXPECT_EQ(Json::parse(line.substr(colon + 2)), json.at(Json::json_pointer(pointer))) << line;
    ++described;
  }
  EXPECT_GE(described, 15);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].rfind("eb_n0_db,es_n0_db,blocks,", 0), 0u) << rows[0];
  EXPECT_NE(rows[0].find(",errors_before_decoding,errors_after_iteration_1,"
                         "errors_after_iteration_2,errors_after_iteration_3,stop_reason,"),
            std::string::npos)
      << rows[0];
  EXPECT_EQ(rows[2].rfind("2.5,", 0), 0u) << rows[2];
  // The four iteration counts fill errors_before_decoding and errors_after_iteration_1 to 3,
  // followed by the stop reason and the elapsed 0.25 s.
  EXPECT_NE(rows[2].find(",20,12,9,8,error_blocks,0.25"), std::string::npos) << rows[2];
}

// Each call leaves a whole file on disk: one stopped after any point can still be read.
TEST(ResultsFile, EveryWriteLeavesAValidFile) {
  testing::RunFolder folder;
  for (const char* name : {"run.json", "run.csv"}) {
    const std::string path = folder.path() + "/" + name;
    ResultsFile file(path, *resultsFormatForPath(path), sampleRun());
    // start already writes a whole file, marked incomplete, before any point is added.
    EXPECT_EQ(file.start(), "");
    EXPECT_NE(folder.read(name).find("complete"), std::string::npos);
    EXPECT_EQ(file.addPoint(recordPoint(sampleMeasurement(2.0f), 0.95)), "");
    const std::string partial = folder.read(name);
    if (std::string(name) == "run.json") {
      const Json json = Json::parse(partial);
      EXPECT_EQ(json["complete"], false);
      EXPECT_EQ(json["points"].size(), 1u);
    } else {
      EXPECT_NE(partial.find("# complete: false\n"), std::string::npos);
    }
    EXPECT_EQ(file.finish(), "");
    const std::string done = folder.read(name);
    EXPECT_TRUE(done.find("\"complete\": true") != std::string::npos ||
                done.find("# complete: true\n") != std::string::npos)
        << done;
  }
  // The "missing" folder does not exist, so start reports the failure as text instead of throwing.
  ResultsFile unwritable(folder.path() + "/missing/run.json", ResultsFormat::json, sampleRun());
  EXPECT_NE(unwritable.start().find("cannot be written"), std::string::npos);
}

}  // namespace
}  // namespace tsim
