#include "driver/run_parameters.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/input_file.h"
#include "platform/text_out.h"

namespace tsim {
namespace {

// How a line's number is converted and stored: %f into a float, %ld into a 64-bit field, %d into
// an int (whole) or into a 64-bit field (count).
enum class ValueKind { real, wide, whole, count };

// What the formatted input made of one line's pattern.
struct SlotReading {
  bool keyMatched = false;
  bool converted = false;
  long valueStart = 0;  // just after "key="
  long valueEnd = 0;    // just after the characters the conversion consumed
};

// Reads param.txt through the C library's formatted input, exactly as the program has always
// read it, and keeps the stream positions of each step so that it can say how every line was
// taken: the values must stay bit for bit what fscanf yields, the diagnostics only describe them.
class ParamReader {
 public:
  ParamReader(std::FILE* in, const std::string& text, const std::string& fileName,
              ParamFileResult& result)
      : in_(in), text_(text), fileName_(fileName), result_(result) {}

  // One of the first five lines, the rest of the line discarded. False when the file ended
  // before that line's newline or a value was refused.
  bool readLine(const char* key, ValueKind kind, void* field) {
    const long lineStart = std::ftell(in_);
    const SlotReading slot = readSlot(key, kind, field);
    if (result_.status == ParamFileStatus::outOfRange) return false;
    const long restStart = std::ftell(in_);
    for (;;) {
      const int c = std::fgetc(in_);
      if (c == '\n') break;
      if (c == EOF) return false;
    }
    describe(key, kind, field, lineStart, slot, restStart);
    return true;
  }

  // The sixth line: nothing is discarded after it and it may be missing.
  void readLastLine(const char* key, ValueKind kind, void* field) {
    const long lineStart = std::ftell(in_);
    // Nothing but blanks after the fifth line: the sixth is missing, which the format allows.
    const std::size_t rest =
        text_.find_first_not_of(" \t\r\n", static_cast<std::size_t>(lineStart));
    if (rest == std::string::npos) return;
    const SlotReading slot = readSlot(key, kind, field);
    if (result_.status == ParamFileStatus::outOfRange) return;
    describe(key, kind, field, lineStart, slot, std::ftell(in_));
  }

  void note(long position, const std::string& what) {
    result_.diagnostics.push_back(
        formatText("%s:%d: %s", fileName_.c_str(), lineAt(position), what.c_str()));
  }

 private:
  SlotReading readSlot(const char* key, ValueKind kind, void* field) {
    SlotReading slot;
    int keyEnd = -1;
    const std::string keyPattern = std::string(key) + "=%n";
    [[maybe_unused]] const int ignored = std::fscanf(in_, keyPattern.c_str(), &keyEnd);
    if (keyEnd < 0) return slot;
    slot.keyMatched = true;
    slot.valueStart = std::ftell(in_);
    float real = 0.0f;
    long wide = 0;
    int whole = 0;
    switch (kind) {
      case ValueKind::real:
        slot.converted = std::fscanf(in_, "%f", &real) == 1;
        break;
      case ValueKind::wide:
        slot.converted = std::fscanf(in_, "%ld", &wide) == 1;
        break;
      case ValueKind::whole:
      case ValueKind::count:
        slot.converted = std::fscanf(in_, "%d", &whole) == 1;
        break;
    }
    slot.valueEnd = std::ftell(in_);
    if (!slot.converted) return slot;
    const std::string written = valueText(slot);
    if (const std::string refusal = rangeProblem(key, kind, written); !refusal.empty()) {
      result_.status = ParamFileStatus::outOfRange;
      result_.message =
          formatText("%s:%d: %s", fileName_.c_str(), lineAt(slot.valueStart), refusal.c_str());
      return slot;
    }
    switch (kind) {
      case ValueKind::real:
        *static_cast<float*>(field) = real;
        break;
      case ValueKind::wide:
        *static_cast<std::int64_t*>(field) = wide;
        break;
      case ValueKind::whole:
        *static_cast<int*>(field) = whole;
        break;
      case ValueKind::count:
        *static_cast<std::int64_t*>(field) = whole;
        break;
    }
    return slot;
  }

  // The number as written (the characters the conversion consumed, without leading blanks).
  std::string valueText(const SlotReading& slot) const {
    std::size_t first = static_cast<std::size_t>(slot.valueStart);
    const std::size_t last = static_cast<std::size_t>(slot.valueEnd);
    while (first < last && std::isspace(static_cast<unsigned char>(text_[first])) != 0)
      ++first;
    return text_.substr(first, last - first);
  }

