#pragma once

#include <optional>
#include <vector>

#include "codec/code_description.h"

namespace tsim {

// Two check equations of one information bit that share another information bit. Positions are
// relative to the bit itself: equation (v, -tap) is check bit -tap of check branch v, and the
// shared bit lies in information branch `sharedBranch` at offset `sharedOffset`.
struct OrthogonalityCollision {
  int infoBranch = 0;  // the branch of the bit whose equations collide
  int firstCheckBranch = 0;
  int firstTap = 0;
  int secondCheckBranch = 0;
  int secondTap = 0;
  int sharedBranch = 0;
  int sharedOffset = 0;
};

// What a code offers its threshold decoder, computed over the branches that take part in coding
// (the first four of each kind).
struct CodeProperties {
  int nk = 0;  // used branches
  int nr = 0;
  double rate = 0.0;    // nk / (nk + nr)
  int blockLength = 0;  // 2 x largest tap + 1, before any inner code
  // Check equations of an information bit, per information branch (taps of the branch over all
  // check branches); the code distance is 1 + the smallest of them.
  std::vector<int> equationsPerBit;
  int codeDistance = 0;
  // The first collision found (information branch, then check branch and tap in file order), or
  // none when the code is self-orthogonal.
  std::optional<OrthogonalityCollision> collision;
  // Errors among a bit's check equations that a hard-decision threshold decoder always corrects:
  // floor(J / 2) with J the fewest equations of a bit, for a self-orthogonal code; 0 otherwise.
  int guaranteedCorrectable = 0;
};

// Self-orthogonality: every information bit other than the decided one occurs in at most one of
// the decided bit's check equations (all differences of taps within and across the polynomials
// of an information branch distinct). A tap listed twice in one polynomial makes the bit's own
// equation count it twice; such a polynomial is reported as a collision of that equation with
// itself. Expects a description that parseCodeDescription accepted.
CodeProperties analyseCode(const CodeDescription& code);

}  // namespace tsim
