/*
 * Checks that toWindows1251 keeps ASCII unchanged, turns each Cyrillic letter into one byte, and
 * turns any other character or a truncated sequence into one question mark.
 */
#include "platform/windows1251.h"

#include <gtest/gtest.h>

namespace tsim {
namespace {

TEST(Windows1251Test, AsciiPassesAndCyrillicMapsToSingleBytes) {
  EXPECT_EQ(toWindows1251("EsN0=%6.2f\n"), "EsN0=%6.2f\n");
  EXPECT_EQ(toWindows1251("дБ"), "\xE4\xC1");
  EXPECT_EQ(toWindows1251("АЯаяЁё"), "\xC0\xDF\xE0\xFF\xA8\xB8");
  EXPECT_EQ(toWindows1251("Номер итерации:"),
            "\xCD\xEE\xEC\xE5\xF0 \xE8\xF2\xE5\xF0\xE0\xF6\xE8\xE8:");
}

TEST(Windows1251Test, OtherCharactersBecomeQuestionMarks) {
  // The literal is split so that b is not read as another hex digit of the escape.
  EXPECT_EQ(toWindows1251("a\xE2\x82\xAC"
                          "b"),
            "a?b");                       // euro sign
  EXPECT_EQ(toWindows1251("\xD0"), "?");  // truncated sequence
}

}  // namespace
}  // namespace tsim