  // A number the field cannot hold: formatted input would wrap or saturate it silently.
  static std::string rangeProblem(const char* key, ValueKind kind, const std::string& written) {
    errno = 0;
    if (kind == ValueKind::real) {
      const long double value = std::strtold(written.c_str(), nullptr);
      if (std::isfinite(value) && std::fabs(value) > FLT_MAX) {
        return formatText(
            "%s=%s lies outside the range of a single-precision number (about "
            "-3.4e38..3.4e38)",
            key, written.c_str());
      }
      return {};
    }
    const long long value = std::strtoll(written.c_str(), nullptr, 10);
    const bool wrapped = errno == ERANGE;
    if (kind == ValueKind::wide) {
      if (wrapped || value > kMaxVolume) {
        return formatText("%s=%s lies outside 1..%lld (2^62) information bits per point", key,
                          written.c_str(), static_cast<long long>(kMaxVolume));
      }
      return {};
    }
    if (wrapped || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max()) {
      return formatText("%s=%s lies outside the 32-bit integer range %d..%d", key, written.c_str(),
                        std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    }
    return {};
  }

  static std::string valueOf(ValueKind kind, const void* field) {
    switch (kind) {
      case ValueKind::real:
        return formatText("%.3f", static_cast<double>(*static_cast<const float*>(field)));
      case ValueKind::wide:
      case ValueKind::count:
        return formatText("%lld", static_cast<long long>(*static_cast<const std::int64_t*>(field)));
      case ValueKind::whole:
        break;
    }
    return formatText("%d", *static_cast<const int*>(field));
  }

  // Says how the line was taken when that is not what it seems to say.
  void describe(const char* key, ValueKind kind, const void* field, long lineStart,
                const SlotReading& slot, long restStart) {
    const std::string used = formatText("%s=%s", key, valueOf(kind, field).c_str());
    if (!slot.keyMatched) {
      note(lineStart, formatText("\"%s\" does not match \"%s=<number>\" (the key, \"=\" and the "
                                 "number with no blank between them); %s kept",
                                 quoted(lineStart).c_str(), key, used.c_str()));
      return;
    }
    const long valueEnd = slot.valueEnd;
    const bool crossedLine = text_.find('\n', static_cast<std::size_t>(slot.valueStart)) <
                             static_cast<std::size_t>(slot.converted ? valueEnd : restStart);
    if (crossedLine) {
      note(lineStart, formatText("no value after \"%s=\"; the reader went on to line %d (\"%s\") "
                                 "and used it up: %s, and each later line is read against the "
                                 "key of the line above it",
                                 key, lineAt(slot.valueStart) + 1,
                                 quoted(lineStartAfter(slot.valueStart)).c_str(), used.c_str()));
      return;
    }
    if (!slot.converted) {
      note(lineStart, formatText("no number after \"%s=\" (\"%s\"); %s kept", key,
                                 quoted(slot.valueStart).c_str(), used.c_str()));
      return;
    }
    if (static_cast<std::size_t>(restStart) < text_.size()) {
      const char next = text_[static_cast<std::size_t>(restStart)];
      if (next != '\n' && next != '\r' && std::isspace(static_cast<unsigned char>(next)) == 0) {
        note(lineStart, formatText("\"%s\" right after the number was ignored; %s used",
                                   quoted(restStart).c_str(), used.c_str()));
      }
    }
  }

  long lineStartAfter(long position) const {
    const std::size_t newline = text_.find('\n', static_cast<std::size_t>(position));
    return newline == std::string::npos ? static_cast<long>(text_.size())
                                        : static_cast<long>(newline + 1);
  }

  int lineAt(long position) const {
    int line = 1;
    const std::size_t end = std::min(static_cast<std::size_t>(position), text_.size());
    for (std::size_t k = 0; k < end; ++k)
      line += text_[k] == '\n' ? 1 : 0;
    return line;
  }

  // The text from `position` to the end of its line, short and printable, for quoting.
  std::string quoted(long position) const {
    constexpr std::size_t kLongest = 40;
    std::string shown;
    for (std::size_t k = static_cast<std::size_t>(position); k < text_.size(); ++k) {
      const unsigned char c = static_cast<unsigned char>(text_[k]);
      if (c == '\n' || (c == '\r' && (k + 1 == text_.size() || text_[k + 1] == '\n'))) break;
      if (shown.size() == kLongest) {
        shown += "...";
        break;
      }
      shown += (c < 0x20 || c == 0x7f || c == '"') ? '?' : static_cast<char>(c);
    }
    return shown;
  }

  std::FILE* in_;
  const std::string& text_;
  const std::string& fileName_;
  ParamFileResult& result_;
};

ParamFileResult endedEarly(ParamFileResult result, const std::string& fileName) {
  result.status = ParamFileStatus::endedEarly;
  result.message = formatText(
      "%s: the file ends before the newline of its fifth line (six lines "
      "\"key=value\" are expected)",
      fileName.c_str());
  return result;
}

}  // namespace

ParamFileResult parseRunParameters(const std::string& text, const std::string& fileName) {
  ParamFileResult result;
  result.fileName = fileName;
  // fmemopen needs a non-empty buffer; an empty file simply ends at once.
  if (text.empty()) return endedEarly(std::move(result), fileName);
  std::string buffer = text;
  std::FILE* in = fmemopen(buffer.data(), buffer.size(), "r");
  if (in == nullptr) {
    result.message = fileName + ": cannot be read";
    return result;
  }
  RunParameters& p = result.parameters;
  ParamReader reader(in, text, fileName, result);
  const bool complete = reader.readLine("EbN0_low", ValueKind::real, &p.EbN0_low) &&
                        reader.readLine("EbN0_high", ValueKind::real, &p.EbN0_high) &&
                        reader.readLine("EbN0_step", ValueKind::real, &p.EbN0_step) &&
                        reader.readLine("volume", ValueKind::wide, &p.volume) &&
                        reader.readLine("minBlockErr", ValueKind::count, &p.minBlockErr);
  if (complete) {
    const long itertStart = std::ftell(in);
    reader.readLastLine("itert", ValueKind::whole, &p.itert);
    if (result.status != ParamFileStatus::outOfRange &&
        (p.itert < kMinIterations || p.itert > kMaxIterations)) {
      const int read = p.itert;
      p.itert = p.itert < kMinIterations ? kMinIterations : kMaxIterations;
      reader.note(itertStart, formatText("itert=%d lies outside %d..%d; itert=%d used", read,
                                         kMinIterations, kMaxIterations, p.itert));
    }
  }
  std::fclose(in);
  if (result.status == ParamFileStatus::outOfRange) return result;
  if (!complete) return endedEarly(std::move(result), fileName);
  result.status = ParamFileStatus::ok;
  return result;
}

ParamFileResult readRunParameters(const std::string& path) {
  const InputFile file = readInputFile(path);
  if (file.status != InputFileStatus::ok) {
    ParamFileResult result;
    result.message = file.message;
    return result;
  }
  return parseRunParameters(file.text, path);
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
  if (p.volume > kMaxVolume) {
    return formatText("param.txt: volume must lie in 1..%lld (2^62) information bits per point",
                      static_cast<long long>(kMaxVolume));
  }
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

void RunRandom::drawBits(std::uint8_t* bits, std::size_t count) {
  // A draw of 16384 or more is bit 30 of the state it leaves. Eight chains draw eight successive
  // values, and one step of every chain is eight steps of the generator, x -> A x + C (mod 2^32,
  // composed as in discard): the same states in the same order, with eight multiplications in
  // flight instead of one.
  constexpr std::size_t kChains = 8;
  std::size_t done = 0;
  if (count >= kChains) {
    std::uint32_t states[kChains];
    std::uint32_t state = state_;
    std::uint32_t multiplier = 1;
    std::uint32_t increment = 0;
    for (std::size_t k = 0; k < kChains; ++k) {
      state = state * 214013u + 2531011u;
      states[k] = state;
      multiplier *= 214013u;
      increment = increment * 214013u + 2531011u;
    }
    for (;;) {
      for (std::size_t k = 0; k < kChains; ++k)
        bits[done + k] = static_cast<std::uint8_t>((states[k] >> 30) & 1u);
      done += kChains;
      state_ = states[kChains - 1];
      if (count - done < kChains) break;
      for (std::uint32_t& chain : states)
        chain = chain * multiplier + increment;
    }
  }
  for (; done < count; ++done)
    bits[done] = next() >= 16384 ? 1 : 0;
}

}  // namespace tsim
