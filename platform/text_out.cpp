#include "platform/text_out.h"

#include <cstdarg>
#include <vector>

namespace tsim {
namespace {

std::string formatList(const char* format, std::va_list args) {
  std::va_list copy;
  va_copy(copy, args);
  char small[256];
  const int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return {};
  if (static_cast<std::size_t>(length) < sizeof small) return std::string(small, length);
  std::vector<char> large(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(large.data(), large.size(), format, args);
  return std::string(large.data(), length);
}

}  // namespace

void TextOut::printf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = formatList(format, args);
  va_end(args);
  write(text);
}

std::string formatText(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = formatList(format, args);
  va_end(args);
  return text;
}

FileTextOut::FileTextOut(const std::string& path)
    : stream_(std::fopen(path.c_str(), "w")), owned_(true) {}

FileTextOut::~FileTextOut() {
  close();
}

void FileTextOut::write(std::string_view bytes) {
  if (stream_ != nullptr && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream_);
}

void FileTextOut::flush() {
  if (stream_ != nullptr) std::fflush(stream_);
}

void FileTextOut::close() {
  if (owned_ && stream_ != nullptr) std::fclose(stream_);
  if (owned_) stream_ = nullptr;
}

}  // namespace tsim
