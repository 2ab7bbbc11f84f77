#include "codec/code_description.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/input_file.h"
#include "platform/text_out.h"

namespace tsim {
namespace {

// Closes the stream on every way out of the reader.
class StreamCloser {
 public:
  explicit StreamCloser(std::FILE* stream) : stream_(stream) {}
  ~StreamCloser() {
    if (stream_ != nullptr) std::fclose(stream_);
  }
  StreamCloser(const StreamCloser&) = delete;
  StreamCloser& operator=(const StreamCloser&) = delete;

 private:
  std::FILE* stream_;
};

CodeFileResult failure(CodeFileStatus status, std::string message = {}) {
  CodeFileResult result;
  result.status = status;
  result.message = std::move(message);
  return result;
}

// Reads the patterns of encoder.txt through the C library's formatted input, as the program has
// always read them, and keeps the stream positions so that a failure can name its line and the
// text found there, and a number can be checked against the 32-bit range that %d would wrap.
class CodeReader {
 public:
  CodeReader(std::FILE* in, const std::string& text, const std::string& fileName)
      : in_(in), text_(text), fileName_(fileName) {}

  // Applies a "%d" pattern (with its literal prefix). False, with `problem` set, when the
  // pattern does not match (`what` names what was expected) or the number lies beyond the 32-bit
  // range (`label` comes before the number in that message).
  bool readNumber(const char* pattern, const std::string& what, const std::string& label,
                  int& value) {
    const long start = std::ftell(in_);
    long digitsStart = -1;
    // The literal part first, so that the number's own characters can be told apart.
    const std::string literal = std::string(pattern, std::string_view(pattern).find('%'));
    if (!literal.empty()) {
      int end = -1;
      [[maybe_unused]] const int ignored = std::fscanf(in_, (literal + "%n").c_str(), &end);
      if (end < 0) return mismatch(start, what);
    }
    digitsStart = std::ftell(in_);
    if (std::fscanf(in_, "%d", &value) != 1) return mismatch(start, what);
    lastNumberEnd_ = std::ftell(in_);
    const std::string written = trimmed(digitsStart, lastNumberEnd_);
    errno = 0;
    const long long wide = std::strtoll(written.c_str(), nullptr, 10);
    if (errno == ERANGE || wide < std::numeric_limits<int>::min() ||
        wide > std::numeric_limits<int>::max()) {
      problem_ =
          failure(CodeFileStatus::unusable,
                  at(digitsStart,
                     formatText("%s%s lies outside the 32-bit integer range %d..%d", label.c_str(),
                                written.c_str(), std::numeric_limits<int>::min(),
                                std::numeric_limits<int>::max())));
      return false;
    }
    return true;
  }

  // The optional closing word: read and ignored, but a number there or text glued to the last
  // number usually means a miscounted polynomial or a typo, so it is described.
  void readClosingWord(std::vector<std::string>& diagnostics, int lastCount) {
    const long start = std::ftell(in_);
    [[maybe_unused]] const int ignored = std::fscanf(in_, "%*s");
    const std::string word = trimmed(start, std::ftell(in_));
    if (word.empty()) return;
    const bool glued = start == lastNumberEnd_ && std::isspace(byteAt(start)) == 0;
    char* end = nullptr;
    errno = 0;
    std::strtol(word.c_str(), &end, 10);
    const bool numeric = end != word.c_str() && *end == '\0';
    if (glued) {
      diagnostics.push_back(
          at(start, formatText("\"%s\" glued to the number before it was ignored (the number "
                               "was read up to there)",
                               printable(word).c_str())));
    } else if (numeric && lastCount >= 0) {
      diagnostics.push_back(at(
          start, formatText("the closing word \"%s\" is a number: the last polynomial lists more "
                            "taps than its count %d and only the first %d were used",
                            printable(word).c_str(), lastCount, lastCount)));
    }
  }

  std::string at(long position, const std::string& what) const {
    return formatText("%s:%d: %s", fileName_.c_str(), lineAt(position), what.c_str());
  }

  CodeFileResult takeProblem() { return std::move(problem_); }

