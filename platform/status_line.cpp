/*
 * Draws the status line with a carriage return and the terminal's erase-to-end-of-line sequence,
 * flushing each time so it appears at once. The wrapping console clears the line before passing on
 * any write or key read.
 */
#include "platform/status_line.h"

namespace tsim {
namespace {

constexpr std::string_view kEraseToEndOfLine = "\x1b[K";

}  // namespace

void StatusLine::show(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 8);
  line += '\r';
  line += text;
  line += kEraseToEndOfLine;
  terminal_.write(line);
  terminal_.flush();
  shown_ = true;
}

void StatusLine::clear() {
  if (!shown_) return;
  std::string line = "\r";
  line += kEraseToEndOfLine;
  terminal_.write(line);
  terminal_.flush();
  shown_ = false;
}

void ConsoleBesideStatusLine::write(std::string_view bytes) {
  status_.clear();
  console_.write(bytes);
}

int ConsoleBesideStatusLine::readKey() {
  status_.clear();
  return console_.readKey();
}

}  // namespace tsim
