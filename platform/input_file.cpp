/*
 * Reads a small input file whole and turns each way it can fail into a status plus one message
 * line, rather than an exception. The stream is opened first and checked as a regular file through
 * its own descriptor. It is then read in 8192-byte pieces until a short read, with the size
 * checked after each piece. FileCloser closes the stream on every return path.
 */
#include "platform/input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/text_out.h"

namespace tsim {
namespace {

InputFile failure(InputFileStatus status, std::string message) {
  InputFile file;
  file.status = status;
  file.message = std::move(message);
  return file;
}

class FileCloser {
 public:
  explicit FileCloser(std::FILE* file) : file_(file) {}
  ~FileCloser() { std::fclose(file_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  std::FILE* file_;
};

}  // namespace

InputFile readInputFile(const std::string& path, std::size_t limit) {
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) {
    return failure(InputFileStatus::cannotOpen,
                   formatText("%s: cannot be opened (%s)", path.c_str(), std::strerror(errno)));
  }
  const FileCloser closer(stream);
  // The check is made on the opened file, so a name replaced in between cannot slip through.
  struct stat info {};
  if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) {
    return failure(InputFileStatus::notRegular,
                   formatText("%s: not a regular file (a folder, device or pipe)", path.c_str()));
  }
  InputFile file;
  char buffer[8192];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream);
    file.text.append(buffer, got);
    // Checked after each piece, so memory never holds more than the limit plus one buffer, and a
    // file of exactly limit bytes still passes.
    if (file.text.size() > limit) {
      return failure(InputFileStatus::tooLarge,
                     formatText("%s: larger than %zu bytes; not an input file of this program",
                                path.c_str(), limit));
    }
    // A short read means either end of file or an error; the ferror check below tells the two
    // apart.
    if (got < sizeof buffer) break;
  }
  if (std::ferror(stream) != 0) {
    return failure(InputFileStatus::readError,
                   formatText("%s: read error (%s)", path.c_str(), std::strerror(errno)));
  }
  file.status = InputFileStatus::ok;
  return file;
}

}  // namespace tsim
