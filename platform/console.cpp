#include "platform/console.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tsim {

void StandardConsole::write(std::string_view bytes) {
  if (bytes.empty()) return;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  if (!written) throw OutputError(outputErrorText("standard output", errno));
  // A line is shown as soon as it is complete, whether the console is a terminal, a pipe or a
  // file: a long run must not keep its finished points in a buffer until it ends.
  if (bytes.find('\n') != std::string_view::npos) flush();
}

void StandardConsole::flush() {
  if (std::fflush(stdout) != 0) throw OutputError(outputErrorText("standard output", errno));
}

int StandardConsole::readKey() {
  flush();
  unsigned char key = 0;
  if (isatty(STDIN_FILENO) == 0) {
    return read(STDIN_FILENO, &key, 1) == 1 ? key : 0;
  }
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) {
    return read(STDIN_FILENO, &key, 1) == 1 ? key : 0;
  }
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  const ssize_t got = read(STDIN_FILENO, &key, 1);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return got == 1 ? key : 0;
}

int RecordingConsole::readKey() {
  ++keyReads_;
  if (nextKey_ >= keys_.size()) return 0;
  return static_cast<unsigned char>(keys_[nextKey_++]);
}

}  // namespace tsim
