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
  // Builds the codec from a code description that was read successfully. Inner-code settings the
  // codec cannot use make it invalid; see validateCodecSettings.
  MultiThresholdCodec(const CodeDescription& description, int iterationCount,
                      const CodecSettings& settings = {});
  virtual ~MultiThresholdCodec();
  MultiThresholdCodec(const MultiThresholdCodec&) = delete;
  MultiThresholdCodec& operator=(const MultiThresholdCodec&) = delete;

  bool isValid() const;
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
  // Live counters, iterationCount + 1 entries used (element 0: before decoding / total).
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

  void printParameters(TextOut& stream) const;

  // info: nk branches (non-zero byte = 1); check: nr branches receiving 0/1.
  void encode(BitBranches info, MutableBitBranches check) const;
  // sent: nk branches of sent bits (statistics only); infoSoft, checkSoft: received soft values;
  // decoded: nk branches receiving the final decisions.
  void decode(BitBranches sent, SoftBranches infoSoft, SoftBranches checkSoft,
              MutableBitBranches decoded);
  void resetStatistics();
  std::span<const float> computeErrorRates();
  void printResults(TextOut& stream);
  void printIterationSettings(TextOut& stream) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Why settings cannot be used with a code of block length L (before lengthening), or "" if they
// can: type 1 needs cascadeLength >= 2, type 2 needs 8 <= cascadeLength <= 2047, segmentCount >= 1.
std::string validateCodecSettings(const CodecSettings& settings, int iterationCount);

// Reads encoder.txt and builds the codec, with the console side of failures: a tap of 1000 or
// more writes its message and waits for a key. Returns a codec that may be invalid; `message`
// receives the text for a file the program rejects (empty when the failure is a silent one).
std::unique_ptr<MultiThresholdCodec> createCodec(const std::string& path, int iterationCount,
                                                 const CodecSettings& settings, Console& console,
                                                 std::string& message);

}  // namespace tsim
