#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "codec/code_description.h"
#include "codec/codec_settings.h"
#include "platform/console.h"
#include "platform/text_out.h"

namespace tsim {

// Counters are 64-bit so that long runs never wrap; within the 32-bit range every printed line
// reads as with 32-bit counters.
using Count = std::int64_t;

// One block's branches as the point simulation holds them: one vector per branch, each of
// blockLength() elements (the table may hold more branches than the code uses).
using BitBranches = std::span<const std::vector<std::uint8_t>>;
using MutableBitBranches = std::span<std::vector<std::uint8_t>>;
using SoftBranches = std::span<const std::vector<std::int32_t>>;

// Per-iteration counters of the decoder, summed over the blocks decoded since the last reset.
// Element 0 holds the state before decoding (errorCounts, syndromeCounts) or the total over all
// iterations (the flip counters); element it + 1 holds iteration it.
struct DecoderStatistics {
  std::vector<Count> errorCounts;
  std::vector<Count> flipCounts;
  std::vector<Count> goodFlipCounts;
  std::vector<Count> cascadeFlipCounts;
  std::vector<Count> cascadeGoodFlipCounts;
  std::vector<Count> syndromeCounts;
  Count decodedBitCount = 0;
};

struct BranchCounts {
  int nk = 0;
  int nr = 0;
};

// A self-orthogonal systematic convolutional code in tail-biting block form, its encoder and its
// multithreshold decoder with per-iteration settings and statistics.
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

  // An independent codec with the same code, settings, iteration count and statistics, for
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
  // Live counters, the iterationCount() + 1 entries in use (element 0: before decoding / total).
  std::span<const Count> errorCounts() const;
  std::span<const Count> flipCounts() const;
  std::span<const Count> goodFlipCounts() const;

  // Read-only settings and code, for decoders that replace decode() on blocks it also covers.
  std::span<const int> taps(int infoBranch, int checkBranch) const;
  const std::vector<int>& syndromeWeightMethods() const;
  const std::vector<int>& cascadeTypes() const;
  const std::vector<int>& checkBranchesUsed() const;
  const std::vector<int>& infoBranchesUsed() const;
  int cascadeLength() const;
  int segmentCount() const;
  float cascadeRate() const;
  // The statistics (constructed length + 1 entries); a replacement decoder adds its counts here.
  DecoderStatistics& statistics();
  const DecoderStatistics& statistics() const;

  // State of the last decoded block (blockLength() entries; empty for a branch the code does not
  // use), for checks and diagnostics: the syndrome (0/1), the differences between decisions and
  // received hard decisions (0/1), and per check equation the running minimum of its
  // reliabilities and the value that minimum held before its last lowering.
  std::span<const std::uint8_t> syndrome(int checkBranch) const;
  std::span<const std::uint8_t> differences(int infoBranch) const;
  std::span<const int> minimumMagnitudes(int checkBranch) const;
  std::span<const int> secondMagnitudes(int checkBranch) const;

  void printParameters(TextOut& stream) const;

  // info: nk branches (non-zero byte = 1); check: nr branches receiving 0/1. Every branch must
  // hold at least blockLength() elements; with fewer branches or shorter ones (a caller's error)
  // nothing is written. An invalid codec writes nothing.
  void encode(BitBranches info, MutableBitBranches check) const;
  // sent: nk branches of sent bits (statistics only); infoSoft, checkSoft: received soft values;
  // decoded: nk branches receiving the final decisions. Same size rule as encode: a call with
  // too few or too short branches, or on an invalid codec, does nothing.
  void decode(BitBranches sent, SoftBranches infoSoft, SoftBranches checkSoft,
              MutableBitBranches decoded);
  // Zeroes elements 0..iterationCount() of every counter and error rate, and decodedBitCount.
  void resetStatistics();
  // errorCounts[k] / decodedBitCount for k = 0..iterationCount(), divided in extended precision
  // and kept in single precision; all 0 while no bit has been decoded.
  std::span<const float> computeErrorRates();
  void printResults(TextOut& stream);
  void printIterationSettings(TextOut& stream) const;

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
