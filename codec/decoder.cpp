#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec/codec_state.h"
#include "codec/encoding_rule.h"

namespace tsim {

void MultiThresholdCodec::State::decode(BitBranches sent, SoftBranches infoSoft,
                                        SoftBranches checkSoft, MutableBitBranches decoded,
                                        DecoderStatistics& out) {
  if (!valid || !holdsBranches(sent, nk, blockLength) ||
      !holdsBranches(infoSoft, nk, blockLength) || !holdsBranches(checkSoft, nr, blockLength) ||
      !holdsBranches(decoded, nk, blockLength) || !out.holds(iterationCount)) {
    return;
  }
  statistics = &out;
  prepareBlock(sent, infoSoft, checkSoft);
  // The schedule's offset only matters modulo L; keeping it in 1..L is the same as letting it
  // run down (and turning 0 into L) but never leaves the range, whatever segmentCount is.
  int offset = blockLength;
  for (int it = 0; it < iterationCount; ++it) {
    runIteration(it, offset);
    offset -= segmentEnds[0];
    if (offset <= 0) offset += blockLength;
  }
  copyDecisions(decoded);
  statistics = nullptr;
}

void MultiThresholdCodec::State::prepareBlock(BitBranches sent, SoftBranches infoSoft,
                                              SoftBranches checkSoft) {
  const int length = blockLength;
  Count channelErrors = 0;
  for (int i = 0; i < nk; ++i) {
    const std::int32_t* soft = infoSoft[i].data();
    const std::uint8_t* sentIn = sent[i].data();
    std::uint8_t* decided = decisions[i].data();
    std::uint8_t* sentCopy = sentBits[i].data();
    int* magnitude = magnitudes[i].data();
    for (int t = 0; t < length; ++t) {
      decided[t] = soft[t] > 0 ? 1 : 0;
      magnitude[t] = std::abs(soft[t]);
      sentCopy[t] = sentIn[t] != 0 ? 1 : 0;
      channelErrors += decided[t] != sentCopy[t] ? 1 : 0;
      differences[i][t] = 0;
    }
  }
  statistics->errorCounts[0] += channelErrors;
  statistics->decodedBitCount += static_cast<Count>(nk) * length;

  for (int v = 0; v < nr; ++v) {
    const std::int32_t* soft = checkSoft[v].data();
    for (int t = 0; t < length; ++t) {
      syndrome[v][t] = soft[t] > 0 ? 1 : 0;
      checkMagnitudes[v][t] = std::abs(soft[t]);
    }
  }

  // Syndrome = received check bit XOR the re-encoded decisions.
  for (int v = 0; v < nr; ++v) {
    for (int k = 0; k < nk; ++k)
      addPolynomial(decisions[k].data(), taps[k][v], length, syndrome[v].data());
  }
  // The running minimum of each equation's reliabilities (check bit first, then the information
  // bits in tap order) and the value it held before its last lowering; the latter is not the
  // second smallest in general.
  Count syndromeBits = 0;
  for (int v = 0; v < nr; ++v) {
    for (int t = 0; t < length; ++t) {
      int minimum = checkMagnitudes[v][t];
      int second = minimum;
      for (int k = 0; k < nk; ++k) {
        const int* magnitude = magnitudes[k].data();
        for (const int tap : taps[k][v]) {
          int p = t + tap;
          if (p >= length) p -= length;
          const int x = magnitude[p];
          if (x <= minimum) {
            second = minimum;
            minimum = x;
          }
        }
      }
      minimumMagnitudes[v][t] = minimum;
      secondMagnitudes[v][t] = second;
      syndromeBits += syndrome[v][t];
    }
  }
  statistics->syndromeCounts[0] += syndromeBits;
}

namespace {

// Weight of the syndrome element of a check equation at position p for a bit of reliability a:
// 0 the received check bit's reliability, 1 the equation's smallest reliability, 2 the same but,
// for the bit that holds that smallest reliability, the value before the last lowering (so a bit
// is not judged by its own weakness). Other methods give the element no weight.
template <int kMethod>
int elementWeight(const int* check, const int* minimum, const int* second, int p, int a) {
  if constexpr (kMethod == 0) {
    return check[p];
  } else if constexpr (kMethod == 1) {
    return minimum[p];
  } else {
    return a == minimum[p] ? second[p] : minimum[p];
  }
}

}  // namespace

// The syndrome part of a bit's sum: + weight for every unsatisfied check equation that holds the
// bit, - weight for every satisfied one, over the first `checkBranches` check branches.
template <int kMethod>
int MultiThresholdCodec::State::syndromeSum(int branch, int position, int checkBranches) const {
  if constexpr (kMethod < 0 || kMethod > 2) {
    return 0;
  } else {
    const int length = blockLength;
    const int a = magnitudes[branch][position];
    int sum = 0;
    for (int v = 0; v < checkBranches; ++v) {
      const std::uint8_t* syn = syndrome[v].data();
      const int* check = checkMagnitudes[v].data();
      const int* minimum = minimumMagnitudes[v].data();
      const int* second = secondMagnitudes[v].data();
      // Bit t enters the equation at t - tau; taps are below L, so one addition wraps it.
      for (const int tap : taps[branch][v]) {
        int p = position - tap;
        if (p < 0) p += length;
        const int e = elementWeight<kMethod>(check, minimum, second, p, a);
        sum += syn[p] != 0 ? e : -e;
      }
    }
    return sum;
  }
}

// The bit's own term: its received reliability times the weight, speaking for inversion once the
// decision already differs from the received bit and against it otherwise.
int MultiThresholdCodec::State::ownTerm(int branch, int position, int iteration) const {
  const int own = weights[iteration] * magnitudes[branch][position];
  return differences[branch][position] != 0 ? own : -own;
}

int MultiThresholdCodec::State::decisionSum(int branch, int position, int iteration) const {
  const int used = checkBranchesUsed[iteration];
  const int own = ownTerm(branch, position, iteration);
  switch (syndromeWeightMethods[iteration]) {
    case 0:
      return own + syndromeSum<0>(branch, position, used);
    case 1:
      return own + syndromeSum<1>(branch, position, used);
    case 2:
      return own + syndromeSum<2>(branch, position, used);
    default:
      return own;
  }
}

void MultiThresholdCodec::State::invertDecision(int branch, int position) {
  const int length = blockLength;
  for (int v = 0; v < nr; ++v) {
    std::uint8_t* syn = syndrome[v].data();
    for (const int tap : taps[branch][v]) {
      int p = position - tap;
      if (p < 0) p += length;
      syn[p] ^= 1;
    }
  }
  differences[branch][position] ^= 1;
  decisions[branch][position] ^= 1;
}

void MultiThresholdCodec::State::flipDecision(int branch, int position, int iteration) {
  invertDecision(branch, position);
  if (decisions[branch][position] == sentBits[branch][position]) {
    ++statistics->goodFlipCounts[iteration + 1];
    ++statistics->goodFlipCounts[0];
  }
  ++statistics->flipCounts[iteration + 1];
  ++statistics->flipCounts[0];
}

// One visit of every bit of the decided branches: position t = (segmentEnds[j] + offset - s)
// mod L for s = 1..segmentEnds[0], branches ascending, segments ascending. With one segment the
// positions run from L - 1 down to 0. Every inversion updates the syndrome at once.
template <int kMethod>
void MultiThresholdCodec::State::thresholdPass(int iteration, int offset) {
  const int length = blockLength;
  const std::int64_t limit = 2 * static_cast<std::int64_t>(thresholds[iteration]);
  const int checkBranches = checkBranchesUsed[iteration];
  const int branches = infoBranchesUsed[iteration];
  const int steps = segmentEnds[0];
  for (int s = 1; s <= steps; ++s) {
    for (int i = 0; i < branches; ++i) {
      for (int j = 0; j < segmentCount; ++j) {
        // segmentEnds[j] in 0..L, offset in 1..L, s in 1..segmentEnds[0]: the value lies in
        // (-L, 2L), so one correction reduces it.
        int t = segmentEnds[j] + offset - s;
        if (t >= length) {
          t -= length;
        } else if (t < 0) {
          t += length;
        }
        const int sum = ownTerm(i, t, iteration) + syndromeSum<kMethod>(i, t, checkBranches);
        if (sum > limit) flipDecision(i, t, iteration);
      }
    }
  }
}

void MultiThresholdCodec::State::countIteration(int iteration) {
  const int length = blockLength;
  Count errors = 0;
  for (int i = 0; i < nk; ++i) {
    const std::uint8_t* decided = decisions[i].data();
    const std::uint8_t* sentCopy = sentBits[i].data();
    for (int t = 0; t < length; ++t)
      errors += decided[t] != sentCopy[t] ? 1 : 0;
  }
  Count syndromeBits = 0;
  for (int v = 0; v < nr; ++v) {
    const std::uint8_t* syn = syndrome[v].data();
    for (int t = 0; t < length; ++t)
      syndromeBits += syn[t];
  }
  statistics->errorCounts[iteration + 1] += errors;
  statistics->syndromeCounts[iteration + 1] += syndromeBits;
}

void MultiThresholdCodec::State::runIteration(int iteration, int offset) {
  switch (syndromeWeightMethods[iteration]) {
    case 0:
      thresholdPass<0>(iteration, offset);
      break;
    case 1:
      thresholdPass<1>(iteration, offset);
      break;
    case 2:
      thresholdPass<2>(iteration, offset);
      break;
    default:
      thresholdPass<3>(iteration, offset);
      break;
  }
  cascadePass(iteration);
  countIteration(iteration);
}

void MultiThresholdCodec::State::copyDecisions(MutableBitBranches decoded) const {
  for (int i = 0; i < nk; ++i) {
    const std::uint8_t* decided = decisions[i].data();
    std::uint8_t* out = decoded[i].data();
    for (int t = 0; t < blockLength; ++t)
      out[t] = decided[t];
  }
}

}  // namespace tsim
