#pragma once

#include <string>
#include <string_view>

namespace tsim {

// The report's Russian lines are written as single-byte windows-1251 text, on the console and in
// result.txt alike. The literals stay readable UTF-8 in the source and are converted here:
// ASCII passes unchanged, the Cyrillic block (А..я, Ё, ё) maps to its windows-1251 byte, and any
// other character becomes '?'.
std::string toWindows1251(std::string_view utf8);

}  // namespace tsim
