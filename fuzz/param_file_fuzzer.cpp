// The param.txt reader and the run it describes, on arbitrary text beside the shipped code: no
// crash or sanitizer report, a refused file says why, an accepted one gives a run whose every
// count and Eb/N0 value lies in range.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/run_description.h"
#include "fuzz/run_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tsim::fuzz::checkDescribedRun(tsim::describeRun(
      tsim::parseRunParameters(text), tsim::parseCodeDescription(tsim::fuzz::kShippedCode), {}));
  return 0;
}
