#pragma once

#include <array>
#include <string>
#include <vector>

namespace tsim {

// The code as written in encoder.txt: nk information branches, nr check branches and one
// generating polynomial g(i, v) per pair, a list of tap positions in file order. A tap tau in
// g(i, v) makes information bit p + tau of branch i enter check bit p of branch v (mod L).
struct CodeDescription {
  static constexpr int kMaxBranches = 10;  // room in the table
  static constexpr int kMaxTap = 999;      // taps lie in 0..999
  static constexpr int kMaxTapCount = 1000;

  int nk = 0;  // as read (before clamping to 4)
  int nr = 0;
  // generators[i][v]: taps of g(i, v) in file order; i information branch, v check branch.
  std::array<std::array<std::vector<int>, kMaxBranches>, kMaxBranches> generators{};
};

enum class CodeFileStatus {
  ok,
  cannotOpen,   // the file cannot be opened: silent
  malformed,    // a pattern did not match or the file ended early: silent
  tapTooLarge,  // a tap of 1000 or more: the console message and a key wait
  unusable,     // read, but the program cannot work with it: `message` says why
};

struct CodeFileResult {
  CodeFileStatus status = CodeFileStatus::malformed;
  CodeDescription description;
  std::string message;  // for `unusable`: one line naming the problem
};

// Reads the text of encoder.txt with the formatted-input rules: "nk=%d", "  nr=%d", then nr x nk
// polynomials (check branch outer, information branch inner), each "  i=%d", "  v=%d", the tap
// count and the taps, then an optional final word. A blank in a pattern matches any white space.
CodeFileResult parseCodeDescription(const std::string& text);
CodeFileResult readCodeDescriptionFile(const std::string& path);

}  // namespace tsim
