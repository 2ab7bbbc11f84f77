#pragma once

// Helpers shared by the codec tests: building a codec from encoder.txt text, holding one block,
// and checking the decoder's invariants against a re-encoding of its decisions.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "codec/code_description.h"
#include "codec/codec_settings.h"
#include "codec/multi_threshold_codec.h"

namespace tsim::codec_test {

// Codes in the encoder.txt layout. The first group is self-orthogonal (Golomb rulers and
// difference triangle sets, block length 2 x span + 1); the last two are arbitrary tap sets with
// several check branches, a doubled tap included, for invariants that need no orthogonality.
struct NamedCode {
  const char* name;
  const char* text;
};
inline const std::vector<NamedCode>& selfOrthogonalCodes() {
  static const std::vector<NamedCode> codes = {
      {"r12_d5_ogr", "nk=1\n  nr=1\n  i=0  v=0  4  0  1  4  6\n"},
      {"r12_d7_ogr", "nk=1\n  nr=1\n  i=0  v=0  6  0  1  4  10  12  17\n"},
      {"r12_d9_ogr", "nk=1\n  nr=1\n  i=0  v=0  8  0  1  4  9  15  22  32  34\n"},
      {"r12_d11_ogr", "nk=1\n  nr=1\n  i=0  v=0  10  0  1  6  10  23  26  34  41  53  55\n"},
      {"r12_d5_et", "nk=1\n  nr=1\n  i=0  v=0  4  0  11  24  34\n"},
      {"r12_d7_et", "nk=1\n  nr=1\n  i=0  v=0  6  0  15  32  44  58  74\n"},
      {"r23_d5_short", "nk=2\n  nr=1\n  i=0  v=0  4  0  1  10  13\n  i=1  v=0  4  0  4  6  11\n"},
      {"r34_d5_short",
       "nk=3\n  nr=1\n  i=0  v=0  4  0  1  4  15\n  i=1  v=0  4  0  2  10  19\n"
       "  i=2  v=0  4  0  5  12  18\n"},
  };
  return codes;
}
inline const std::vector<NamedCode>& multiCheckCodes() {
  static const std::vector<NamedCode> codes = {
      {"nk2_nr2",
       "nk=2\n  nr=2\n  i=0  v=0  2  0  3\n  i=1  v=0  3  1  7  7\n"
       "  i=0  v=1  3  0  5  6\n  i=1  v=1  1  2\n"},
      {"nk1_nr3",
       "nk=1\n  nr=3\n  i=0  v=0  3  0  1  3\n  i=0  v=1  2  0  5\n  i=0  v=2  3  2  8  12\n"},
  };
  return codes;
}

inline CodeDescription parseOrFail(const std::string& text) {
  const CodeFileResult result = parseCodeDescription(text);
  EXPECT_EQ(result.status, CodeFileStatus::ok) << text;
  return result.description;
}

inline std::unique_ptr<MultiThresholdCodec> makeCodec(const std::string& text, int iterations,
                                                      const CodecSettings& settings = {}) {
  auto codec = std::make_unique<MultiThresholdCodec>(parseOrFail(text), iterations, settings);
  EXPECT_TRUE(codec->isValid()) << codec->invalidReason();
  return codec;
}

// One block of a codec: sent bits, their check branches, received soft values and decisions.
struct Block {
  explicit Block(const MultiThresholdCodec& codec)
      : nk(codec.branchCounts().nk),
        nr(codec.branchCounts().nr),
        length(codec.blockLength()),
        info(nk, std::vector<std::uint8_t>(length)),
        check(nr, std::vector<std::uint8_t>(length)),
        infoSoft(nk, std::vector<std::int32_t>(length)),
        checkSoft(nr, std::vector<std::int32_t>(length)),
        decoded(nk, std::vector<std::uint8_t>(length)),
        statistics(codec.makeStatistics()) {}

  // Hard decisions of the sent block: +1 for bit 1, -1 for bit 0.
  void receiveWithoutNoise() {
    for (int i = 0; i < nk; ++i) {
      for (int t = 0; t < length; ++t)
        infoSoft[i][t] = info[i][t] != 0 ? 1 : -1;
    }
    for (int v = 0; v < nr; ++v) {
      for (int t = 0; t < length; ++t)
        checkSoft[v][t] = check[v][t] != 0 ? 1 : -1;
    }
  }
  void encodeWith(const MultiThresholdCodec& codec) { codec.encode(info, check); }
  // Decodes, adding the block's counts to `statistics`.
  void decodeWith(MultiThresholdCodec& codec) {
    codec.decode(info, infoSoft, checkSoft, decoded, statistics);
  }

