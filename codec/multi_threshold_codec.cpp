/*
 * Checks code descriptions and codec settings, builds the codec's shared State from them and
 * forwards encoding and decoding to that State. The constructor validates first and runs
 * State::build only when no problem is found, so a rejected codec keeps a fresh State with its
 * reason stored and valid unset. build copies the used taps, derives the code distance, the block
 * length L and the segment ends, fills each per-iteration list to the constructed length with
 * defaults and sizes the per-branch work buffers to L. The accessors read or expose State fields
 * directly, and createCodec turns a file reading result into a codec plus a message for the
 * caller.
 */
#include "codec/multi_threshold_codec.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "codec/code_description.h"
#include "codec/codec_settings.h"
#include "codec/codec_state.h"
#include "platform/console.h"
#include "platform/text_out.h"

namespace tsim {
namespace {

// Entry k of a per-iteration list, or the default when the list is shorter.
int entryOr(const std::vector<int>& list, int k, int fallback) {
  // A list shorter than k + 1 gives the fallback, e.g. list {5, 7} with k = 2 returns fallback.
  return k < static_cast<int>(list.size()) ? list[k] : fallback;
}

// L = 2 x maxTap + 1 over the polynomials that take part in coding (i < 4, v < 4), so that
// any two positions of a check equation lie less than L apart and tail-biting keeps the
// equations of neighbouring bits apart.
int blockLengthOf(const CodeDescription& code) {
  int maxTap = 0;
  for (int i = 0; i < kUsedBranches; ++i) {
    for (int v = 0; v < kUsedBranches; ++v) {
      for (const int tap : code.generators[i][v])
        maxTap = std::max(maxTap, tap);
    }
  }
  // The scan covers all kUsedBranches x kUsedBranches generators, whatever nk and nr are; for
  // example a largest tap of 40 gives L = 81, and no taps at all give L = 1.
  return 2 * maxTap + 1;
}

// Returns the text of the first problem found, or an empty string; nk is checked before nr, and
// only the polynomials with i < min(nk, 4) and v < min(nr, 4) are inspected, so taps of other
// polynomials are never range-checked here.
std::string describeCodeProblem(const CodeDescription& code) {
  if (code.nk < 1 || code.nk > CodeDescription::kMaxBranches) {
    return formatText("the code has nk=%d information branches; it needs 1..%d", code.nk,
                      CodeDescription::kMaxBranches);
  }
  if (code.nr < 0 || code.nr > CodeDescription::kMaxBranches) {
    return formatText("the code has nr=%d check branches; it needs 0..%d", code.nr,
                      CodeDescription::kMaxBranches);
  }
  for (int i = 0; i < std::min(code.nk, kUsedBranches); ++i) {
    for (int v = 0; v < std::min(code.nr, kUsedBranches); ++v) {
      const std::vector<int>& taps = code.generators[i][v];
      if (static_cast<int>(taps.size()) > CodeDescription::kMaxTapCount) {
        return formatText("polynomial i=%d v=%d has %zu taps; it may have at most %d", i, v,
                          taps.size(), CodeDescription::kMaxTapCount);
      }
      for (const int tap : taps) {
        if (tap < 0 || tap > CodeDescription::kMaxTap) {
          return formatText("polynomial i=%d v=%d has the tap %d; taps lie in 0..%d", i, v, tap,
                            CodeDescription::kMaxTap);
        }
      }
    }
  }
  return {};
}

// Checks shared by both forms of validateCodecSettings; `code` may be null.
std::string describeSettingsProblem(const CodecSettings& settings, int iterationCount,
                                    const CodeDescription* code) {
  if (code != nullptr) {
    std::string problem = describeCodeProblem(*code);
    if (!problem.empty()) return problem;
  }
  // Order of checks: the code itself, then the iteration count, the segment count, the block
  // length bound and finally each iteration's entries, stopping at the first failure.
  if (iterationCount < 0) {
    return formatText("the number of decoding iterations %d is negative", iterationCount);
  }
  if (settings.segmentCount < 1) {
    return formatText("segmentCount=%d: the decoding schedule needs at least one segment",
                      settings.segmentCount);
  }
  // Without a code the branch-count bounds fall back to 4, the most branches a code uses.
  const int maxInfo = code != nullptr ? std::min(code->nk, kUsedBranches) : kUsedBranches;
  const int maxCheck = code != nullptr ? std::min(code->nr, kUsedBranches) : kUsedBranches;
  if (code != nullptr) {
    const int length = blockLengthOf(*code);
    // For example L = 81 accepts segmentCount up to 81, while 82 would leave a segment with no
    // positions.
    if (settings.segmentCount > length) {
      return formatText("segmentCount=%d exceeds the block length %d; segments would be empty",
                        settings.segmentCount, length);
    }
  }
  const int q = settings.cascadeLength;
  // Only the first iterationCount entries are checked; a missing branch-count entry is taken as 0
  // here, which always passes, while build later fills it with nr or nk, which are also in range.
  for (int k = 0; k < iterationCount; ++k) {
    const int type = entryOr(settings.cascadeTypes, k, 0);
    if (type == 1 && q < 2) {
      return formatText(
          "iteration %d uses the single-parity inner code, which needs cascadeLength >= 2 "
          "(cascadeLength=%d)",
          k + 1, q);
    }
    if (type == 2 && (q < 8 || q > kMaxCascadeLength)) {
      return formatText(
          "iteration %d uses the extended Hamming inner code, which needs cascadeLength in "
          "8..2047 (cascadeLength=%d)",
          k + 1, q);
    }
    const int checkUsed = entryOr(settings.checkBranchesUsed, k, 0);
    if (checkUsed < 0 || checkUsed > maxCheck) {
      return formatText("iteration %d uses %d check branches; it may use 0..%d", k + 1, checkUsed,
                        maxCheck);
    }
    const int infoUsed = entryOr(settings.infoBranchesUsed, k, 0);
    if (infoUsed < 0 || infoUsed > maxInfo) {
      return formatText("iteration %d decides %d information branches; it may decide 0..%d", k + 1,
                        infoUsed, maxInfo);
    }
  }
  return {};
}

template <typename T>
std::span<const T> branchView(const std::array<std::vector<T>, kUsedBranches>& arrays, int branch) {
  // An index outside 0..kUsedBranches - 1 yields an empty span instead of indexing past the array.
  if (branch < 0 || branch >= kUsedBranches) return {};
  return arrays[branch];
}

}  // namespace

std::string validateCodecSettings(const CodecSettings& settings, int iterationCount) {
  return describeSettingsProblem(settings, iterationCount, nullptr);
}

std::string validateCodecSettings(const CodecSettings& settings, int iterationCount,
                                  const CodeDescription& description) {
  return describeSettingsProblem(settings, iterationCount, &description);
}

void MultiThresholdCodec::State::build(const CodeDescription& description, int iterations,
                                       const CodecSettings& settings) {
  // Assumes the description passed describeCodeProblem; nk and nr are clamped to 4, so branches
  // beyond the fourth take no part in coding.
  code = description;
  nk = std::min(code.nk, kUsedBranches);
  nr = std::min(code.nr, kUsedBranches);
  for (int i = 0; i < nk; ++i) {
    for (int v = 0; v < nr; ++v)
      taps[i][v] = code.generators[i][v];
  }

  // Every information bit is covered by the taps of all its polynomials; the weakest branch
  // decides the distance.
  int fewest = 10000;
  for (int i = 0; i < nk; ++i) {
    int count = 0;
    for (int v = 0; v < nr; ++v)
      count += static_cast<int>(taps[i][v].size());
    fewest = std::min(fewest, count);
  }
  codeDistance = 1 + fewest;
  blockLength = blockLengthOf(code);

  segmentCount = settings.segmentCount;
  cascadeLength = settings.cascadeLength;

  // The lists below are sized by the constructed count, which also caps setIterationCount, so a
  // later count never indexes past them.
  constructedIterations = iterations;
  iterationCount = iterations;
  const auto size = static_cast<std::size_t>(iterations);
  thresholds.resize(size);
  weights.resize(size);
  syndromeWeightMethods.resize(size);
  cascadeTypes.resize(size);
  tuningMetricFlags.resize(size);
  checkBranchesUsed.resize(size);
  infoBranchesUsed.resize(size);
  for (int k = 0; k < iterations; ++k) {
    // Missing entries default to defaultThreshold(k), weight 1, method, type and flag 0, and all
    // nr check and nk information branches.
    thresholds[k] = entryOr(settings.thresholds, k, defaultThreshold(k));
    weights[k] = entryOr(settings.weights, k, 1);
    syndromeWeightMethods[k] = entryOr(settings.syndromeWeightMethods, k, 0);
    cascadeTypes[k] = entryOr(settings.cascadeTypes, k, 0);
    tuningMetricFlags[k] = entryOr(settings.tuningMetricFlags, k, 0);
    checkBranchesUsed[k] = entryOr(settings.checkBranchesUsed, k, nr);
    infoBranchesUsed[k] = entryOr(settings.infoBranchesUsed, k, nk);
  }
  setUpInnerCodes();

  // Segment j ends at (j + 1) x L / segmentCount; 64-bit so that no product overflows.
  segmentEnds.resize(static_cast<std::size_t>(segmentCount));
  for (int j = 0; j < segmentCount; ++j) {
    // For example L = 81 and segmentCount = 4 give ends 20, 40, 60, 81; the last end is always L,
    // and validation guarantees segmentCount <= L so no segment is empty.
    segmentEnds[j] =
        static_cast<int>((static_cast<std::int64_t>(j) + 1) * blockLength / segmentCount);
  }

  const auto length = static_cast<std::size_t>(blockLength);
  for (int i = 0; i < nk; ++i) {
    decisions[i].assign(length, 0);
    differences[i].assign(length, 0);
    sentBits[i].assign(length, 0);
    magnitudes[i].assign(length, 0);
    // Each cascade buffer holds 2 x cascadeLength entries; a negative length is treated as 0.
    cascadeBuffers[i].assign(2 * static_cast<std::size_t>(std::max(cascadeLength, 0)), 0);
  }
  for (int v = 0; v < nr; ++v) {
    syndrome[v].assign(length, 0);
    checkMagnitudes[v].assign(length, 0);
    minimumMagnitudes[v].assign(length, 0);
    secondMagnitudes[v].assign(length, 0);
  }
  // Set only after every buffer is sized, so isValid() is true exactly when build completed.
  valid = true;
}

MultiThresholdCodec::MultiThresholdCodec(const CodeDescription& description, int iterationCount,
                                         const CodecSettings& settings)
    : state_(std::make_unique<State>()) {
  state_->invalidReason = validateCodecSettings(settings, iterationCount, description);
  // A non-empty reason skips build, leaving the codec invalid.
  if (!state_->invalidReason.empty()) return;
  state_->build(description, iterationCount, settings);
}

MultiThresholdCodec::~MultiThresholdCodec() = default;

std::unique_ptr<MultiThresholdCodec> MultiThresholdCodec::clone() const {
  // The private default constructor is used and then the whole State is copied, so the copy owns
  // its own buffers and per-iteration lists.
  std::unique_ptr<MultiThresholdCodec> copy(new MultiThresholdCodec());
  copy->state_ = std::make_unique<State>(*state_);
  return copy;
}

bool MultiThresholdCodec::isValid() const {
  return state_->valid;
}
const std::string& MultiThresholdCodec::invalidReason() const {
  return state_->invalidReason;
}
int MultiThresholdCodec::blockLength() const {
  return state_->blockLength;
}
int MultiThresholdCodec::iterationCount() const {
  return state_->iterationCount;
}
int MultiThresholdCodec::constructedIterationCount() const {
  return state_->constructedIterations;
}

void MultiThresholdCodec::setIterationCount(int count) {
  // For example with 10 constructed iterations, 15 becomes 10 and -1 becomes 0.
  state_->iterationCount = std::clamp(count, 0, state_->constructedIterations);
}

double MultiThresholdCodec::effectiveRate() const {
  const State& s = *state_;
  // Guards the division for a codec that has no branches; e.g. nk = 3, nr = 1 and cascadeRate 1
  // give 0.75.
  if (s.nk + s.nr == 0) return 0.0;
  return static_cast<double>(s.nk) / (s.nk + s.nr) * static_cast<double>(s.cascadeRate);
}

BranchCounts MultiThresholdCodec::branchCounts() const {
  return {state_->nk, state_->nr};
}
int MultiThresholdCodec::codeDistance() const {
  return state_->codeDistance;
}

std::vector<int>& MultiThresholdCodec::weights() {
  return state_->weights;
}
std::vector<int>& MultiThresholdCodec::thresholds() {
  return state_->thresholds;
}
std::vector<int>& MultiThresholdCodec::tuningMetricFlags() {
  return state_->tuningMetricFlags;
}
const std::vector<int>& MultiThresholdCodec::weights() const {
  return state_->weights;
}
const std::vector<int>& MultiThresholdCodec::thresholds() const {
  return state_->thresholds;
}
const std::vector<int>& MultiThresholdCodec::tuningMetricFlags() const {
  return state_->tuningMetricFlags;
}

std::span<const int> MultiThresholdCodec::taps(int infoBranch, int checkBranch) const {
  // Bounds are the description's limits, not the used-branch count, and the taps come straight
  // from the stored description.
  if (infoBranch < 0 || infoBranch >= CodeDescription::kMaxBranches || checkBranch < 0 ||
      checkBranch >= CodeDescription::kMaxBranches) {
    return {};
  }
  return state_->code.generators[infoBranch][checkBranch];
}

const std::vector<int>& MultiThresholdCodec::syndromeWeightMethods() const {
  return state_->syndromeWeightMethods;
}
const std::vector<int>& MultiThresholdCodec::cascadeTypes() const {
  return state_->cascadeTypes;
}
const std::vector<int>& MultiThresholdCodec::checkBranchesUsed() const {
  return state_->checkBranchesUsed;
}
const std::vector<int>& MultiThresholdCodec::infoBranchesUsed() const {
  return state_->infoBranchesUsed;
}
int MultiThresholdCodec::cascadeLength() const {
  return state_->cascadeLength;
}
int MultiThresholdCodec::segmentCount() const {
  return state_->segmentCount;
}
float MultiThresholdCodec::cascadeRate() const {
  return state_->cascadeRate;
}
DecoderStatistics MultiThresholdCodec::makeStatistics() const {
  // Sized by the constructed count, so it stays large enough after setIterationCount.
  return DecoderStatistics(state_->constructedIterations);
}

std::span<const std::uint8_t> MultiThresholdCodec::syndrome(int checkBranch) const {
  return branchView(state_->syndrome, checkBranch);
}
std::span<const std::uint8_t> MultiThresholdCodec::differences(int infoBranch) const {
  return branchView(state_->differences, infoBranch);
}
std::span<const int> MultiThresholdCodec::minimumMagnitudes(int checkBranch) const {
  return branchView(state_->minimumMagnitudes, checkBranch);
}
std::span<const int> MultiThresholdCodec::secondMagnitudes(int checkBranch) const {
  return branchView(state_->secondMagnitudes, checkBranch);
}

void MultiThresholdCodec::encode(BitBranches info, MutableBitBranches check) const {
  state_->encode(info, check);
}

void MultiThresholdCodec::decode(BitBranches sent, SoftBranches infoSoft, SoftBranches checkSoft,
                                 MutableBitBranches decoded, DecoderStatistics& statistics) {
  state_->decode(sent, infoSoft, checkSoft, decoded, statistics);
}

std::unique_ptr<MultiThresholdCodec> createCodec(const std::string& path, int iterationCount,
                                                 const CodecSettings& settings, Console& console,
                                                 std::string& message) {
  return createCodec(readCodeDescriptionFile(path), iterationCount, settings, console, message);
}

std::unique_ptr<MultiThresholdCodec> createCodec(const CodeFileResult& file, int iterationCount,
                                                 const CodecSettings& settings, Console& console,
                                                 std::string& message) {
  // Cleared first, so the message stays empty unless a branch below sets it.
  message.clear();
  switch (file.status) {
    case CodeFileStatus::ok:
      break;
    case CodeFileStatus::tapTooLarge:
      // The tap failure reports on the console and waits for a key, leaving `message` empty.
      console.printf(
          "One check position is more or equal 1000 in encoder.txt \nCorect it and try again "
          "please\n");
      console.printf("Press any key");
      console.flush();
      console.readKey();
      // An empty description makes an invalid codec.
      return std::make_unique<MultiThresholdCodec>(CodeDescription{}, 0);
    case CodeFileStatus::cannotOpen:
    case CodeFileStatus::malformed:
    case CodeFileStatus::unusable:
      // Other read failures pass the reader's text on and return an invalid codec.
      message = file.message;
      return std::make_unique<MultiThresholdCodec>(CodeDescription{}, 0);
  }
  auto codec = std::make_unique<MultiThresholdCodec>(file.description, iterationCount, settings);
  // Empty exactly when the constructor accepted the description and settings.
  message = codec->invalidReason();
  return codec;
}

}  // namespace tsim
