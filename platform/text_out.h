#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tsim {

// A destination for report and console text. The simulation formats its lines with printf
// conventions (the report layout is defined by those conversions) and hands the bytes here, so a
// test can capture a whole run in memory while the program writes to a file or to the terminal.
class TextOut {
 public:
  virtual ~TextOut() = default;
  virtual void write(std::string_view bytes) = 0;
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

// Writes to a C stream that the caller owns (stdout) or that this object opened (a file).
class FileTextOut : public TextOut {
 public:
  // Wraps a stream owned elsewhere; it is not closed here.
  explicit FileTextOut(std::FILE* stream) : stream_(stream), owned_(false) {}
  // Opens (and empties) a file for writing; check isOpen().
  explicit FileTextOut(const std::string& path);
  ~FileTextOut() override;
  FileTextOut(const FileTextOut&) = delete;
  FileTextOut& operator=(const FileTextOut&) = delete;

  bool isOpen() const { return stream_ != nullptr; }
  void write(std::string_view bytes) override;
  void flush() override;
  // Closes an owned file now; later writes are dropped.
  void close();

 private:
  std::FILE* stream_;
  bool owned_;
};

// Discards everything.
class NullTextOut : public TextOut {
 public:
  void write(std::string_view) override {}
};

// printf into a std::string.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tsim