 private:
  bool mismatch(long start, const std::string& what) {
    const std::string found = nextWord(start);
    std::string text = found.empty() ? formatText("the file ends where %s belongs", what.c_str())
                                     : formatText("%s expected, found \"%s\"", what.c_str(),
                                                  printable(found).c_str());
    // A tap count that disagrees with the taps listed shows up here, one polynomial later.
    const bool numberFound =
        !found.empty() && (std::isdigit(static_cast<unsigned char>(found[0])) != 0 ||
                           found[0] == '-' || found[0] == '+');
    if (what.rfind("\"i=", 0) == 0 && numberFound) {
      text += " (does the polynomial before list more taps than its count?)";
    } else if (what.rfind("tap ", 0) == 0 && found.rfind("i=", 0) == 0) {
      text += " (does the polynomial list fewer taps than its count?)";
    }
    problem_ = failure(CodeFileStatus::malformed, at(start, text));
    return false;
  }

  int byteAt(long position) const {
    const std::size_t k = static_cast<std::size_t>(position);
    return k < text_.size() ? static_cast<unsigned char>(text_[k]) : ' ';
  }

  std::string trimmed(long first, long last) const {
    std::size_t a = static_cast<std::size_t>(first);
    const std::size_t b = std::min(static_cast<std::size_t>(last), text_.size());
    while (a < b && std::isspace(static_cast<unsigned char>(text_[a])) != 0)
      ++a;
    return a < b ? text_.substr(a, b - a) : std::string{};
  }

  // The word that starts at or after `position`, for quoting what stood where a pattern failed.
  std::string nextWord(long position) const {
    std::size_t a = static_cast<std::size_t>(position);
    while (a < text_.size() && std::isspace(static_cast<unsigned char>(text_[a])) != 0)
      ++a;
    std::size_t b = a;
    while (b < text_.size() && std::isspace(static_cast<unsigned char>(text_[b])) == 0)
      ++b;
    return text_.substr(a, b - a);
  }

  static std::string printable(const std::string& word) {
    constexpr std::size_t kLongest = 40;
    std::string shown;
    for (const char c : word) {
      if (shown.size() == kLongest) return shown + "...";
      const unsigned char u = static_cast<unsigned char>(c);
      shown += (u < 0x20 || u == 0x7f || c == '"') ? '?' : c;
    }
    return shown;
  }

  int lineAt(long position) const {
    // The line of the first character the pattern looked at, not of the blanks before it.
    std::size_t end = std::min(static_cast<std::size_t>(position), text_.size());
    while (end < text_.size() && std::isspace(static_cast<unsigned char>(text_[end])) != 0)
      ++end;
    return 1 + static_cast<int>(
                   std::count(text_.begin(), text_.begin() + static_cast<long>(end), '\n'));
  }