  int nk;
  int nr;
  int length;
  std::vector<std::vector<std::uint8_t>> info;
  std::vector<std::vector<std::uint8_t>> check;
  std::vector<std::vector<std::int32_t>> infoSoft;
  std::vector<std::vector<std::int32_t>> checkSoft;
  std::vector<std::vector<std::uint8_t>> decoded;
  DecoderStatistics statistics;
};

// The entries of a counter the codec's current iterations use.
inline std::vector<Count> used(const MultiThresholdCodec& codec, const std::vector<Count>& values) {
  return std::vector<Count>(values.begin(), values.begin() + codec.iterationCount() + 1);
}

// Random information bits, encoded, and soft values as a noisy channel gives them: odd values in
// -15..15 whose sign is wrong with probability `errorRate`.
inline void fillRandomBlock(Block& block, const MultiThresholdCodec& codec, std::mt19937& random,
                            double errorRate) {
  std::bernoulli_distribution bit(0.5);
  std::bernoulli_distribution wrong(errorRate);
  std::uniform_int_distribution<int> magnitude(0, 7);
  for (auto& branch : block.info) {
    for (auto& b : branch)
      b = bit(random) ? 1 : 0;
  }
  block.encodeWith(codec);
  const auto soft = [&](std::uint8_t sentBit) {
    const int value = 2 * magnitude(random) + 1;
    const bool one = (sentBit != 0) != wrong(random);
    return one ? value : -value;
  };
  for (int i = 0; i < block.nk; ++i) {
    for (int t = 0; t < block.length; ++t)
      block.infoSoft[i][t] = soft(block.info[i][t]);
  }
  for (int v = 0; v < block.nr; ++v) {
    for (int t = 0; t < block.length; ++t)
      block.checkSoft[v][t] = soft(block.check[v][t]);
  }
}

// After decoding: every syndrome bit equals the received hard check bit XOR the re-encoded
// decisions, and every difference bit equals the decision XOR the received hard decision.
inline void expectConsistentBlockState(const MultiThresholdCodec& codec, const Block& block) {
  std::vector<std::vector<std::uint8_t>> reencoded(block.nr,
                                                   std::vector<std::uint8_t>(block.length));
  codec.encode(block.decoded, reencoded);
  for (int v = 0; v < block.nr; ++v) {
    const auto syndrome = codec.syndrome(v);
    for (int t = 0; t < block.length; ++t) {
      const int received = block.checkSoft[v][t] > 0 ? 1 : 0;
      ASSERT_EQ(syndrome[t], received ^ reencoded[v][t]) << "check branch " << v << " pos " << t;
    }
  }
  for (int i = 0; i < block.nk; ++i) {
    const auto differences = codec.differences(i);
    for (int t = 0; t < block.length; ++t) {
      const int received = block.infoSoft[i][t] > 0 ? 1 : 0;
      ASSERT_EQ(differences[t], block.decoded[i][t] ^ received) << "branch " << i << " pos " << t;
    }
  }
}

inline Count sum(const std::vector<Count>& values, std::size_t from, std::size_t to) {
  Count total = 0;
  for (std::size_t k = from; k < to; ++k)
    total += values[k];
  return total;
}

// The counters add up: element 0 of each flip counter is the total of the iterations, and every
// iteration changes the number of errors by its bad flips minus its good ones.
inline void expectCountersAddUp(const MultiThresholdCodec& codec, const DecoderStatistics& s) {
  const auto n = static_cast<std::size_t>(codec.iterationCount()) + 1;
  EXPECT_EQ(s.flipCounts[0], sum(s.flipCounts, 1, n));
  EXPECT_EQ(s.goodFlipCounts[0], sum(s.goodFlipCounts, 1, n));
  EXPECT_EQ(s.cascadeFlipCounts[0], sum(s.cascadeFlipCounts, 1, n));
  EXPECT_EQ(s.cascadeGoodFlipCounts[0], sum(s.cascadeGoodFlipCounts, 1, n));
  for (std::size_t k = 1; k < n; ++k) {
    const Count good = s.goodFlipCounts[k] + s.cascadeGoodFlipCounts[k];
    const Count bad = s.flipCounts[k] + s.cascadeFlipCounts[k] - good;
    EXPECT_EQ(s.errorCounts[k], s.errorCounts[k - 1] + bad - good) << "iteration " << k - 1;
  }
}

// Appends drawn settings for `iterations` iterations: a syndrome weight method, a weight and a
// threshold from the given tables, and a third of the time fewer used check or information
// branches than the code's nr and nk.
inline void drawIterationSettings(std::mt19937& random, int iterations, int nk, int nr,
                                  std::span<const int> methods, std::span<const int> weights,
                                  std::span<const int> thresholds, CodecSettings& settings) {
  for (int it = 0; it < iterations; ++it) {
    settings.syndromeWeightMethods.push_back(methods[random() % methods.size()]);
    settings.weights.push_back(weights[random() % weights.size()]);
    settings.thresholds.push_back(thresholds[random() % thresholds.size()]);
    settings.checkBranchesUsed.push_back(random() % 3 == 0 ? static_cast<int>(random() % (nr + 1))
                                                           : nr);
    settings.infoBranchesUsed.push_back(random() % 3 == 0 ? static_cast<int>(random() % (nk + 1))
                                                          : nk);
  }
}

}  // namespace tsim::codec_test
