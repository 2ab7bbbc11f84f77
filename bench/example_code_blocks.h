/*
 * Builds the example codec and 64 random codewords, each encoded and passed bit by bit through a
 * receive function the caller supplies, so that every decoder benchmark decodes the same inputs.
 * The blocks are made before timing; reportPerBit then turns the iteration count and the
 * statistics gathered from decoding them into per-bit counters.
 */
#pragma once

// Received blocks of the shipped example code (rate 1/2, taps 0 109 193 288 373 452 544 640,
// L = 1281, 10 iterations, default weights and thresholds) for the decoder benchmarks.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "codec/code_description.h"
#include "codec/multi_threshold_codec.h"

namespace bench_support {

// Used both to build the codec and as the index of the last iteration's error count, so both uses
// must agree.
constexpr int kIterations = 10;
// The lane benchmark requires this to be a multiple of its lane count.
constexpr int kBlocks = 64;
inline const char* const kExampleCode =
    "nk=1\n  nr=1\n  i=0  v=0  8  0  109  193  288  373  452  544  640\n";

using Bytes = std::vector<std::vector<std::uint8_t>>;
using Soft = std::vector<std::vector<std::int32_t>>;

// 64 random codewords, each channel bit received as receive(bit, random), as branches per block.
struct ReceivedBlocks {
  template <class Receive>
  ReceivedBlocks(const tsim::MultiThresholdCodec& codec, Receive receiveBit) {
    const auto [nk, nr] = codec.branchCounts();
    const int length = codec.blockLength();
    // One engine draws the information bits and feeds receiveBit, so the blocks depend on the
    // order: per block the information bits, then their reception, then the check bits' reception.
    std::mt19937 random(12345);
    std::bernoulli_distribution bit(0.5);
    const auto receive = [&](const std::vector<std::uint8_t>& bits) {
      std::vector<std::int32_t> soft(bits.size());
      for (std::size_t t = 0; t < bits.size(); ++t)
        soft[t] = receiveBit(bits[t], random);
      return soft;
    };
    for (int b = 0; b < kBlocks; ++b) {
      Bytes info(nk, std::vector<std::uint8_t>(length));
      Bytes check(nr, std::vector<std::uint8_t>(length));
      for (auto& branch : info) {
        for (auto& value : branch)
          value = bit(random) ? 1 : 0;
      }
      // The check branches are sized to the block length before encode fills them from the
      // information bits.
      codec.encode(info, check);
      Soft infoSoft;
      Soft checkSoft;
      for (const auto& branch : info)
        infoSoft.push_back(receive(branch));
      for (const auto& branch : check)
        checkSoft.push_back(receive(branch));
      sent.push_back(std::move(info));
      receivedInfo.push_back(std::move(infoSoft));
      receivedCheck.push_back(std::move(checkSoft));
    }
  }

  // Holds only the information bits; the check bits survive only in their received form.
  std::vector<Bytes> sent;
  std::vector<Soft> receivedInfo;
  std::vector<Soft> receivedCheck;
};

inline std::unique_ptr<tsim::MultiThresholdCodec> exampleCodec() {
  return std::make_unique<tsim::MultiThresholdCodec>(
      tsim::parseCodeDescription(kExampleCode).description, kIterations);
}

// "ns_per_bit": time per decoded information bit; "residual_error_rate": after the last
// iteration; "inversions_per_bit": over all iterations.
inline void reportPerBit(benchmark::State& state, const tsim::MultiThresholdCodec& codec,
                         const tsim::DecoderStatistics& s) {
  // Only information bits count: 10 iterations × 64 blocks × nk 1 × 1281 = 819,840 bits; scaling
  // by 1e-9 with an inverted rate gives nanoseconds per bit.
  const double bits = static_cast<double>(state.iterations()) * kBlocks * codec.branchCounts().nk *
                      codec.blockLength();
  state.counters["ns_per_bit"] =
      benchmark::Counter(bits * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // The count at index kIterations is the one after the last iteration, divided by all the decoded
  // bits.
  state.counters["residual_error_rate"] =
      static_cast<double>(s.errorCounts[kIterations]) / static_cast<double>(s.decodedBitCount);
  state.counters["inversions_per_bit"] =
      static_cast<double>(s.flipCounts[0]) / static_cast<double>(s.decodedBitCount);
}

}  // namespace bench_support
