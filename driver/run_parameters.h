#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tsim {

// The decoder runs 3 to 10 iterations; param.txt values outside are clamped into this range.
inline constexpr int kMinIterations = 3;
inline constexpr int kMaxIterations = 10;
// The largest volume accepted: a point's bit counter then stays below 2^63 even after the blocks
// that cross the volume (one block, at most 4 branches of fewer than 2^14 bits; even a batch of
// 64 would be far below 2^62). The sum over a sweep's points is bounded by the run description.
inline constexpr std::int64_t kMaxVolume = std::int64_t{1} << 62;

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
  int itert = 10;  // decoder iterations, clamped to kMinIterations..kMaxIterations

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

// Erroneous blocks after which a point stops: minBlockErr in the sweep; the tuning runs compare
// candidates on the same number of bits, so there the bit count alone ends a point.
inline std::int64_t erroneousBlockLimit(const RunParameters& p) {
  return p.runMode == 0 ? p.minBlockErr : p.volume;
}

enum class ParamFileStatus {
  ok,
  cannotOpen,  // no param.txt, or not a file the program reads (see readInputFile)
  endedEarly,  // the file ended before the newline of its fifth line
  outOfRange,  // a number beyond the range of its setting
};

struct ParamFileResult {
  ParamFileStatus status = ParamFileStatus::cannotOpen;
  std::string fileName = "param.txt";  // as messages name it
  RunParameters parameters;            // defaults where a line did not match its pattern
  // Lines read otherwise than they were probably meant, one line of text each
  // ("param.txt:4: ..."): the run goes on with the values the reader took.
  std::vector<std::string> diagnostics;
  std::string message;  // why the file cannot be used, when status is not ok
};

// Reads the text of param.txt: six lines "EbN0_low=%f", "EbN0_high=%f", "EbN0_step=%f",
// "volume=%ld", "minBlockErr=%d", "itert=%d" with the standard formatted-input rules. After each
// of the first five the rest of the line is discarded (a line that does not match keeps the
// default and still uses up its slot); the sixth line needs no newline and may be missing. itert
// is clamped to 3..10. The fixed settings keep their defaults.
//
// A pure function of the text, for any bytes: it never fails otherwise than through `status`.
// With status ok every value read lies in the range of its setting (volume 64-bit up to
// kMaxVolume, minBlockErr and itert 32-bit, the Eb/N0 values finite or not as written) and
// `diagnostics` names every line that was not read as written: a key that did not match
// (default kept), text glued to a number, a missing value (the next line taken in its place),
// a number the formatted input cannot read, and a clamped itert. `fileName` prefixes messages.
ParamFileResult parseRunParameters(const std::string& text,
                                   const std::string& fileName = "param.txt");
// Reads the file (a regular file of at most 1 MiB) and parses it as above.
ParamFileResult readRunParameters(const std::string& path);

// Resets the settings that param.txt does not carry to the values every run of the program uses.
void applyFixedSettings(RunParameters& parameters);

// Why these parameters cannot be run, or "" when they can: a point needs volume in
// 1..kMaxVolume (and, in
// the sweep, minBlockErr >= 1); the sweep needs finite bounds and a positive step.
std::string validateRunParameters(const RunParameters& parameters);

// The driver's pseudo-random generator, from which the channel seed and every information bit
// are drawn: x = x * 214013 + 2531011 (mod 2^32), result (x >> 16) & 32767.
class RunRandom {
 public:
  void seed(std::uint32_t value) { state_ = value; }
  // The state before the next draw; seed(state()) continues the sequence from there.
  std::uint32_t state() const { return state_; }
  // Moves on by `count` draws at once, in O(log count) (the sequence repeats after 2^32 draws).
  void discard(std::uint64_t count);
  int next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 32767u);
  }
  // The information bits of the next `count` draws, as next() >= 16384 gives them (1 or 0 in
  // each byte), leaving the generator as `count` calls of next() would: the bits of a block.
  void drawBits(std::uint8_t* bits, std::size_t count);

 private:
  std::uint32_t state_ = 1;
};

}  // namespace tsim
