#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/run_record.h"

namespace tsim {

enum class ResultsFormat { json, csv };

// The format a results path asks for by its extension (".json" or ".csv", in any letter case);
// none for anything else.
std::optional<ResultsFormat> resultsFormatForPath(const std::string& path);

// The whole results file as text. `complete` tells a reader whether the run finished or the file
// holds the points of a run that was stopped.
//  JSON: {"format", "complete", "run": {...}, "points": [{...}, ...]}.
//  CSV: "# " lines holding the same run description (one "# key: value" line per entry of the
//  JSON "run" object, nested keys joined with '.', values in JSON notation), then a header row and
//  one row per point with the columns of a JSON point (the per-iteration list spread over
//  columns errors_after_iteration_1, 2, ...).
std::string resultsJson(const RunRecord& run, std::span<const PointRecord> points, bool complete);
std::string resultsCsv(const RunRecord& run, std::span<const PointRecord> points, bool complete);

// A results file kept complete on disk while a run goes on: every call rewrites it whole, through
// replaceFileAtomically, so a run stopped at any moment leaves a valid file with the points that
// had finished. Each call returns "" or the message of a failed write.
class ResultsFile {
 public:
  ResultsFile(std::string path, ResultsFormat format, RunRecord run);

  std::string start();  // the run description with no point yet
  std::string addPoint(const PointRecord& point);
  std::string finish();  // marks the file complete

  const std::vector<PointRecord>& points() const { return points_; }
  const RunRecord& run() const { return run_; }

 private:
  std::string write(bool complete) const;

  std::string path_;
  ResultsFormat format_;
  RunRecord run_;
  std::vector<PointRecord> points_;
};

}  // namespace tsim
