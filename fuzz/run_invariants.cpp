#include "fuzz/run_invariants.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "channel/reliable_range.h"
#include "driver/point_simulation.h"
#include "driver/sweep_points.h"
#include "fuzz/fuzz_check.h"

namespace tsim::fuzz {
namespace {

// Es/N0 of an Eb/N0 value lies where the channel's decision rules give correct figures.
bool reliable(const RunParameters& p, const MultiThresholdCodec& codec, float ebN0) {
  const DecibelRange range = reliableEsN0Range(p.modulationType == 1, p.bps, p.MQ > 2);
  const double esN0 = esN0ForEbN0(ebN0, p.bps, static_cast<float>(codec.effectiveRate()));
  return esN0 >= range.low && esN0 <= range.high;
}

}  // namespace

const char* const kShippedParams =
    "EbN0_low=3\nEbN0_high=6\nEbN0_step=0.25\nvolume=500000\nminBlockErr=20\nitert=10\n";
const char* const kShippedCode =
    "nk=1\n  nr=1\n  i=0  v=0  8  0  109  193  288  373  452  544  640\n";

bool isOneLine(const std::string& text) {
  return !text.empty() && text.find('\n') == std::string::npos;
}

void checkDescribedRun(const LoadedRun& loaded) {
  for (const std::string& line : loaded.diagnostics)
    FUZZ_CHECK(isOneLine(line));
  if (loaded.problem != LoadProblem::none) {
    FUZZ_CHECK(!loaded.run.has_value());
    FUZZ_CHECK(isOneLine(loaded.message));
    return;
  }
  FUZZ_CHECK(loaded.run.has_value());
  const RunDescription& run = *loaded.run;
  const RunParameters& p = run.parameters;
  FUZZ_CHECK(p.volume >= 1 && p.volume <= kMaxVolume);
  FUZZ_CHECK(erroneousBlockLimit(p) >= 1);
  FUZZ_CHECK(p.itert >= kMinIterations && p.itert <= kMaxIterations);

  SweepSummary sweep;
  if (p.runMode == 0) {
    constexpr std::int64_t kAny = std::numeric_limits<std::int64_t>::max() - 1;
    sweep = summariseSweep(p.EbN0_low, p.EbN0_high, p.EbN0_step, kAny);
    // All points' bits below 2^63; a point passes its volume by less than one call of the
    // block loop, far less than 2^24 bits (a chunk of a split point is about 2^20).
    constexpr std::int64_t kOvershoot = std::int64_t{1} << 24;
    FUZZ_CHECK(sweep.count <= std::numeric_limits<std::int64_t>::max() / (p.volume + kOvershoot));
    if (sweep.count > 0) FUZZ_CHECK(std::isfinite(sweep.first) && std::isfinite(sweep.last));
  }

  if (run.code.status != CodeFileStatus::ok) return;
  FUZZ_CHECK(run.codec != nullptr && run.codec->isValid());
  const MultiThresholdCodec& codec = *run.codec;
  const BranchCounts branches = codec.branchCounts();
  FUZZ_CHECK(branches.nk >= 1 && branches.nk <= 4);
  FUZZ_CHECK(branches.nr >= 0 && branches.nr <= 4);
  FUZZ_CHECK(codec.blockLength() >= 1);
  // Inner codes add their check positions to the block; the code alone spans 2 x its last tap + 1.
  if (run.overrides.codec.cascadeLength == 0) {
    FUZZ_CHECK(codec.blockLength() <= 2 * CodeDescription::kMaxTap + 1);
  }
  if (p.runMode != 0) {
    FUZZ_CHECK(reliable(p, codec, p.SNR));
  } else if (sweep.count > 0) {
    FUZZ_CHECK(reliable(p, codec, sweep.first) && reliable(p, codec, sweep.last));
  }
}

}  // namespace tsim::fuzz
