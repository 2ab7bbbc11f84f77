// The encoder.txt reader and the codec built from what it accepts: no crash or sanitizer report,
// a refused file says why, and an accepted code has the shape its readers rely on. Small codes
// also encode and decode one block, so the tables built from the taps are exercised.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/code_description.h"
#include "codec/multi_threshold_codec.h"
#include "fuzz/fuzz_check.h"

namespace {

// Above this many taps in all, decoding one block costs too much for a fuzzing run.
constexpr std::size_t kDecodedTapLimit = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const tsim::CodeFileResult read = tsim::parseCodeDescription(text);
  if (read.status == tsim::CodeFileStatus::unusable) FUZZ_CHECK(!read.message.empty());
  if (read.status != tsim::CodeFileStatus::ok) return 0;

  const tsim::CodeDescription& code = read.description;
  tsim::MultiThresholdCodec codec(code, 3);
  if (!codec.isValid()) {
    FUZZ_CHECK(!codec.invalidReason().empty());
    return 0;
  }
  FUZZ_CHECK(tsim::validateCodecSettings({}, 3, code).empty());
  const tsim::BranchCounts branches = codec.branchCounts();
  FUZZ_CHECK(branches.nk >= 1 && branches.nk <= 4);
  FUZZ_CHECK(branches.nr >= 0 && branches.nr <= 4);
  const int length = codec.blockLength();
  FUZZ_CHECK(length >= 1 && length <= 2 * tsim::CodeDescription::kMaxTap + 1);

  std::size_t taps = 0;
  for (int i = 0; i < branches.nk; ++i) {
    for (int v = 0; v < branches.nr; ++v) {
      for (const int tap : codec.taps(i, v)) {
        FUZZ_CHECK(tap >= 0 && tap < length);
        ++taps;
      }
    }
  }
  if (taps > kDecodedTapLimit) return 0;

  std::vector<std::vector<std::uint8_t>> info(branches.nk, std::vector<std::uint8_t>(length));
  std::vector<std::vector<std::uint8_t>> check(branches.nr, std::vector<std::uint8_t>(length));
  for (std::size_t k = 0; k < info.size() * static_cast<std::size_t>(length); ++k) {
    info[k / length][k % length] = data[k % size] & 1;
  }
  codec.encode(info, check);
  std::vector<std::vector<std::int32_t>> infoSoft(branches.nk, std::vector<std::int32_t>(length));
  std::vector<std::vector<std::int32_t>> checkSoft(branches.nr, std::vector<std::int32_t>(length));
  for (int i = 0; i < branches.nk; ++i) {
    for (int t = 0; t < length; ++t)
      infoSoft[i][t] = info[i][t] != 0 ? 1 : -1;
  }
  for (int v = 0; v < branches.nr; ++v) {
    for (int t = 0; t < length; ++t)
      checkSoft[v][t] = check[v][t] != 0 ? 1 : -1;
  }
  std::vector<std::vector<std::uint8_t>> decoded(branches.nk, std::vector<std::uint8_t>(length));
  codec.decode(info, infoSoft, checkSoft, decoded);
  // A block received without an error stays as sent.
  FUZZ_CHECK(decoded == info);
  return 0;
}
