/*
 * Tests the clock helpers with ManualClock, which hands out a given list of wall times and then
 * repeats the last. It checks milliseconds padded to three digits, the classic day-month text and
 * elapsed time that borrows a second.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace tsim {
namespace {

TEST(ClockTest, StartStampHasDayMonthTimeAndMilliseconds) {
  // Tue Mar 03 09:12:51 UTC 2026, 7 ms.
  const WallTime start{1772529171, 7};
  ManualClock clock(0, {start});
  EXPECT_EQ(timeStampText(clock, start), "Tue Mar 03 09:12:51.007");
}

TEST(ClockTest, ClassicTextPadsDayAndClock) {
  // Weekday and month are zero-based here: weekday 0 gives Sun and month 11 gives Dec.
  EXPECT_EQ(classicTimeText(0, 11, 5, 0, 3, 9), "Sun Dec 05 00:03:09");
}

TEST(ClockTest, ElapsedBorrowsFromSeconds) {
  // 100 − 900 ms is negative, so one second is borrowed: 1 s and 200 ms, that is 1.2 s.
  const Elapsed e = elapsedBetween(WallTime{100, 900}, WallTime{102, 100});
  EXPECT_EQ(e.seconds, 1);
  EXPECT_EQ(e.milliseconds, 200);
  EXPECT_DOUBLE_EQ(e.asSeconds(), 1.2);
  const Elapsed same = elapsedBetween(WallTime{5, 250}, WallTime{5, 250});
  EXPECT_EQ(same.seconds, 0);
  EXPECT_EQ(same.milliseconds, 0);
}

TEST(ClockTest, ManualClockRepeatsItsLastTime) {
  ManualClock clock(42, {WallTime{1, 2}, WallTime{3, 4}});
  EXPECT_EQ(clock.calendarSeconds(), 42);
  EXPECT_EQ(clock.now().seconds, 1);
  EXPECT_EQ(clock.now().milliseconds, 4);
  // The list holds two times, so this third call repeats the last one.
  EXPECT_EQ(clock.now().seconds, 3);
}

}  // namespace
}  // namespace tsim
