#pragma once

// The codec's private state, shared by the files that implement its operations (construction,
// encoder, decoder, inner codes, report). Not part of the public interface.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codec/code_description.h"
#include "codec/hamming_code.h"
#include "codec/multi_threshold_codec.h"

namespace tsim {

struct MultiThresholdCodec::State {
  bool valid = false;
  std::string invalidReason;

  // Code description. `code` keeps the file's table (for printing and taps()); `taps` holds the
  // polynomials that take part in coding, g(i, v) for i < nk, v < nr.
  CodeDescription code;
  int nk = 0;
  int nr = 0;
  std::array<std::array<std::vector<int>, kUsedBranches>, kUsedBranches> taps{};
  int blockLength = 0;
  int codeDistance = 0;

  int constructedIterations = 0;
  int iterationCount = 0;

  // Per-iteration settings, one entry per constructed iteration.
  std::vector<int> thresholds;
  std::vector<int> weights;
  std::vector<int> syndromeWeightMethods;
  std::vector<int> cascadeTypes;
  std::vector<int> tuningMetricFlags;
  std::vector<int> checkBranchesUsed;
  std::vector<int> infoBranchesUsed;

  // Where the block being decoded adds its counts (set by decode for the call).
  DecoderStatistics* statistics = nullptr;

  // Block state, one array per used branch, each of blockLength elements.
  std::array<std::vector<std::uint8_t>, kUsedBranches> decisions;
  std::array<std::vector<std::uint8_t>, kUsedBranches> differences;
  std::array<std::vector<std::uint8_t>, kUsedBranches> sentBits;
  std::array<std::vector<int>, kUsedBranches> magnitudes;
  std::array<std::vector<int>, kUsedBranches> cascadeBuffers;  // values, then positions
  std::array<std::vector<std::uint8_t>, kUsedBranches> syndrome;
  std::array<std::vector<int>, kUsedBranches> checkMagnitudes;
  std::array<std::vector<int>, kUsedBranches> minimumMagnitudes;
  std::array<std::vector<int>, kUsedBranches> secondMagnitudes;

  // Inner codes.
  int cascadeLength = 0;
  bool usesParityCascade = false;
  bool usesHammingCascade = false;
  float cascadeRate = 1.0f;
  int groupFill = 0;
  HammingCode hamming;

  // Decoding schedule.
  int segmentCount = 1;
  std::vector<int> segmentEnds;

  // Construction (multi_threshold_codec.cpp).
  void build(const CodeDescription& description, int iterations, const CodecSettings& settings);

  // Encoder (encoder.cpp).
  void encode(BitBranches info, MutableBitBranches check) const;

  // Decoder (decoder.cpp).
  void decode(BitBranches sent, SoftBranches infoSoft, SoftBranches checkSoft,
              MutableBitBranches decoded, DecoderStatistics& out);
  void prepareBlock(BitBranches sent, SoftBranches infoSoft, SoftBranches checkSoft);
  void runIteration(int iteration, int offset);
  template <int kMethod>
  void thresholdPass(int iteration, int offset);
  int decisionSum(int branch, int position, int iteration) const;
  int ownTerm(int branch, int position, int iteration) const;
  template <int kMethod>
  int syndromeSum(int branch, int position, int checkBranches) const;
  // Inverts the decision and every syndrome bit it enters, without counting.
  void invertDecision(int branch, int position);
  void flipDecision(int branch, int position, int iteration);
  void countIteration(int iteration);
  void copyDecisions(MutableBitBranches decoded) const;

  // Inner codes (inner_codes.cpp).
  void setUpInnerCodes();
  void cascadePass(int iteration);
  void correctParityGroup(int branch, int iteration);
  void correctHammingGroup(int branch, int iteration);
};

// True when the first `count` branches exist and each holds at least `length` elements: the
// encoder and decoder do nothing with branches a caller sized wrongly.
template <typename Branches>
bool holdsBranches(Branches branches, int count, int length) {
  if (static_cast<int>(branches.size()) < count) return false;
  for (int b = 0; b < count; ++b) {
    if (static_cast<int>(branches[b].size()) < length) return false;
  }
  return true;
}

}  // namespace tsim