  std::FILE* in_;
  const std::string& text_;
  const std::string& fileName_;
  long lastNumberEnd_ = -1;
  CodeFileResult problem_;
};

// Taps listed twice in one polynomial are read as written, but the code then behaves as one with
// fewer taps while its distance counts them all.
void describeDuplicateTaps(const CodeDescription& code, const std::string& fileName,
                           std::vector<std::string>& diagnostics) {
  int polynomial = 0;
  for (int v = 0; v < code.nr; ++v) {
    for (int i = 0; i < code.nk; ++i, ++polynomial) {
      std::vector<int> sorted = code.generators[i][v];
      std::sort(sorted.begin(), sorted.end());
      const auto repeated = std::adjacent_find(sorted.begin(), sorted.end());
      if (repeated == sorted.end()) continue;
      diagnostics.push_back(formatText(
          "%s: polynomial %d (information branch %d, check branch %d) lists the tap %d twice; "
          "the code acts as one with fewer taps than its reported distance counts",
          fileName.c_str(), polynomial + 1, i, v, *repeated));
    }
  }
}

// The patterns of encoder.txt, read in the manner of formatted input: literal text must match
// exactly, a blank matches any white space (also none), numbers may carry a sign. The table of
// generators has room for 10 x 10 polynomials, so counts beyond it are rejected before the
// polynomials are read; taps are checked against 1000 as soon as each one is read.
CodeFileResult parseStream(std::FILE* in, const std::string& text, const std::string& fileName) {
  CodeFileResult result;
  CodeDescription& code = result.description;
  CodeReader reader(in, text, fileName);
  if (!reader.readNumber("nk=%d", "\"nk=<number>\" at the start of the file", "nk=", code.nk) ||
      !reader.readNumber("  nr=%d", "\"nr=<number>\"", "nr=", code.nr)) {
    return reader.takeProblem();
  }
  if (code.nk < 1 || code.nk > CodeDescription::kMaxBranches) {
    return failure(CodeFileStatus::unusable,
                   formatText("%s: the number of information branches nk=%d must lie in 1..%d",
                              fileName.c_str(), code.nk, CodeDescription::kMaxBranches));
  }
  if (code.nr < 0 || code.nr > CodeDescription::kMaxBranches) {
    return failure(CodeFileStatus::unusable,
                   formatText("%s: the number of check branches nr=%d must lie in 0..%d",
                              fileName.c_str(), code.nr, CodeDescription::kMaxBranches));
  }
  // The k-th polynomial of the file is g(k mod nk, k div nk): check branch outer, information
  // branch inner. The i= and v= numbers are read and not used.
  int polynomial = 0;
  int lastCount = -1;
  for (int v = 0; v < code.nr; ++v) {
    for (int i = 0; i < code.nk; ++i, ++polynomial) {
      int ignored = 0;
      int count = 0;
      const std::string which = formatText("polynomial %d", polynomial + 1);
      if (!reader.readNumber("  i=%d", "\"i=<number>\" of " + which, which + ": i=", ignored) ||
          !reader.readNumber("  v=%d", "\"v=<number>\" of " + which, which + ": v=", ignored) ||
          !reader.readNumber("%d", "the tap count of " + which, which + ": the tap count ",
                             count)) {
        return reader.takeProblem();
      }
      if (count < 0 || count > CodeDescription::kMaxTapCount) {
        return failure(
            CodeFileStatus::unusable,
            formatText("%s: polynomial %d has %d taps; the count must lie in 0..%d",
                       fileName.c_str(), polynomial + 1, count, CodeDescription::kMaxTapCount));
      }
      std::vector<int>& taps = code.generators[i][v];
      taps.reserve(static_cast<std::size_t>(count));
      for (int n = 0; n < count; ++n) {
        int tap = 0;
        const std::string what = formatText("tap %d of %d of %s", n + 1, count, which.c_str());
        if (!reader.readNumber("%d", what, which + ": the tap ", tap)) {
          return reader.takeProblem();
        }
        if (tap > CodeDescription::kMaxTap) return failure(CodeFileStatus::tapTooLarge);
        if (tap < 0) {
          return failure(CodeFileStatus::unusable,
                         formatText("%s: polynomial %d has the negative tap %d", fileName.c_str(),
                                    polynomial + 1, tap));
        }
        taps.push_back(tap);
      }
      lastCount = count;
    }
  }
  // One more word may close the file; it is read and ignored, and it may be missing.
  reader.readClosingWord(result.diagnostics, lastCount);
  describeDuplicateTaps(code, fileName, result.diagnostics);
  result.status = CodeFileStatus::ok;
  return result;
}

}  // namespace

CodeFileResult parseCodeDescription(const std::string& text, const std::string& fileName) {
  // An empty text cannot begin with nk=; it is handled here because an empty memory stream is
  // not portable.
  if (text.empty()) {
    return failure(CodeFileStatus::malformed,
                   fileName + ":1: the file is empty; it must begin with \"nk=<number>\"");
  }
  std::string buffer = text;
  std::FILE* in = fmemopen(buffer.data(), buffer.size(), "r");
  if (in == nullptr) return failure(CodeFileStatus::malformed, fileName + ": cannot be read");
  const StreamCloser closer(in);
  CodeFileResult result = parseStream(in, text, fileName);
  result.fileName = fileName;
  return result;
}

CodeFileResult readCodeDescriptionFile(const std::string& path) {
  const InputFile file = readInputFile(path);
  if (file.status != InputFileStatus::ok) return failure(CodeFileStatus::cannotOpen, file.message);
  return parseCodeDescription(file.text, path);
}

}  // namespace tsim
