/*
 * Writes a file through a temporary file beside it, which is synced and then renamed over the
 * target, so the target changes in one step or not at all. Only the first failing step and its
 * errno are kept for the message. The later steps still run, so the descriptor is always closed.
 * On any failure after the temporary file was created, that file is removed.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tsim {
namespace {

// The temporary file stays in the target's folder because a rename replaces the target in one step
// only within one file system. For example, "out/res.txt" in process 42 gives
// "out/.res.txt.42.tmp", and a bare "res.txt" gives ".res.txt.42.tmp".
std::string temporaryPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + "." + std::to_string(static_cast<long long>(::getpid())) + ".tmp";
}

std::string failure(const std::string& path, const char* step, int error) {
  return path + ": cannot be written (" + step + ": " + std::strerror(error) + ")";
}

// Writes all of `content`, going on after partial writes and interruptions.
bool writeAll(int descriptor, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(descriptor, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::string replaceFileAtomically(const std::string& path, std::string_view content) {
  const std::string temporary = temporaryPath(path);
  const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) return failure(path, "create", errno);
  const char* step = nullptr;  // the first step that failed, with its errno
  int error = 0;
  const auto fail = [&](const char* what) {
    if (step != nullptr) return;
    step = what;
    error = errno;
  };
  if (!writeAll(descriptor, content)) {
    fail("write");
  } else if (::fsync(descriptor) != 0) {
    fail("sync");
  }
  // Close runs even after a failed write or sync, so the descriptor is not left open; its error is
  // kept only when no earlier step failed.
  if (::close(descriptor) != 0) fail("close");
  if (step == nullptr && ::rename(temporary.c_str(), path.c_str()) != 0) fail("rename");
  if (step == nullptr) return {};
  ::unlink(temporary.c_str());
  return failure(path, step, error);
}

}  // namespace tsim
