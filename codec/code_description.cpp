#include "codec/code_description.h"

#include <cstdio>
#include <string>
#include <vector>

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

// Reads one "%d"-style pattern; true when the number was converted.
bool readNumber(std::FILE* in, const char* pattern, int& value) {
  return std::fscanf(in, pattern, &value) == 1;
}

// The patterns of encoder.txt, read in the manner of formatted input: literal text must match
// exactly, a blank matches any white space (also none), numbers may carry a sign. The table of
// generators has room for 10 x 10 polynomials, so counts beyond it are rejected before the
// polynomials are read; taps are checked against 1000 as soon as each one is read.
CodeFileResult parseStream(std::FILE* in) {
  CodeFileResult result;
  CodeDescription& code = result.description;
  if (!readNumber(in, "nk=%d", code.nk)) return failure(CodeFileStatus::malformed);
  if (!readNumber(in, "  nr=%d", code.nr)) return failure(CodeFileStatus::malformed);
  if (code.nk < 1 || code.nk > CodeDescription::kMaxBranches) {
    return failure(CodeFileStatus::unusable,
                   formatText("encoder.txt: the number of information branches nk=%d must lie "
                              "in 1..%d",
                              code.nk, CodeDescription::kMaxBranches));
  }
  if (code.nr < 0 || code.nr > CodeDescription::kMaxBranches) {
    return failure(CodeFileStatus::unusable,
                   formatText("encoder.txt: the number of check branches nr=%d must lie in 0..%d",
                              code.nr, CodeDescription::kMaxBranches));
  }
  // The k-th polynomial of the file is g(k mod nk, k div nk): check branch outer, information
  // branch inner. The i= and v= numbers are read and not used.
  int polynomial = 0;
  for (int v = 0; v < code.nr; ++v) {
    for (int i = 0; i < code.nk; ++i, ++polynomial) {
      int ignored = 0;
      int count = 0;
      if (!readNumber(in, "  i=%d", ignored) || !readNumber(in, "  v=%d", ignored) ||
          !readNumber(in, "%d", count)) {
        return failure(CodeFileStatus::malformed);
      }
      if (count < 0 || count > CodeDescription::kMaxTapCount) {
        return failure(CodeFileStatus::unusable,
                       formatText("encoder.txt: polynomial %d has %d taps; the count must lie "
                                  "in 0..%d",
                                  polynomial + 1, count, CodeDescription::kMaxTapCount));
      }
      std::vector<int>& taps = code.generators[i][v];
      taps.reserve(static_cast<std::size_t>(count));
      for (int n = 0; n < count; ++n) {
        int tap = 0;
        if (!readNumber(in, "%d", tap)) return failure(CodeFileStatus::malformed);
        if (tap > CodeDescription::kMaxTap) return failure(CodeFileStatus::tapTooLarge);
        if (tap < 0) {
          return failure(CodeFileStatus::unusable,
                         formatText("encoder.txt: polynomial %d has the negative tap %d",
                                    polynomial + 1, tap));
        }
        taps.push_back(tap);
      }
    }
  }
  // One more word may close the file; it is read and ignored, and it may be missing.
  [[maybe_unused]] const int closingWord = std::fscanf(in, "%*s");
  result.status = CodeFileStatus::ok;
  return result;
}

}  // namespace

CodeFileResult parseCodeDescription(const std::string& text) {
  // An empty text cannot begin with nk=; it is handled here because an empty memory stream is
  // not portable.
  if (text.empty()) return failure(CodeFileStatus::malformed);
  std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (in == nullptr) return failure(CodeFileStatus::malformed);
  const StreamCloser closer(in);
  return parseStream(in);
}

CodeFileResult readCodeDescriptionFile(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) return failure(CodeFileStatus::cannotOpen);
  const StreamCloser closer(in);
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
    text.append(buffer, got);
  return parseCodeDescription(text);
}

}  // namespace tsim
