#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "driver/confidence_interval.h"
#include "driver/run_parameters.h"
#include "driver/stop_reason.h"

namespace tsim {

class MultiThresholdCodec;

// Tap positions of a code's generating polynomials: taps[i][v] lists the taps of g(i, v),
// information branch i, check branch v, in file order.
using TapTable = std::vector<std::vector<std::vector<int>>>;

// One setting of a run as it took effect: an integer, a real, a flag, a word or a list.
using SettingValue = std::variant<std::int64_t, double, bool, std::string, std::vector<int>>;
struct Setting {
  std::string name;
  SettingValue value;
};

// The code a run simulated, as the codec built it.
struct CodeRecord {
  int nk = 0;  // after clamping to 4
  int nr = 0;
  TapTable taps;             // taps[i][v]: taps of g(i, v) in file order
  int blockLength = 0;       // L, after any lengthening for the inner code
  double rate = 0.0;         // nk / (nk + nr)
  double effectiveRate = 0;  // with the inner code's rate
  int distance = 0;
  bool selfOrthogonal = false;
};

// Where a run came from: enough to repeat it bit for bit.
struct RunRecord {
  std::string programVersion;
  std::string startTime;  // UTC, "YYYY-MM-DDThh:mm:ss.mmmZ"
  std::int32_t noiseSeed = 0;
  bool noiseSeedGiven = false;  // chosen on the command line; otherwise drawn from the clock
  int runMode = 0;
  double confidenceLevel = 0.95;
  std::vector<Setting> parameters;  // the six settings of param.txt
  std::vector<Setting> settings;    // every other setting, with its effective value
  CodeRecord code;
};

// What the block loop of one point measured.
struct PointMeasurement {
  float ebN0 = 0.0f;                // dB
  float esN0 = 0.0f;                // dB, as set on the channel
  double analyticChannelBer = 0.0;  // the channel model's bit error probability at esN0
  std::int64_t channelBits = 0;
  std::int64_t channelErrors = 0;
  std::int64_t bitsPerBlock = 0;  // information bits per block, nk L
  BlockErrorSums blocks;          // per-block decoder error sums
  // Decoder errors summed over the point: element 0 before decoding, element k + 1 left after
  // iteration k.
  std::vector<std::int64_t> errorsByIteration;
  StopReason stop = StopReason::volume;
  double elapsedSeconds = 0.0;
};

// A point as a results file holds it: the measurement with its rates and intervals. The decoder
// rate is the true one, 0 when no error was seen (the report's floor of one error does not apply).
struct PointRecord {
  PointMeasurement measured;
  std::int64_t informationBits = 0;
  double channelBer = 0.0;
  double decoderBer = 0.0;
  double blockErrorRate = 0.0;
  Interval decoderBerInterval;  // honest under bursts (bitErrorRateInterval)
  Interval blockErrorInterval;  // exact (clopperPearson)
};

PointRecord recordPoint(const PointMeasurement& measured, double level);

// The code of a valid codec.
CodeRecord describeCode(const MultiThresholdCodec& codec);

// What a run description says beyond the parameters and the code, as the caller knows it.
struct RunFacts {
  std::string startTime;
  std::int32_t noiseSeed = 0;
  bool noiseSeedGiven = false;
  int jobs = 1;
  std::vector<Setting> extraSettings;  // the caller's own options (results file, stop rules)
  double confidenceLevel = 0.95;
};

// The description of a run with these effective parameters (minBlockErr as param.txt gave it)
// and this valid codec: param.txt's six settings, every other setting of the run and of the
// decoder with the value it took, and the code.
RunRecord describeRun(const RunParameters& parameters, MultiThresholdCodec& codec,
                      const RunFacts& facts);

// "YYYY-MM-DDThh:mm:ss.mmmZ" for seconds since the epoch and milliseconds.
std::string utcTimeText(std::int64_t seconds, int milliseconds);

// The shortest decimal that reads back as `value` in single precision, as a double: 1.1f gives
// 1.1, not 1.100000023841858. Rounding the result to float gives `value` again.
double decimalOf(float value);

// The version of this build, as --version prints it.
const char* programVersion();

}  // namespace tsim
