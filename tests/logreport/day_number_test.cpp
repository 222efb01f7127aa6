/*
 * Steps day numbers of the form YYYYMMDD forward and back and turns a time into such a number. One
 * table is walked in both directions, another holds numbers that are no date and is walked
 * forward.
 */
#include "logreport/day_number.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace orvel::logreport {
namespace {

TEST(DayNumberTest, StepsAcrossMonthsYearsAndLeapDays) {
  struct {
    unsigned long day, next;
  } cases[] = {
      {20240228, 20240229}, {20240229, 20240301}, {20230228, 20230301}, {20241231, 20250101},
      {20240430, 20240501}, {20240115, 20240116}, {21000228, 21000301}, {20000228, 20000229},
  };
  // 2000 has a February 29 and 2100 has none, by the rule for full centuries.
  for (const auto& c : cases) {
    unsigned long forward = c.day;
    NextDay(forward);
    EXPECT_EQ(forward, c.next) << c.day;
    unsigned long back = c.next;
    PreviousDay(back);
    EXPECT_EQ(back, c.day) << c.next;
  }
}

// Numbers that are no date still move forward, so a walk from 0 ends.
TEST(DayNumberTest, WalkOverInvalidDaysReachesItsEnd) {
  struct {
    unsigned long day, next;
  } cases[] = {{0, 101}, {20241300, 20250101}, {20240200, 20240201}, {20240231, 20240301}};
  for (const auto& c : cases) {
    unsigned long day = c.day;
    NextDay(day);
    EXPECT_EQ(day, c.next) << c.day;
  }
  unsigned long day = 20231230;
  int steps = 0;
  // December 30 and 31 and January 1 and 2 make four steps; the bound of 10 ends the loop if
  // NextDay stops moving.
  for (; day <= 20240102 && steps < 10; NextDay(day)) ++steps;
  EXPECT_EQ(steps, 4);
}

// -n on March 1, 2024 analyses February 29.
TEST(DayNumberTest, YesterdayOfTheFirstOfMarchInALeapYear) {
  EXPECT_EQ(Yesterday(test::LocalNoon(2024, 3, 1)), 20240229u);
  EXPECT_EQ(DayNumberOf(test::LocalNoon(2024, 3, 1)), 20240301u);
}

}  // namespace
}  // namespace orvel::logreport
