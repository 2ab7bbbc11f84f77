#pragma once

#include <array>
#include <string>
#include <vector>

namespace tsim {

// The encoder and decoder use the first four information and check branches; further branches
// of the file are read and kept but take no part.
inline constexpr int kUsedBranches = 4;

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
  cannotOpen,   // the file cannot be opened, is no regular file or is larger than 1 MiB
  malformed,    // a pattern did not match or the file ended early
  tapTooLarge,  // a tap of 1000 or more: the console message and a key wait
  unusable,     // read, but the program cannot work with it (a number out of range, ...)
};

struct CodeFileResult {
  CodeFileStatus status = CodeFileStatus::malformed;
  std::string fileName = "encoder.txt";  // as messages name it
  CodeDescription description;
  // Unless ok or tapTooLarge (whose text the console shows): one line naming the file, the line
  // and the problem.
  std::string message;
  // With ok: text that was read otherwise than it probably meant, one line each ("encoder.txt:3:
  // ..."): text glued to the last number, a number where the closing word belongs (a tap count
  // one short of the taps listed), a tap listed twice in one polynomial.
  std::vector<std::string> diagnostics;
};

// Reads the text of encoder.txt with the formatted-input rules: "nk=%d", "  nr=%d", then nr x nk
// polynomials (check branch outer, information branch inner), each "  i=%d", "  v=%d", the tap
// count and the taps, then an optional final word. A blank in a pattern matches any white space.
//
// A pure function of the text, for any bytes. With status ok, nk lies in 1..10, nr in 0..10, tap
// counts in 0..1000 and taps in 0..999; every number of the file lies in the 32-bit range (a
// number beyond it is refused as unusable instead of wrapping). `fileName` prefixes messages.
CodeFileResult parseCodeDescription(const std::string& text,
                                    const std::string& fileName = "encoder.txt");
// Reads the file (a regular file of at most 1 MiB) and parses it as above.
CodeFileResult readCodeDescriptionFile(const std::string& path);

}  // namespace tsim
