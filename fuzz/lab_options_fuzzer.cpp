// The research front end's option parser on arbitrary command lines (the input split at line
// breaks into arguments): no crash, a refused command line gives a message, and an accepted one
// gives settings inside the ranges its help text documents, and a run on the shipped files with
// those settings is either refused with a message or in range.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/lab_options.h"
#include "driver/run_description.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/run_invariants.h"

namespace {

bool allWithin(const std::vector<int>& list, int low, int high) {
  for (const int value : list) {
    if (value < low || value > high) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t k = 0; k < size; ++k) {
    if (data[k] == '\n') {
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[k]);
    }
  }
  if (size == 0) arguments.clear();

  const tsim::LabParse parse = tsim::parseLabOptions(arguments);
  if (!parse.error.empty()) {
    FUZZ_CHECK(tsim::fuzz::isOneLine(parse.error));
    return 0;
  }
  const tsim::LabOptions& options = parse.options;
  const tsim::RunOverrides& o = options.overrides;
  FUZZ_CHECK(options.jobs >= 1 && options.jobs <= 64);
  if (o.bps) FUZZ_CHECK(*o.bps >= 1 && *o.bps <= 8);
  if (o.runMode) FUZZ_CHECK(*o.runMode >= 0 && *o.runMode <= 3);
  if (o.begIter) FUZZ_CHECK(*o.begIter >= 0 && *o.begIter <= 10);
  if (o.endIter) FUZZ_CHECK(*o.endIter >= 0 && *o.endIter <= 10);
  if (o.printblocks) FUZZ_CHECK(*o.printblocks >= 1);
  FUZZ_CHECK(o.codec.cascadeLength >= 0 && o.codec.cascadeLength <= 2047);
  FUZZ_CHECK(allWithin(o.codec.cascadeTypes, 0, 2));
  FUZZ_CHECK(allWithin(o.codec.syndromeWeightMethods, 0, 3));
  FUZZ_CHECK(allWithin(o.codec.weights, -1000000, 1000000));
  FUZZ_CHECK(allWithin(o.codec.thresholds, -1000000, 1000000));
  FUZZ_CHECK(allWithin(o.codec.tuningMetricFlags, 0, 1));
  FUZZ_CHECK(allWithin(o.codec.checkBranchesUsed, 0, 4));
  FUZZ_CHECK(allWithin(o.codec.infoBranchesUsed, 0, 4));
  tsim::fuzz::checkDescribedRun(
      tsim::describeRun(tsim::parseRunParameters(tsim::fuzz::kShippedParams),
                        tsim::parseCodeDescription(tsim::fuzz::kShippedCode), o));
  return 0;
}
