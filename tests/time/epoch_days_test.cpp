#include "time/epoch_days.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace no2avk::time {
namespace {

// Days from 1970-01-01 counted by the Gregorian calendar (values of any date library).
TEST(DaysSince1970, OfTheYearAndTheDayAsRead) {
  struct Row {
    std::int32_t year;
    double day;
    double days;
  };
  for (const Row& row : {
           Row{1970, 1.0, 0.0}, Row{1970, 1.5, 0.5}, Row{1969, 1.0, -365.0},
           Row{2000, 1.0, 10957.0}, Row{2000, 60.0, 10957.0 + 59},  // 29 February 2000
           Row{2012, 366.75, 15340.0 + 365.75},
           Row{2013, 0.5, 15706.0 - 0.5},        // 31 December 2012, 12 UT
           Row{2013, 367.25, 15706.0 + 366.25},  // 2 January 2014, 6 UT
           Row{2100, 60.0, 47482.0 + 59},        // 1 March: 2100 has no 29 February
           Row{1600, 1.0, -135140.0}, Row{1, 1.0, -719162.0},
           Row{0, 1.0, -719162.0 - 366},  // year 0 is a leap year
       }) {
    EXPECT_EQ(DAYS_SINCE_1970(row.year, row.day), row.days) << row.year << " day " << row.day;
  }
}

// Every year against the standard library's proleptic Gregorian calendar.
TEST(DaysToNewYear, AgreesWithTheStandardCalendar) {
  for (int year = -2000; year <= 4000; ++year) {
    const std::chrono::sys_days new_year{std::chrono::year{year} / 1 / 1};
    ASSERT_EQ(DAYS_TO_NEW_YEAR(year), new_year.time_since_epoch().count()) << year;
  }
}

}  // namespace
}  // namespace no2avk::time
