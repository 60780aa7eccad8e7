/*
 * Checks the conversion of a day of the year and a year into day of month, month and year, with
 * exact equality throughout. A table of worked rows covers what a calendar cannot supply:
 * fractional days and years, days past the year's end, and the years where the every-fourth-year
 * rule departs from the Gregorian one. A sweep then compares whole days with the standard
 * library's calendar.
 */
#include "time/jjdat.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/value_check.hpp"

namespace no2avk::time {
namespace {

using no2avk::testing::Matches;

// One worked conversion, with want as {day of month, month, year}. A fraction stays in the day of
// month: day 32.5 of 2013 less the 31 days of January is 1.5 February. December takes any excess:
// 370 less 334 is 36.
struct JjdatCase {
  std::string what;
  double DAY;
  double YEAR;
  DATE want;
};

// clang-format off
const std::vector<JjdatCase> kJjdatCases = {
    {"first day",                                   1,    2013,   {1, 1, 2013}},
    {"common year, last of February",               59,   2013,   {28, 2, 2013}},
    {"common year, first of March",                 60,   2013,   {1, 3, 2013}},
    {"common year, last day",                       365,  2013,   {31, 12, 2013}},
    {"leap year, 29 February",                      60,   2012,   {29, 2, 2012}},
    {"leap year, first of March",                   61,   2012,   {1, 3, 2012}},
    {"leap year, last day",                         366,  2012,   {31, 12, 2012}},
    {"leap year, first of December",                336,  2012,   {1, 12, 2012}},
    {"common year, first of December",              335,  2013,   {1, 12, 2013}},
    {"1900 counts as a leap year",                  60,   1900,   {29, 2, 1900}},
    {"2100 counts as a leap year",                  60,   2100,   {29, 2, 2100}},
    {"2000 is a leap year",                         61,   2000,   {1, 3, 2000}},
    {"fractional day of year",                      32.5, 2013,   {1.5, 2, 2013}},
    {"past the end of the year stays in December",  370,  2013,   {36, 12, 2013}},
    {"a year with a fraction is never a leap year", 60,   2012.5, {1, 3, 2012.5}},
    {"negative year divisible by 4 is a leap year", 60,   -4,     {29, 2, -4}},
    {"negative year with remainder -2 is not",      60,   -2,     {1, 3, -2}},
    {"year 0 is a leap year",                       60,   0,      {29, 2, 0}},
    {"clamped first day, mid-January",              15,   2013,   {15, 1, 2013}},
    {"clamped last day, common year",               349,  2013,   {15, 12, 2013}},
    {"clamped last day, leap year",                 349,  2012,   {14, 12, 2012}},
};
// clang-format on

TEST(Jjdat, WorkedCases) {
  for (const JjdatCase& c : kJjdatCases) {
    SCOPED_TRACE(c.what);
    const DATE got = JJDAT(c.DAY, c.YEAR);
    // The tolerance 0 asks for the identical double, and EXPECT lets the other parts and rows
    // still be checked.
    EXPECT_TRUE(Matches(c.want[0], got[0], 0)) << "day of month";
    EXPECT_TRUE(Matches(c.want[1], got[1], 0)) << "month";
    EXPECT_TRUE(Matches(c.want[2], got[2], 0)) << "year";
  }
}

// Every day of every year from 1901 to 2099, where the every-fourth-year rule agrees with
// the Gregorian calendar, against the calendar of the standard library.
TEST(Jjdat, AgreesWithGregorianCalendarFrom1901To2099) {
  using namespace std::chrono;
  for (int y = 1901; y <= 2099; ++y) {
    const sys_days jan1{year{y} / January / 1};
    const int days_in_year = year{y}.is_leap() ? 366 : 365;
    for (int doy = 1; doy <= days_in_year; ++doy) {
      // Day 1 is 1 January itself, hence the minus one: day 60 of 2012 is 59 days later, 29
      // February.
      const year_month_day ymd{jan1 + days{doy - 1}};
      const DATE got = JJDAT(doy, y);
      // ASSERT ends the sweep at the first wrong date, so one broken rule does not flood the log.
      ASSERT_EQ(got[0], static_cast<double>(static_cast<unsigned>(ymd.day())))
          << y << " day " << doy;
      ASSERT_EQ(got[1], static_cast<double>(static_cast<unsigned>(ymd.month())))
          << y << " day " << doy;
      ASSERT_EQ(got[2], static_cast<double>(y));
    }
  }
}

}  // namespace
}  // namespace no2avk::time
