#pragma once

#include <cstdint>
#include <string>

namespace tsim {

// The settings of one run. Six come from param.txt; the others are fixed at start-up (see
// applyFixedSettings) and can only be changed by a caller that builds its own run.
struct RunParameters {
  float EbN0_low = 1.0f;   // first Eb/N0 of the sweep, dB
  float EbN0_high = 3.5f;  // upper bound of the sweep, dB
  float EbN0_step = 0.1f;  // sweep step, dB
  // Information bits per point and erroneous blocks after which a point stops. Kept 64-bit so
  // that the long runs needed for low error rates never wrap.
  std::int64_t volume = 500000;
  std::int64_t minBlockErr = 20;
  int itert = 10;  // decoder iterations, clamped to 3..10

  int modulationType = 1;  // 1: QAM channel ("BPSK"); anything else: PSK channel ("MPSK")
  int bps = 1;             // bits per channel symbol
  int MQ = 2;              // soft values when above 2, hard decisions otherwise
  int runMode = 0;         // 0: sweep; 1, 2, 3: decoder tuning runs
  int begIter = 0;         // iteration range of the tuning runs; endIter 0 = all iterations
  int endIter = 0;
  int minBER = 0;    // only printed in the tuning header
  float SNR = 3.2f;  // Eb/N0 (dB) of the tuning runs
  bool printProgress = false;
  int printblocks = 50000;  // period of the progress lines, in blocks (>= 1 when printing)
  bool printErrorBlocks = false;
};

enum class ParamFileStatus {
  ok,
  cannotOpen,  // no param.txt
  endedEarly,  // the file ended before the newline of its fifth line
};

struct ParamFileResult {
  ParamFileStatus status = ParamFileStatus::cannotOpen;
  RunParameters parameters;  // defaults where a line did not match its pattern
};

// Reads param.txt: six lines "EbN0_low=%f", "EbN0_high=%f", "EbN0_step=%f", "volume=%ld",
// "minBlockErr=%d", "itert=%d" with the standard formatted-input rules. After each of the first
// five the rest of the line is discarded (a line that does not match keeps the default and still
// uses up its slot); the sixth line needs no newline and may be missing. itert is clamped to
// 3..10. The fixed settings keep their defaults.
ParamFileResult readRunParameters(const std::string& path);
ParamFileResult parseRunParameters(const std::string& text);

// Resets the settings that param.txt does not carry to the values every run of the program uses.
void applyFixedSettings(RunParameters& parameters);

// Why these parameters cannot be run, or "" when they can: a point needs volume >= 1 (and, in
// the sweep, minBlockErr >= 1); the sweep needs finite bounds and a positive step.
std::string validateRunParameters(const RunParameters& parameters);

// The driver's pseudo-random generator, from which the channel seed and every information bit
// are drawn: x = x * 214013 + 2531011 (mod 2^32), result (x >> 16) & 32767.
class RunRandom {
 public:
  void seed(std::uint32_t value) { state_ = value; }
  // The state before the next draw; seed(state()) continues the sequence from there.
  std::uint32_t state() const { return state_; }
  int next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 32767u);
  }

 private:
  std::uint32_t state_ = 1;
};

}  // namespace tsim
