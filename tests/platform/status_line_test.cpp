/*
 * Checks the terminal codes of StatusLine: each show returns to the row start, writes its text and
 * erases the rest of the row, while clear erases only when something is shown.
 * ConsoleBesideStatusLine clears the line before console writes and key reads.
 */
#include "platform/status_line.h"

#include <gtest/gtest.h>

#include <string>

namespace tsim {
namespace {

TEST(StatusLineTest, EachTextReplacesTheLastOnTheSameRowAndClearLeavesItEmpty) {
  StringTextOut terminal;
  StatusLine line(terminal);
  line.clear();  // nothing shown: nothing to erase
  EXPECT_EQ(terminal.text(), "");
  line.show("first");
  line.show("2nd");
  EXPECT_TRUE(line.shown());
  line.clear();
  // This second clear adds nothing, since the line is already empty.
  line.clear();
  EXPECT_FALSE(line.shown());
  EXPECT_EQ(terminal.text(), "\rfirst\x1b[K\r2nd\x1b[K\r\x1b[K");
}

TEST(StatusLineTest, ConsoleTextIsWrittenOnlyAfterTheStatusLineIsCleared) {
  StringTextOut terminal;
  StatusLine line(terminal);
  RecordingConsole console("k");
  ConsoleBesideStatusLine beside(console, line);
  line.show("busy");
  beside.write("EbN0 is   3.00\n");
  EXPECT_EQ(terminal.text(), "\rbusy\x1b[K\r\x1b[K");
  EXPECT_EQ(console.text(), "EbN0 is   3.00\n");
  line.show("busy");
  EXPECT_EQ(beside.readKey(), 'k');
  EXPECT_FALSE(line.shown());
}

}  // namespace
}  // namespace tsim
