#include "driver/run_parameters.h"

#include <cmath>
#include <cstdio>

namespace tsim {
namespace {

// Discards the rest of the current line; false when the file ends before its newline.
bool skipLine(std::FILE* file) {
  for (;;) {
    const int c = std::fgetc(file);
    if (c == '\n') return true;
    if (c == EOF) return false;
  }
}

ParamFileResult readFrom(std::FILE* file) {
  ParamFileResult result;
  RunParameters& p = result.parameters;
  float value = 0.0f;
  long wide = 0;
  int whole = 0;
  const auto readFloat = [&](const char* pattern, float& field) {
    if (std::fscanf(file, pattern, &value) == 1) field = value;
    return skipLine(file);
  };
  result.status = ParamFileStatus::endedEarly;
  if (!readFloat("EbN0_low=%f", p.EbN0_low)) return result;
  if (!readFloat("EbN0_high=%f", p.EbN0_high)) return result;
  if (!readFloat("EbN0_step=%f", p.EbN0_step)) return result;
  if (std::fscanf(file, "volume=%ld", &wide) == 1) p.volume = wide;
  if (!skipLine(file)) return result;
  if (std::fscanf(file, "minBlockErr=%d", &whole) == 1) p.minBlockErr = whole;
  if (!skipLine(file)) return result;
  if (std::fscanf(file, "itert=%d", &whole) == 1) p.itert = whole;
  if (p.itert < 3) p.itert = 3;
  if (p.itert > 10) p.itert = 10;
  result.status = ParamFileStatus::ok;
  return result;
}

}  // namespace

ParamFileResult readRunParameters(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return ParamFileResult{ParamFileStatus::cannotOpen, RunParameters{}};
  ParamFileResult result = readFrom(file);
  std::fclose(file);
  return result;
}

ParamFileResult parseRunParameters(const std::string& text) {
  // fmemopen needs a non-empty buffer; an empty file simply ends at once.
  std::string buffer = text;
  if (buffer.empty()) return ParamFileResult{ParamFileStatus::endedEarly, RunParameters{}};
  std::FILE* file = fmemopen(buffer.data(), buffer.size(), "r");
  if (file == nullptr) return ParamFileResult{ParamFileStatus::cannotOpen, RunParameters{}};
  ParamFileResult result = readFrom(file);
  std::fclose(file);
  return result;
}

void applyFixedSettings(RunParameters& parameters) {
  parameters.modulationType = 1;
  parameters.bps = 1;
  parameters.MQ = 2;
  parameters.runMode = 0;
  parameters.begIter = 0;
  parameters.endIter = 0;
  parameters.minBER = 0;
  parameters.printProgress = false;
  parameters.printErrorBlocks = false;
  parameters.printblocks = 50000;
}

std::string validateRunParameters(const RunParameters& p) {
  if (p.volume < 1) return "param.txt: volume must be at least 1 information bit per point";
  if (p.runMode == 0) {
    if (p.minBlockErr < 1) return "param.txt: minBlockErr must be at least 1";
    if (!std::isfinite(p.EbN0_low) || !std::isfinite(p.EbN0_high) || !std::isfinite(p.EbN0_step)) {
      return "param.txt: EbN0_low, EbN0_high and EbN0_step must be finite numbers";
    }
    if (p.EbN0_low <= p.EbN0_high && !(p.EbN0_step > 0.0f)) {
      return "param.txt: EbN0_step must be greater than 0";
    }
  }
  if (p.printProgress && p.printblocks < 1) return "printblocks must be at least 1";
  return {};
}

void RunRandom::discard(std::uint64_t count) {
  // n steps of x -> a x + c (mod 2^32) are x -> A x + C; composing the map for 2^k steps with
  // itself gives the one for 2^(k+1): (A, C) -> (A A, A C + C).
  std::uint32_t multiplier = 214013u;
  std::uint32_t increment = 2531011u;
  for (; count != 0; count >>= 1) {
    if (count & 1u) state_ = state_ * multiplier + increment;
    increment = multiplier * increment + increment;
    multiplier *= multiplier;
  }
}

}  // namespace tsim
