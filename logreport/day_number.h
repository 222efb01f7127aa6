// Days as the numbers yyyymmdd that the analyzer's options and the quarantine
// walk use, stepped one day forward or back.
#pragma once

#include <ctime>

namespace orvel::logreport {

// One day later. Numbers that are no valid date move forward to the next
// valid one (a month 0 to January 1 of the year, a month past 12 to January
// 1 of the next year, a day 0 to the 1st), so a walk always reaches its
// upper bound.
void NextDay(unsigned long& day);

// One day earlier (the day before March 1 of a leap year is February 29;
// the day before January 1 is December 31 of the year before).
void PreviousDay(unsigned long& day);

// The local date of `now` as yyyymmdd.
unsigned long DayNumberOf(std::time_t now);

// Yesterday's local date as yyyymmdd (the -n option).
unsigned long Yesterday(std::time_t now);

}  // namespace orvel::logreport
