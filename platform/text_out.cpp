/*
 * Formats text and writes it to a file while keeping only whole sections. Bytes collect in
 * pending_, and flush() writes them out and records the file size as complete. A failed write, or
 * destruction without close(), truncates the file back to the last complete size before closing.
 * Errors become an OutputError naming the path. A FileTextOut whose open failed silently ignores
 * all output.
 */
#include "platform/text_out.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <vector>

namespace tsim {
namespace {

// Bytes gathered before they are handed to the file inside a long section.
constexpr std::size_t kPendingLimit = 1 << 16;

// Formats into a 256-byte stack buffer first. When vsnprintf reports a longer length, it formats
// again into a heap buffer of that length plus one. The copy is needed because a va_list cannot be
// read twice. For example, a 300-character result takes the second pass with 301 bytes.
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
    : descriptor_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)),
      path_(path) {}

FileTextOut::~FileTextOut() {
  if (descriptor_ >= 0) cutBackAndClose();
}

void FileTextOut::write(std::string_view bytes) {
  if (stream_ != nullptr) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream_);
    return;
  }
  if (descriptor_ < 0) return;
  pending_.append(bytes);
  // Long sections go out in pieces; the cut-back point stays at the last complete section.
  if (pending_.size() >= kPendingLimit) writePending();
}

void FileTextOut::flush() {
  if (stream_ != nullptr) {
    std::fflush(stream_);
    return;
  }
  if (descriptor_ < 0) return;
  writePending();
  completeSize_ = fileSize_;
}

void FileTextOut::close() {
  if (stream_ != nullptr) {
    std::fflush(stream_);
    return;
  }
  if (descriptor_ < 0) return;
  flush();
  const int descriptor = descriptor_;
  // descriptor_ is set to -1 before closing, so a throw from a failed close leaves the destructor
  // nothing to close or truncate again.
  descriptor_ = -1;
  // Some file systems report a failed write only here.
  if (::close(descriptor) != 0) throw OutputError(outputErrorText(path_, errno));
}

void FileTextOut::writePending() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t written = ::write(descriptor_, pending_.data() + done, pending_.size() - done);
    // An interrupted write is retried, and a zero-byte write is treated as EIO so the loop cannot
    // spin forever.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) fail(errno);
    if (written == 0) fail(EIO);
    done += static_cast<std::size_t>(written);
    fileSize_ += written;
  }
  pending_.clear();
}

void FileTextOut::fail(int error) {
  cutBackAndClose();
  throw OutputError(outputErrorText(path_, error));
}

void FileTextOut::cutBackAndClose() {
  pending_.clear();
  // A device such as /dev/full cannot be cut; it keeps nothing anyway.
  if (fileSize_ > completeSize_) static_cast<void>(::ftruncate(descriptor_, completeSize_));
  ::close(descriptor_);
  descriptor_ = -1;
}

std::string outputErrorText(const std::string& what, int error) {
  return what + ": cannot be written (" + std::strerror(error) + ")";
}

void reportFileSizeLimitAsWriteError() {
  // Ignoring SIGXFSZ makes a write past the process's file size limit fail with EFBIG instead of
  // ending the process, so it reaches the OutputError path.
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace tsim
