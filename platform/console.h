#pragma once

#include <string>

#include "platform/text_out.h"

namespace tsim {

// The program's console: formatted output plus a single key press.
class Console : public TextOut {
 public:
  // Reads one key. On a terminal: without echo and without waiting for Enter. Otherwise one byte
  // of standard input; end of input gives 0, so a run without a terminal never hangs.
  virtual int readKey() = 0;
};

// The real console: standard output and standard input. Every complete line is flushed at once;
// a failed write throws OutputError.
class StandardConsole : public Console {
 public:
  void write(std::string_view bytes) override;
  void flush() override;
  int readKey() override;
};

// A console for tests: keeps what was written and answers key reads from a script.
class RecordingConsole : public Console {
 public:
  explicit RecordingConsole(std::string keys = {}) : keys_(std::move(keys)) {}
  void write(std::string_view bytes) override { text_.append(bytes); }
  int readKey() override;
  const std::string& text() const { return text_; }
  int keyReads() const { return keyReads_; }

 private:
  std::string text_;
  std::string keys_;
  std::size_t nextKey_ = 0;
  int keyReads_ = 0;
};

}  // namespace tsim
