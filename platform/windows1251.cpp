/*
 * Converts UTF-8 to windows-1251 one input sequence at a time, writing one output byte per
 * sequence: ASCII is copied, two-byte Cyrillic codes are mapped, and everything else becomes '?'.
 */
#include "platform/windows1251.h"

namespace tsim {

std::string toWindows1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Decode one multi-byte sequence; only two-byte ones can be Cyrillic.
    std::size_t length = (lead >= 0xF0) ? 4 : (lead >= 0xE0) ? 3 : 2;
    // A sequence cut off by the end of input still produces one output byte, and i then lands
    // exactly at the end.
    if (i + length > utf8.size()) length = utf8.size() - i;
    unsigned code = 0;
    if (length == 2)
      code = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
    char byte = '?';
    if (code >= 0x410 && code <= 0x44F) {
      // The block is contiguous in both encodings: U+0410 gives 0xC0 and U+044F gives 0xFF.
      byte = static_cast<char>(0xC0 + (code - 0x410));
    } else if (code == 0x401) {
      byte = static_cast<char>(0xA8);
    } else if (code == 0x451) {
      byte = static_cast<char>(0xB8);
    }
    out.push_back(byte);
    i += length;
  }
  return out;
}

}  // namespace tsim
