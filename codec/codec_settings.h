#pragma once

#include <string>
#include <vector>

namespace tsim {

// The longest inner-code group: extended Hamming codes of order 3..10 take words of at most 1024
// positions, groups of 8..2047 (a group of q positions uses the largest code with 2^m <= q).
inline constexpr int kMaxCascadeLength = 2047;

// The codec's settings that encoder.txt does not carry. The program always uses the defaults
// below; tests and the research front end may construct a codec with others.
//
// Per-iteration lists hold entry k for iteration k; a shorter list leaves the later iterations at
// their defaults and entries beyond the iteration count are ignored.
struct CodecSettings {
  int cascadeLength = 0;                   // inner-code group length q
  int segmentCount = 1;                    // segments of the decoding schedule
  std::vector<int> thresholds;             // default: 2, 1, then 0
  std::vector<int> weights;                // default: 1
  std::vector<int> syndromeWeightMethods;  // default: 0
  std::vector<int> cascadeTypes;           // default: 0 (no inner code)
  std::vector<int> tuningMetricFlags;      // default: 0
  std::vector<int> checkBranchesUsed;      // default: nr
  std::vector<int> infoBranchesUsed;       // default: nk
};

int defaultThreshold(int iteration);

}  // namespace tsim
