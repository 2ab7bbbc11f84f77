#pragma once

#include <cstddef>
#include <string>

namespace tsim {

// Input files are small text files; anything larger is a mistake (a wrong file, a device, a
// link to an endless stream) that would otherwise be read until memory runs out.
inline constexpr std::size_t kMaxInputFileBytes = 1024 * 1024;

enum class InputFileStatus {
  ok,
  cannotOpen,  // missing, unreadable: `message` carries the system's reason
  notRegular,  // a folder, a device, a pipe
  tooLarge,    // more than kMaxInputFileBytes
  readError,
};

struct InputFile {
  InputFileStatus status = InputFileStatus::cannotOpen;
  std::string text;     // the whole file when ok
  std::string message;  // one line naming the path and the problem when not ok
};

// Reads a whole regular file of at most `limit` bytes. Never reads more than limit + 1 bytes,
// whatever the file claims to be, so a file that grows while it is read is refused as well.
InputFile readInputFile(const std::string& path, std::size_t limit = kMaxInputFileBytes);

}  // namespace tsim
