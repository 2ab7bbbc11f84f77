/*
 * Test support for running the programs. RunFolder makes a unique temporary folder and deletes it,
 * with its files, when destroyed. runExecutable writes the key input there and runs the program in
 * that folder through the shell, with input and both outputs redirected to hidden files, then
 * reads them back. maskTimes replaces clock-dependent lines so that runs compare exactly.
 * matchesGolden compares text with files under the source tree, or rewrites those files when the
 * update variable is set.
 */
#include "support/run_folder.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tsim::testing {

RunFolder::RunFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "thresholdsim-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so the buffer must be writable and afterwards
  // holds the created path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

RunFolder::~RunFolder() {
  // The error_code overload reports failures instead of throwing, and a throw escaping a
  // destructor would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void RunFolder::write(const std::string& name, const std::string& text) const {
  std::ofstream(path_ + "/" + name, std::ios::binary) << text;
}

bool RunFolder::exists(const std::string& name) const {
  return std::filesystem::exists(path_ + "/" + name);
}

std::string RunFolder::read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string maskTimes(const std::string& text) {
  // Line by line: the clock-dependent lines keep their words and lose their figures.
  static const struct {
    const char* prefix;
    const char* replacement;
  } kMasks[] = {
      {"Start time: ", "<time>"},           {"Start time of the simulation: ", "<time>"},
      {"Modeling time: ", "<elapsed> s"},   {"Decoding time: ", "<elapsed> s"},
      {"Modeling speed: ", "<speed> kbps"}, {"Decoding speed: ", "<speed> kbps"},
  };
  std::string masked;
  std::size_t start = 0;
  // Example: "Modeling time: 12.3 s\nx" becomes "Modeling time: <elapsed> s\nx". A last line
  // without a newline still has none after masking.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool newline = end != std::string::npos;
    if (!newline) end = text.size();
    std::string line = text.substr(start, end - start);
    for (const auto& mask : kMasks) {
      // rfind from position 0 matches only at the start of the line, and the whole rest of the
      // line is replaced.
      if (line.rfind(mask.prefix, 0) == 0) line = std::string(mask.prefix) + mask.replacement;
    }
    masked += line;
    if (newline) masked += '\n';
    start = end + 1;
  }
  return masked;
}

std::string readSourceFile(const std::string& relativePath) {
  std::ifstream in(std::string(THRESHOLDSIM_SOURCE_DIR) + "/" + relativePath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool updatingGolden() {
  return std::getenv("THRESHOLDSIM_UPDATE_GOLDEN") != nullptr;
}

void writeSourceFile(const std::string& relativePath, const std::string& text) {
  std::ofstream(std::string(THRESHOLDSIM_SOURCE_DIR) + "/" + relativePath, std::ios::binary)
      << text;
}

::testing::AssertionResult matchesGolden(const std::string& name, const std::string& actual) {
  const std::string path = "tests/golden/" + name;
  if (updatingGolden()) {
    writeSourceFile(path, actual);
    return ::testing::AssertionSuccess();
  }
  const std::string expected = readSourceFile(path);
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "differs from golden file " << path << "\n--- actual:\n"
                                       << actual << "\n--- expected:\n"
                                       << expected;
}

ProcessRun runExecutable(const RunFolder& folder, const std::string& executable,
                         const std::string& arguments, const std::string& keys) {
  folder.write(".keys", keys);
  // The arguments stay unquoted so that the shell splits them into words, which lets a caller pass
  // several options or a whole mpirun command line.
  const std::string command = "cd '" + folder.path() + "' && '" + executable + "' " + arguments +
                              " < .keys > .console 2> .errors";
  const int raw = std::system(command.c_str());
  ProcessRun run;
  // A program ended by a signal has no exit code, so the status becomes -1, which a non-zero check
  // also accepts.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.console = folder.read(".console");
  run.errors = folder.read(".errors");
  return run;
}

}  // namespace tsim::testing
