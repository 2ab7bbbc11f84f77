#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/text_out.h"

namespace tsim {

// One line of text on a terminal, redrawn in place: each show() replaces what the previous one
// drew (carriage return, the text, erase to the end of the line), and clear() leaves the row
// empty with the cursor at its start, so the next ordinary line is written over it.
class StatusLine {
 public:
  explicit StatusLine(TextOut& terminal) : terminal_(terminal) {}
  void show(std::string_view text);
  void clear();
  bool shown() const { return shown_; }

 private:
  TextOut& terminal_;
  bool shown_ = false;
};

// A console that shares its terminal with a status line: the status line is cleared before any
// console text, so a console line never lands after the status text on the same row.
class ConsoleBesideStatusLine : public Console {
 public:
  ConsoleBesideStatusLine(Console& console, StatusLine& status)
      : console_(console), status_(status) {}
  void write(std::string_view bytes) override;
  void flush() override { console_.flush(); }
  int readKey() override;

 private:
  Console& console_;
  StatusLine& status_;
};

}  // namespace tsim
