#pragma once

#include <cstdint>

namespace tsim {

// The counters of one point while its blocks are simulated.
struct PointCounts {
  std::int64_t decoderErrors = 0;
  std::int64_t channelErrors = 0;
  std::int64_t errorBlocks = 0;
  std::int64_t channelBits = 0;
  std::int64_t transmittedBits = 0;
  std::int64_t transmittedBlocks = 0;
};

inline double errorRate(std::int64_t errors, std::int64_t bits) {
  return static_cast<double>(errors) / static_cast<double>(bits);
}

}  // namespace tsim
