/*
 * Serialises a run description and its measured points into a results file, in JSON or CSV as the
 * path's extension selects. ResultsFile keeps the run record and every point added so far. start,
 * addPoint and finish each rebuild the whole text from that record and points and hand it to
 * replaceFileAtomically. The complete flag stays false until finish. Each of the three returns
 * that call's problem text, which the caller reads as success when it is empty. The CSV form
 * flattens the run object into "#" comment lines and takes its columns from the JSON field order
 * of a point.
 */
#include "driver/results_file.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/atomic_file.h"

namespace tsim {
namespace {

using Json = nlohmann::ordered_json;

// Written as the first field of the JSON and the first comment line of the CSV, so a reader can
// tell the layout.
constexpr const char* kFormatName = "thresholdsim-results-1";

// Turns whichever alternative the variant holds into the matching JSON value.
Json settingJson(const SettingValue& value) {
  return std::visit([](const auto& v) { return Json(v); }, value);
}

// ordered_json keeps settings in insertion order. A repeated name overwrites the earlier value but
// keeps its first position.
Json settingsJson(const std::vector<Setting>& settings) {
  Json object = Json::object();
  for (const Setting& setting : settings)
    object[setting.name] = settingJson(setting.value);
  return object;
}

Json codeJson(const CodeRecord& code) {
  Json polynomials = Json::array();
  // Entries run output by output (v outer), each listing all nk inputs, and taps is indexed
  // [input][output]. For example, nk 2 and nr 3 give six entries: (i0,v0), (i1,v0), (i0,v1) and so
  // on.
  for (int v = 0; v < code.nr; ++v) {
    for (int i = 0; i < code.nk; ++i) {
      polynomials.push_back(
          {{"i", i}, {"v", v}, {"taps", code.taps[static_cast<std::size_t>(i)][v]}});
    }
  }
  return {{"nk", code.nk},
          {"nr", code.nr},
          {"polynomials", polynomials},
          {"block_length", code.blockLength},
          {"rate", code.rate},
          {"effective_rate", code.effectiveRate},
          {"distance", code.distance},
          {"self_orthogonal", code.selfOrthogonal}};
}

const char* runModeName(int mode) {
  switch (mode) {
    case 0:
      return "sweep";
    case 1:
      return "tuning of iterations";
    case 2:
      return "tuning of the neighbourhood";
    case 3:
      return "tuning of iterations, then of the neighbourhood";
    default:
      // Any mode number other than 0 to 3 is named "none".
      return "none";
  }
}

Json runJson(const RunRecord& run) {
  return {{"program_version", run.programVersion},
          {"start_time", run.startTime},
          {"noise_seed", run.noiseSeed},
          {"noise_seed_source", run.noiseSeedGiven ? "option" : "clock"},
          {"run_mode", run.runMode},
          {"run_mode_name", runModeName(run.runMode)},
          {"confidence_level", run.confidenceLevel},
          {"parameters", settingsJson(run.parameters)},
          {"settings", settingsJson(run.settings)},
          {"code", codeJson(run.code)}};
}

// The fields of a point in column order; the per-iteration counts stay one list here.
Json pointJson(const PointRecord& point) {
  // Example: errorsByIteration [50, 20, 3] gives errors_before_decoding 50 and
  // errors_after_iteration [20, 3]. An empty list gives 0 and [].
  const PointMeasurement& m = point.measured;
  const std::vector<std::int64_t>& byIteration = m.errorsByIteration;
  return {
      {"eb_n0_db", decimalOf(m.ebN0)},
      {"es_n0_db", decimalOf(m.esN0)},
      {"blocks", m.blocks.blocks},
      {"information_bits", point.informationBits},
      {"channel_bits", m.channelBits},
      {"channel_bit_errors", m.channelErrors},
      {"channel_ber", point.channelBer},
      {"channel_ber_analytic", m.analyticChannelBer},
      {"decoder_bit_errors", m.blocks.errors},
      {"decoder_ber", point.decoderBer},
      {"decoder_ber_lower", point.decoderBerInterval.lower},
      {"decoder_ber_upper", point.decoderBerInterval.upper},
      {"decoder_block_errors_squared_sum", m.blocks.errorSquares},
      {"erroneous_blocks", m.blocks.erroneousBlocks},
      {"block_error_rate", point.blockErrorRate},
      {"block_error_rate_lower", point.blockErrorInterval.lower},
      {"block_error_rate_upper", point.blockErrorInterval.upper},
      {"errors_before_decoding", byIteration.empty() ? 0 : byIteration.front()},
      {"errors_after_iteration",
       byIteration.empty() ? std::vector<std::int64_t>{}
                           : std::vector<std::int64_t>(byIteration.begin() + 1, byIteration.end())},
      {"stop_reason", stopReasonName(m.stop)},
      {"elapsed_s", m.elapsedSeconds},
  };
}

// Walks nested objects recursively, joining keys with dots, and writes each leaf, arrays included
// and dumped whole, as one comment line. For example, the code's nk becomes "# run.code.nk: 2".
void flatten(const Json& value, const std::string& key, std::string& out) {
  if (value.is_object()) {
    for (const auto& [name, inner] : value.items())
      flatten(inner, key.empty() ? name : key + "." + name, out);
    return;
  }
  out += "# " + key + ": " + value.dump() + "\n";
}

// Strings go in raw, without JSON quotes; every other value uses its JSON text.
std::string csvCell(const Json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// Decoder iterations of the run, for the per-iteration columns of a file without points.
std::size_t iterationsOf(const RunRecord& run) {
  // Only an integer setting named itert counts, and a negative value reads as 0. When none is
  // found the result is 0, so the header gets no per-iteration columns.
  for (const Setting& setting : run.parameters) {
    if (setting.name == "itert" && std::holds_alternative<std::int64_t>(setting.value)) {
      return static_cast<std::size_t>(
          std::max<std::int64_t>(0, std::get<std::int64_t>(setting.value)));
    }
  }
  return 0;
}

}  // namespace

std::optional<ResultsFormat> resultsFormatForPath(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // A dot counts only after the last slash, so "out.d/results" has no extension and yields
  // nullopt.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  std::string extension = path.substr(dot + 1);
  // Lowercased so that ".JSON" and ".Csv" are accepted.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "json") return ResultsFormat::json;
  if (extension == "csv") return ResultsFormat::csv;
  return std::nullopt;
}

std::string resultsJson(const RunRecord& run, std::span<const PointRecord> points, bool complete) {
  Json file = {{"format", kFormatName}, {"complete", complete}, {"run", runJson(run)}};
  Json list = Json::array();
  for (const PointRecord& point : points)
    list.push_back(pointJson(point));
  file["points"] = std::move(list);
  // Indented by two spaces, with a final newline.
  return file.dump(2) + "\n";
}

std::string resultsCsv(const RunRecord& run, std::span<const PointRecord> points, bool complete) {
  std::string out = std::string("# format: \"") + kFormatName + "\"\n";
  out += std::string("# complete: ") + (complete ? "true" : "false") + "\n";
  flatten(runJson(run), "run", out);

  const std::size_t iterations =
      points.empty() ? iterationsOf(run) : points.front().measured.errorsByIteration.size() - 1;
  // A default PointRecord supplies the names, so the header and the rows share pointJson's field
  // order.
  const Json columns = pointJson(PointRecord{});
  std::string header;
  for (const auto& [name, value] : columns.items()) {
    if (name == "errors_after_iteration") {
      // Spreads the one list field into numbered columns: 3 iterations give
      // errors_after_iteration_1 to errors_after_iteration_3.
      for (std::size_t k = 1; k <= iterations; ++k)
        header += "errors_after_iteration_" + std::to_string(k) + ",";
    } else {
      header += name + ",";
    }
  }
  // Replaces the trailing comma with the line end.
  header.back() = '\n';
  out += header;
  for (const PointRecord& point : points) {
    std::string row;
    const Json fields = pointJson(point);
    for (const auto& [name, value] : fields.items()) {
      // Arrays spread one cell per item, matching the numbered header columns.
      if (value.is_array()) {
        for (const Json& item : value)
          row += csvCell(item) + ",";
      } else {
        row += csvCell(value) + ",";
      }
    }
    row.back() = '\n';
    out += row;
  }
  return out;
}

ResultsFile::ResultsFile(std::string path, ResultsFormat format, RunRecord run)
    : path_(std::move(path)), format_(format), run_(std::move(run)) {}

std::string ResultsFile::start() {
  return write(false);
}

std::string ResultsFile::addPoint(const PointRecord& point) {
  // The point is kept before the write, so it is still in the next write even if this one fails.
  points_.push_back(point);
  return write(false);
}

std::string ResultsFile::finish() {
  return write(true);
}

std::string ResultsFile::write(bool complete) const {
  // The whole document is serialised again on every call, so each write costs more as points
  // accumulate.
  const std::string text = format_ == ResultsFormat::json ? resultsJson(run_, points_, complete)
                                                          : resultsCsv(run_, points_, complete);
  return replaceFileAtomically(path_, text);
}

}  // namespace tsim
