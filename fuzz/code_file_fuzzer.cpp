// The encoder.txt reader and the codec built from what it accepts, beside the shipped
// param.txt: no crash or sanitizer report, a refused file says why, an accepted code has the
// shape the simulation relies on. Small codes also encode and decode one block, so the tables
// built from the taps are exercised.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/code_description.h"
#include "codec/multi_threshold_codec.h"
#include "driver/run_description.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/run_invariants.h"

namespace {

// Above this many taps in all, decoding one block costs too much for a fuzzing run.
constexpr std::size_t kDecodedTapLimit = 256;

// Encodes a block of bits taken from the input and decodes it as received without an error.
void roundTrip(tsim::MultiThresholdCodec& codec, const std::uint8_t* data, std::size_t size) {
  const tsim::BranchCounts branches = codec.branchCounts();
  const int length = codec.blockLength();
  std::size_t taps = 0;
  for (int i = 0; i < branches.nk; ++i) {
    for (int v = 0; v < branches.nr; ++v) {
      for (const int tap : codec.taps(i, v)) {
        FUZZ_CHECK(tap >= 0 && tap < length);
        ++taps;
      }
    }
  }
  if (taps > kDecodedTapLimit) return;
  std::vector<std::vector<std::uint8_t>> info(branches.nk, std::vector<std::uint8_t>(length));
  std::vector<std::vector<std::uint8_t>> check(branches.nr, std::vector<std::uint8_t>(length));
  for (std::size_t k = 0; k < info.size() * static_cast<std::size_t>(length); ++k) {
    info[k / length][k % length] = data[k % size] & 1;
  }
  codec.encode(info, check);
  const auto received = [](const std::vector<std::vector<std::uint8_t>>& bits) {
    std::vector<std::vector<std::int32_t>> soft(bits.size());
    for (std::size_t b = 0; b < bits.size(); ++b) {
      for (const std::uint8_t bit : bits[b])
        soft[b].push_back(bit != 0 ? 1 : -1);
    }
    return soft;
  };
  std::vector<std::vector<std::uint8_t>> decoded(branches.nk, std::vector<std::uint8_t>(length));
  tsim::DecoderStatistics statistics = codec.makeStatistics();
  codec.decode(info, received(info), received(check), decoded, statistics);
  FUZZ_CHECK(decoded == info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tsim::CodeFileResult code = tsim::parseCodeDescription(text);
  const bool explained = code.status == tsim::CodeFileStatus::ok ||
                         code.status == tsim::CodeFileStatus::tapTooLarge ||
                         tsim::fuzz::isOneLine(code.message);
  FUZZ_CHECK(explained);
  tsim::LoadedRun loaded =
      tsim::describeRun(tsim::parseRunParameters(tsim::fuzz::kShippedParams), std::move(code), {});
  tsim::fuzz::checkDescribedRun(loaded);
  if (loaded.run && loaded.run->codec) roundTrip(*loaded.run->codec, data, size);
  return 0;
}
