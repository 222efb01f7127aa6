/*
 * Steps decimal yyyymmdd numbers by splitting them with division and remainder, changing one part
 * and joining them again. Both step functions work in place and also accept numbers that are no
 * date. The local clock enters only through DayNumberOf, on which Yesterday builds.
 */
#include "logreport/day_number.h"

namespace orvel::logreport {
namespace {

bool IsLeapYear(unsigned long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned long MonthLength(unsigned long year, unsigned long month) {
  static constexpr unsigned long kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kLengths[month - 1];
}

unsigned long Join(unsigned long year, unsigned long month, unsigned long day) {
  return year * 10000 + month * 100 + day;
}

}  // namespace

void NextDay(unsigned long& number) {
  const unsigned long year = number / 10000;
  const unsigned long month = number / 100 % 100;
  const unsigned long day = number % 100;
  // The month is checked first because MonthLength indexes its table with month - 1. 20240228
  // steps to 20240229, 20231231 to 20240101, and the impossible 20230231 to 20230301.
  if (month < 1) {
    number = Join(year, 1, 1);
  } else if (month > 12) {
    number = Join(year + 1, 1, 1);
  } else if (day < 1) {
    number = Join(year, month, 1);
  } else if (day >= MonthLength(year, month)) {
    number = month == 12 ? Join(year + 1, 1, 1) : Join(year, month + 1, 1);
  } else {
    number = Join(year, month, day + 1);
  }
}

void PreviousDay(unsigned long& number) {
  unsigned long year = number / 10000;
  unsigned long month = number / 100 % 100;
  const unsigned long day = number % 100;
  if (month > 12) {
    number = Join(year, 12, 31);
    return;
  }
  // A day past the month's end falls back to its last day, so 20230231 becomes 20230228, not
  // 20230230.
  if (month >= 1 && day > MonthLength(year, month)) {
    number = Join(year, month, MonthLength(year, month));
    return;
  }
  if (month >= 1 && day > 1) {
    number = Join(year, month, day - 1);
    return;
  }
  // The last day of the month before.
  if (month <= 1) {
    // The year is unsigned and would wrap around below 0, so the walk stops at 0.
    if (year == 0) {
      number = 0;
      return;
    }
    --year;
    month = 12;
  } else {
    --month;
  }
  number = Join(year, month, MonthLength(year, month));
}

unsigned long DayNumberOf(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0.
  return Join(static_cast<unsigned long>(local.tm_year) + 1900, static_cast<unsigned long>(local.tm_mon) + 1,
              static_cast<unsigned long>(local.tm_mday));
}

unsigned long Yesterday(std::time_t now) {
  unsigned long day = DayNumberOf(now);
  PreviousDay(day);
  return day;
}

}  // namespace orvel::logreport
