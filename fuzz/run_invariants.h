#pragma once

#include <string>

#include "codec/code_description.h"
#include "driver/run_description.h"
#include "driver/run_parameters.h"

namespace tsim::fuzz {

// The shipped example's files, for a harness that varies only the other input.
extern const char* const kShippedParams;
extern const char* const kShippedCode;

// What every described run must satisfy, accepted or refused: a refusal says why in one line;
// an accepted run has its counts, its Eb/N0 values and its codec inside the ranges the program
// relies on. Aborts (a finding) otherwise.
void checkDescribedRun(const LoadedRun& loaded);

// A message meant for one line of the error stream: not empty, no line break.
bool isOneLine(const std::string& text);

}  // namespace tsim::fuzz
