#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tsim {

// A write that did not reach its destination (a full disk, a closed pipe, a file size limit).
// The run cannot go on producing figures that nobody will see: it ends with this message.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A destination for report and console text. The simulation formats its lines with printf
// conventions (the report layout is defined by those conversions) and hands the bytes here, so a
// test can capture a whole run in memory while the program writes to a file or to the terminal.
class TextOut {
 public:
  virtual ~TextOut() = default;
  virtual void write(std::string_view bytes) = 0;
  // Everything written so far is complete (a whole line, a whole report section): it goes to the
  // destination now. Destinations that can fail throw OutputError.
  virtual void flush() {}

  // printf-style formatting into this destination.
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// Collects everything written, for tests and for building text in memory.
class StringTextOut : public TextOut {
 public:
  void write(std::string_view bytes) override { text_.append(bytes); }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

// Writes to a C stream owned elsewhere (the error stream), or to a file this object creates.
//
// A stream owned elsewhere is written as well as it can be: it is where failures are explained,
// so there is nowhere left to report its own.
//
// A file is written in whole units: what was written up to a flush() is a complete section, and
// a reader must never find a torn section at its end that could be taken for data. Every write is
// checked; when one fails, the file is cut back to the end of the last complete section, closed,
// and OutputError is thrown. A file destroyed without close() (a run ended by an error) is cut
// back the same way; close() keeps everything and reports a failure to close.
class FileTextOut : public TextOut {
 public:
  explicit FileTextOut(std::FILE* stream) : stream_(stream) {}
  // Creates (or empties) the file; check isOpen().
  explicit FileTextOut(const std::string& path);
  ~FileTextOut() override;
  FileTextOut(const FileTextOut&) = delete;
  FileTextOut& operator=(const FileTextOut&) = delete;

  bool isOpen() const { return stream_ != nullptr || descriptor_ >= 0; }
  void write(std::string_view bytes) override;
  void flush() override;
  // Writes what is pending and closes the file; later writes are dropped.
  void close();

 private:
  void writePending();
  [[noreturn]] void fail(int error);
  void cutBackAndClose();

  std::FILE* stream_ = nullptr;
  int descriptor_ = -1;
  std::string path_;
  std::string pending_;         // written but not yet handed to the file
  long long completeSize_ = 0;  // file size at the end of the last complete section
  long long fileSize_ = 0;      // bytes handed to the file
};

// Discards everything.
class NullTextOut : public TextOut {
 public:
  void write(std::string_view) override {}
};

// printf into a std::string.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Makes a write beyond the process's file size limit fail with an error (EFBIG) instead of ending
// the process by a signal in the middle of a section, so that a report reaching the limit is cut
// back to its last complete section like after any other failed write. Programs call it first.
void reportFileSizeLimitAsWriteError();

// "<what>: <reason for errno>", the text of an OutputError.
std::string outputErrorText(const std::string& what, int error);

}  // namespace tsim
