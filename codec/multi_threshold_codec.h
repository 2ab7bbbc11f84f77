#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "codec/code_description.h"
#include "codec/codec_settings.h"
#include "codec/decoder_statistics.h"
#include "platform/console.h"
#include "platform/text_out.h"

namespace tsim {

// One block's branches as the point simulation holds them: one vector per branch, each of
// blockLength() elements (the table may hold more branches than the code uses).
using BitBranches = std::span<const std::vector<std::uint8_t>>;
using MutableBitBranches = std::span<std::vector<std::uint8_t>>;
using SoftBranches = std::span<const std::vector<std::int32_t>>;

struct BranchCounts {
  int nk = 0;
  int nr = 0;
};

// A self-orthogonal systematic convolutional code in tail-biting block form, its encoder and its
// multithreshold decoder with per-iteration settings. The decoder's statistics belong to the
// caller: decode adds a block's counts to the DecoderStatistics it is given.
class MultiThresholdCodec {
 public:
  // Builds the codec from a code description that was read successfully. A description or
  // settings the codec cannot use (see validateCodecSettings, the three-argument form) leave it
  // invalid, with invalidReason() saying why; an invalid codec encodes, decodes and prints
  // nothing.
  MultiThresholdCodec(const CodeDescription& description, int iterationCount,
                      const CodecSettings& settings = {});
  virtual ~MultiThresholdCodec();
  MultiThresholdCodec(const MultiThresholdCodec&) = delete;
  MultiThresholdCodec& operator=(const MultiThresholdCodec&) = delete;

  // An independent codec with the same code, settings and iteration count, for
  // simulating points on several threads at once.
  std::unique_ptr<MultiThresholdCodec> clone() const;

  bool isValid() const;
  // Why the constructor rejected its inputs (one line, no line break); empty for a valid codec.
  const std::string& invalidReason() const;
  int blockLength() const;
  int iterationCount() const;
  int constructedIterationCount() const;
  // Between 0 and constructedIterationCount().
  void setIterationCount(int count);
  // nk / (nk + nr) x cascadeRate.
  double effectiveRate() const;
  BranchCounts branchCounts() const;
  int codeDistance() const;

  // Live per-iteration settings (constructed length); writes take effect in the next decoding.
  std::vector<int>& weights();
  std::vector<int>& thresholds();
  std::vector<int>& tuningMetricFlags();
  const std::vector<int>& weights() const;
  const std::vector<int>& thresholds() const;
  const std::vector<int>& tuningMetricFlags() const;

  // Read-only settings and code, for decoders that replace decode() on blocks it also covers.
  std::span<const int> taps(int infoBranch, int checkBranch) const;
  const std::vector<int>& syndromeWeightMethods() const;
  const std::vector<int>& cascadeTypes() const;
  const std::vector<int>& checkBranchesUsed() const;
  const std::vector<int>& infoBranchesUsed() const;
  int cascadeLength() const;
  int segmentCount() const;
  float cascadeRate() const;
  // Statistics sized for the constructed iterations, all zero.
  DecoderStatistics makeStatistics() const;

  // State of the last decoded block (blockLength() entries; empty for a branch the code does not
  // use), for checks and diagnostics: the syndrome (0/1), the differences between decisions and
  // received hard decisions (0/1), and per check equation the running minimum of its
  // reliabilities and the value that minimum held before its last lowering.
  std::span<const std::uint8_t> syndrome(int checkBranch) const;
  std::span<const std::uint8_t> differences(int infoBranch) const;
  std::span<const int> minimumMagnitudes(int checkBranch) const;
  std::span<const int> secondMagnitudes(int checkBranch) const;

  // info: nk branches (non-zero byte = 1); check: nr branches receiving 0/1. Every branch must
  // hold at least blockLength() elements; with fewer branches or shorter ones (a caller's error)
  // nothing is written. An invalid codec writes nothing.
  void encode(BitBranches info, MutableBitBranches check) const;
  // sent: nk branches of sent bits (statistics only); infoSoft, checkSoft: received soft values;
  // decoded: nk branches receiving the final decisions. The block's counts are added to
  // `statistics` (elements 0..iterationCount(), and decodedBitCount). Same size rule as encode,
  // and statistics must hold iterationCount() + 1 entries: a call with too few or too short
  // branches, too small statistics, or on an invalid codec, does nothing.
  void decode(BitBranches sent, SoftBranches infoSoft, SoftBranches checkSoft,
              MutableBitBranches decoded, DecoderStatistics& statistics);

 private:
  MultiThresholdCodec() = default;
  struct State;
  std::unique_ptr<State> state_;
};

// Why settings cannot be used, or "" if they can (one line, no line break). Only the first
// iterationCount entries of each list count. iterationCount must not be negative; an iteration
// with inner-code type 1 needs cascadeLength >= 2 (the block is cut into groups of q - 1
// positions plus a parity position), one with type 2 needs 8 <= cascadeLength <= 2047 (extended
// Hamming codes of order 3..10, words of at most 1024 positions); segmentCount >= 1. Without the
// code at hand checkBranchesUsed and infoBranchesUsed are checked against 0..4, the most
// branches a code uses.
std::string validateCodecSettings(const CodecSettings& settings, int iterationCount);
// The same for one code: its description must be usable (nk in 1..10, nr in 0..10, the used
// polynomials' taps in 0..999), checkBranchesUsed entries lie in 0..nr and infoBranchesUsed
// entries in 0..nk (nk, nr clamped to 4), and segmentCount must not exceed the block length
// (a longer schedule would leave segments empty and decode nothing).
std::string validateCodecSettings(const CodecSettings& settings, int iterationCount,
                                  const CodeDescription& description);

// Builds the codec from encoder.txt as read, with the console side of failures: a tap of 1000 or
// more writes its message and waits for a key. Always returns a codec, invalid on any failure;
// `message` receives the text for a file or settings the program rejects (empty only for the tap
// of 1000 or more, whose message has already gone to the console).
std::unique_ptr<MultiThresholdCodec> createCodec(const CodeFileResult& file, int iterationCount,
                                                 const CodecSettings& settings, Console& console,
                                                 std::string& message);
// The same, reading the file at `path` first.
std::unique_ptr<MultiThresholdCodec> createCodec(const std::string& path, int iterationCount,
                                                 const CodecSettings& settings, Console& console,
                                                 std::string& message);

}  // namespace tsim
