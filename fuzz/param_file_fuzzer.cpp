// The param.txt reader on arbitrary text: it never crashes, and settings it passes as runnable
// lie inside their documented ranges.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/run_parameters.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const tsim::ParamFileResult read = tsim::parseRunParameters(text);
  if (read.status != tsim::ParamFileStatus::ok) return 0;
  tsim::RunParameters p = read.parameters;
  FUZZ_CHECK(p.itert >= 3 && p.itert <= 10);
  tsim::applyFixedSettings(p);
  const std::string problem = tsim::validateRunParameters(p);
  if (!problem.empty()) return 0;
  FUZZ_CHECK(p.volume >= 1);
  FUZZ_CHECK(p.minBlockErr >= 1);
  FUZZ_CHECK(std::isfinite(p.EbN0_low) && std::isfinite(p.EbN0_high) && std::isfinite(p.EbN0_step));
  FUZZ_CHECK(p.EbN0_low > p.EbN0_high || p.EbN0_step > 0.0f);
  return 0;
}
