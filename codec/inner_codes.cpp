#include "codec/inner_codes.h"

#include <cstdlib>
#include <span>

#include "codec/codec_state.h"
#include "codec/hamming_code.h"

namespace tsim {

InnerCodeLayout innerCodeLayout(int blockLength, int cascadeLength, bool usesParity,
                                bool usesHamming) {
  InnerCodeLayout layout;
  layout.blockLength = blockLength;
  const int q = cascadeLength;
  if (usesHamming) {
    // Always adds: a block that is already a whole number of groups still grows by one group.
    layout.blockLength = q * ((layout.blockLength + q) / q);
  }
  if (usesParity) {
    int groups = layout.blockLength / (q - 1);
    if (layout.blockLength % (q - 1) != 0) ++groups;
    layout.blockLength = q * groups;
    layout.cascadeRate = static_cast<float>(q - 1) / static_cast<float>(q);
  }
  if (usesHamming) {
    layout.hammingOrder = HammingCode::orderForLength(q);
    const int n = 1 << layout.hammingOrder;
    const int k = n - layout.hammingOrder - 1;
    layout.cascadeRate = static_cast<float>(k) / static_cast<float>(n);
  }
  return layout;
}

void MultiThresholdCodec::State::setUpInnerCodes() {
  usesParityCascade = false;
  usesHammingCascade = false;
  for (const int type : cascadeTypes) {
    if (type == 1) usesParityCascade = true;
    if (type == 2) usesHammingCascade = true;
  }
  const InnerCodeLayout layout =
      innerCodeLayout(blockLength, cascadeLength, usesParityCascade, usesHammingCascade);
  blockLength = layout.blockLength;
  cascadeRate = layout.cascadeRate;
  if (usesHammingCascade) hamming.configure(layout.hammingOrder);
}

void MultiThresholdCodec::State::cascadePass(int iteration) {
  groupFill = 0;
  const int type = cascadeTypes[iteration];
  if (type != 1 && type != 2) return;
  const int q = cascadeLength;
  const int branches = infoBranchesUsed[iteration];
  for (int t = 0; t < blockLength; ++t) {
    ++groupFill;
    // Each branch's group is decoded as soon as its last position is stored, so the sums of the
    // next branch at the same position already see those corrections.
    for (int b = 0; b < branches; ++b) {
      int* buffer = cascadeBuffers[b].data();
      const int sum = decisionSum(b, t, iteration);
      if (type == 1) {
        buffer[groupFill - 1] = sum;
      } else {
        buffer[groupFill - 1] = decisions[b][t] != 0 ? std::abs(sum) : -std::abs(sum);
      }
      buffer[q + groupFill - 1] = t;
      if (groupFill == q) {
        if (type == 1) {
          correctParityGroup(b, iteration);
        } else {
          correctHammingGroup(b, iteration);
        }
      }
    }
    if (groupFill == q) groupFill = 0;
  }
}

void MultiThresholdCodec::State::correctParityGroup(int branch, int iteration) {
  const int q = cascadeLength;
  const int* values = cascadeBuffers[branch].data();
  const int* positions = values + q;
  const std::uint8_t* decided = decisions[branch].data();
  int parity = 0;
  for (int g = 0; g < q; ++g)
    parity ^= decided[positions[g]];
  if (parity == 0) return;

  // The largest sum marks the decision the threshold element most favours inverting, the least
  // trusted one of the group; a tie leaves the group alone.
  int best = 0;
  int largest = values[0];
  bool unique = true;
  for (int g = 1; g < q; ++g) {
    if (values[g] > largest) {
      largest = values[g];
      best = g;
      unique = true;
    } else if (values[g] == largest) {
      unique = false;
    }
  }
  if (!unique) return;

  const int t = positions[best];
  invertDecision(branch, t);
  Count* flips = statistics->cascadeFlipCounts.data();
  Count* goodFlips = statistics->cascadeGoodFlipCounts.data();
  if (decisions[branch][t] == sentBits[branch][t]) {
    ++goodFlips[iteration + 1];
    ++goodFlips[0];
  }
  ++flips[iteration + 1];
  ++flips[0];
}

void MultiThresholdCodec::State::correctHammingGroup(int branch, int iteration) {
  const int q = cascadeLength;
  const int n = hamming.length();
  const int* buffer = cascadeBuffers[branch].data();
  // Only the first n entries of a group form the Hamming word; when q is not a power of two the
  // rest of the group is collected but never corrected.
  const std::span<const int> list = hamming.softDecode(std::span<const int>(buffer, n));
  for (const int e : list)
    flipDecision(branch, buffer[q + e], iteration);
}

}  // namespace tsim
