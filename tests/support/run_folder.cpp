#include "support/run_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace tsim::testing {

RunFolder::RunFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "thresholdsim-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

RunFolder::~RunFolder() {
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
  static const std::regex stamp(
      R"((Start time(?: of the simulation)?: )[A-Z][a-z]{2} [A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d\.\d{3})");
  static const std::regex elapsed(R"(((?:Modeling|Decoding) time: )\d+\.\d{3} s)");
  static const std::regex speed(R"(((?:Modeling|Decoding) speed: ) *[0-9.infa]+ kbps)");
  std::string masked = std::regex_replace(text, stamp, "$1<time>");
  masked = std::regex_replace(masked, elapsed, "$1<elapsed> s");
  return std::regex_replace(masked, speed, "$1<speed> kbps");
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

}  // namespace tsim::testing
