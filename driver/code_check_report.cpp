/*
 * Writes the --check-code report for a code file. File errors end it early with status 1.
 * Otherwise the diagnostics go to the error stream and the properties from analyseCode are printed
 * line by line. The codec's own validation, the check-branch count and self-orthogonality then
 * decide the exit status.
 */
#include "driver/code_check_report.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "channel/capacity_limit.h"
#include "codec/code_check.h"
#include "codec/multi_threshold_codec.h"

namespace tsim {
namespace {

// Gives a single number when every branch has the same count, otherwise the range and each count:
// {3, 4, 3} gives "3 to 4 (branch by branch: 3 4 3)", and an empty list gives "0".
std::string equationCounts(const std::vector<int>& counts) {
  if (counts.empty()) return "0";
  const auto [fewest, most] = std::minmax_element(counts.begin(), counts.end());
  if (*fewest == *most) return std::to_string(*fewest);
  std::string text = formatText("%d to %d (branch by branch:", *fewest, *most);
  for (const int count : counts)
    text += " " + std::to_string(count);
  return text + ")";
}

}  // namespace

int writeCodeCheck(const CodeFileResult& file, const std::string& name, TextOut& out,
                   TextOut& errors) {
  if (file.status == CodeFileStatus::tapTooLarge) {
    errors.printf("%s: a tap of 1000 or more; taps lie in 0..%d\n", name.c_str(),
                  CodeDescription::kMaxTap);
    return 1;
  }
  if (file.status != CodeFileStatus::ok) {
    errors.printf("%s\n", file.message.c_str());
    return 1;
  }
  for (const std::string& line : file.diagnostics)
    errors.printf("%s\n", line.c_str());
  // The codec's check of the description, called with an empty first argument and 1. Its message
  // is held back until after the properties are printed, so a code the codec rejects still gets
  // its full report.
  const std::string codecProblem = validateCodecSettings({}, 1, file.description);
  const CodeProperties p = analyseCode(file.description);
  // The rate is reduced by the gcd: nk=2, nr=2 gives gcd(2, 4)=2 and R=1/2. std::gcd is 0 only
  // when nk and nk + nr are both 0, and then the fraction line is skipped.
  const int divisor = std::gcd(p.nk, p.nk + p.nr);
  out.printf("Code of %s\n", name.c_str());
  out.printf("Information branches: nk=%d\nCheck branches: nr=%d\n", p.nk, p.nr);
  if (divisor > 0) {
    out.printf("Code rate: R=%d/%d (%.4f)\n", p.nk / divisor, (p.nk + p.nr) / divisor, p.rate);
  }
  out.printf("Block length: L=%d\n", p.blockLength);
  out.printf("Check equations per information bit: %s\n",
             equationCounts(p.equationsPerBit).c_str());
  out.printf("Code distance: %d\n", p.codeDistance);
  if (p.collision) {
    const OrthogonalityCollision& c = *p.collision;
    out.printf(
        "Self-orthogonal: no: for a bit of information branch %d, the check equations of tap %d "
        "(check branch %d) and tap %d (check branch %d) share the information bit %d positions "
        "from it in branch %d\n",
        c.infoBranch, c.firstTap, c.firstCheckBranch, c.secondTap, c.secondCheckBranch,
        c.sharedOffset, c.sharedBranch);
    out.printf("Errors corrected for certain by the threshold decoder: none guaranteed\n");
  } else {
    out.printf("Self-orthogonal: yes\n");
    out.printf(
        "Errors corrected for certain by the hard-decision threshold decoder: %d among a bit's "
        "check equations\n",
        p.guaranteedCorrectable);
  }
  if (p.rate > 0.0 && p.rate < 1.0) {
    out.printf(
        "Capacity limit of the rate (Eb/N0): %.3f dB with hard decisions (binary symmetric "
        "channel), %.3f dB with soft decisions (binary-input AWGN channel)\n",
        hardDecisionLimitDb(p.rate), softDecisionLimitDb(p.rate));
  }
  if (!codecProblem.empty()) {
    errors.printf("%s: %s\n", name.c_str(), codecProblem.c_str());
    return 1;
  }
  if (p.nr < 1) {
    errors.printf("%s: a code without check branches gives the decoder nothing to work with\n",
                  name.c_str());
    return 1;
  }
  // A code that passes the codec's check and has check branches still gets status 1 when it is not
  // self-orthogonal.
  return p.collision ? 1 : 0;
}

}  // namespace tsim
