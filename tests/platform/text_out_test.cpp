#include "platform/text_out.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tsim {
namespace {

TEST(TextOutTest, FormatsShortAndLongText) {
  StringTextOut out;
  out.printf("%6.2e|%10lld", 0.000123, 42LL);
  EXPECT_EQ(out.text(), "1.23e-04|        42");
  const std::string wide(1000, 'x');
  EXPECT_EQ(formatText("<%s>", wide.c_str()), "<" + wide + ">");
}

// A file in a fresh folder, removed at the end of the test.
class FileTextOutTest : public ::testing::Test {
 protected:
  FileTextOutTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "text-out-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    path_ = folder_ + "/report.txt";
  }
  ~FileTextOutTest() override { std::filesystem::remove_all(folder_); }

  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string folder_;
  std::string path_;
};

TEST_F(FileTextOutTest, CloseKeepsEverythingWritten) {
  FileTextOut out(path_);
  ASSERT_TRUE(out.isOpen());
  out.write("first section\n");
  out.flush();
  const std::string longSection(200000, 'x');  // handed to the file in several pieces
  out.write(longSection);
  out.write("\nlast line without a flush\n");
  out.close();
  EXPECT_EQ(contents(), "first section\n" + longSection + "\nlast line without a flush\n");
}

// A run that ends by an error leaves only complete sections, even when part of the torn one had
// already reached the file.
TEST_F(FileTextOutTest, DestroyedUnclosedFileIsCutBackToTheLastCompleteSection) {
  {
    FileTextOut out(path_);
    out.write("section one\n");
    out.flush();
    out.write("section two\n");
    out.flush();
    out.write(std::string(200000, 'y'));
    out.write("torn li");
  }
  EXPECT_EQ(contents(), "section one\nsection two\n");
}

TEST(FileTextOutDeviceTest, FullDeviceThrowsNamingTheFile) {
  FileTextOut out(std::string("/dev/full"));
  ASSERT_TRUE(out.isOpen());
  out.write("a line\n");
  try {
    out.flush();
    FAIL() << "the write to a full device was not reported";
  } catch (const OutputError& error) {
    EXPECT_STREQ(error.what(), "/dev/full: cannot be written (No space left on device)");
  }
  out.write("dropped after the failure\n");
  EXPECT_NO_THROW(out.close());
}

}  // namespace
}  // namespace tsim
