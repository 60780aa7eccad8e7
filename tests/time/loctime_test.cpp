#include "time/loctime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/value_check.hpp"

namespace no2avk::time {
namespace {

using no2avk::testing::Matches;

// Day of the year as the difference of two day counts, the way the local time uses it.
double DayOfYear(const DATE& date) {
  return DFACT(date) - DFACT({31, 12, date[2] - 1});
}

struct DoyCase {
  DATE date;
  double DOY;
};

TEST(Dfact, DayOfYear) {
  // clang-format off
  const std::vector<DoyCase> cases = {
      {{1, 1, 2013},     1},
      {{28, 2, 2013},    59},
      {{1, 3, 2013},     60},
      {{29, 2, 2012},    60},
      {{1, 3, 2012},     61},
      {{31, 12, 2012},   366},
      {{31, 12, 2013},   365},
      {{12, 2, 2013},    43},
      {{3, 11, 2013},    307},
      {{1, 1, 2000},     1},
      {{1, 3, 2000},     61},
      {{31, 12, 2000},   366},
      // The day count is Gregorian: 1900 and 2100 have no 29 February, so the date that the
      // every-fourth-year rule calls 29 February lands on 1 March.
      {{29, 2, 1900},    60},
      {{1, 3, 1900},     60},
      {{31, 12, 1900},   365},
      {{29, 2, 2100},    60},
      {{1, 3, 2100},     60},
      {{15.25, 7, 2013}, 196.25},
  };
  // clang-format on
  for (const DoyCase& c : cases) {
    EXPECT_TRUE(Matches(c.DOY, DayOfYear(c.date), 0))
        << c.date[0] << "." << c.date[1] << "." << c.date[2];
  }
}

// The count is checked against the calendar of the standard library, day by day from
// 1 January of year 1 to 31 December 4000: every month and century term must step by
// exactly one day, the Gregorian leap days included. The count's origin is its own, so
// both counts are taken from the first day of the range.
TEST(Dfact, ConsecutiveGregorianDays) {
  using namespace std::chrono;
  const sys_days first{year{1} / January / 1};
  const sys_days stop{year{4001} / January / 1};
  const double origin = DFACT({1, 1, 1});
  long mismatches = 0;
  for (sys_days d = first; d < stop; d += days{1}) {
    const year_month_day ymd{d};
    const DATE date = {static_cast<double>(static_cast<unsigned>(ymd.day())),
                       static_cast<double>(static_cast<unsigned>(ymd.month())),
                       static_cast<double>(static_cast<int>(ymd.year()))};
    const double want = static_cast<double>((d - first).count());
    const double got = DFACT(date) - origin;
    if (got != want && ++mismatches <= 5) {
      ADD_FAILURE() << static_cast<int>(ymd.year()) << "-" << static_cast<unsigned>(ymd.month())
                    << "-" << static_cast<unsigned>(ymd.day()) << ": want " << want << " got "
                    << got;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Any month other than exactly 1 or 2 is counted with the March-to-December formula:
// month 0 then lies 33 days (not 31) before January.
TEST(Dfact, OnlyMonthsOneAndTwoTakeTheJanuaryFormula) {
  EXPECT_TRUE(Matches(-33, DFACT({1, 0, 2013}) - DFACT({1, 1, 2013}), 0));
}

// The previous-year reference of the local time: 31 December just before 1 January.
TEST(Dfact, YearBoundary) {
  for (const double y : {1.0, 1600.0, 1700.0, 1900.0, 2000.0, 2013.0, 2100.0, 2400.0}) {
    EXPECT_TRUE(Matches(1, DFACT({1, 1, y}) - DFACT({31, 12, y - 1}), 0)) << y;
  }
}

struct LocTimeCase {
  std::string what;
  DATE date;
  double LON_WEST;
  double HOUR;
  double LOCAL_TIME;
  double tol;
};

// Worked values to four decimals.
// clang-format off
const std::vector<LocTimeCase> kWorkedCases = {
    {"1 January, Greenwich noon",                {1, 1, 2013},  0,    12, 11.9516, 5e-5},
    {"near the February minimum",                {12, 2, 2013}, 0,    12, 11.7627, 5e-5},
    {"near the November maximum",                {3, 11, 2013}, 0,    12, 12.2729, 5e-5},
    {"west of Greenwich: negative, not wrapped", {1, 1, 2013},  100,  1,  -5.7151, 5e-5},
    {"east of Greenwich",                        {1, 1, 2013},  -150, 3,  12.9516, 5e-5},
};
// clang-format on

// The same evaluation done independently in double precision (Python, with the
// single-precision constants and the day of year from its own calendar), bit-exact: the
// order of the operations shows in the last bits. On 1 January the day angle is 0 and
// sine and cosine are exact everywhere; the other rows also rely on the C library's sine
// and cosine (glibc here), so another library may need a unit or two in the last place.
// A decimal instead of a single-precision constant moves these values by 1e-11 hours or
// more.
// clang-format off
const std::vector<LocTimeCase> kPreciseCases = {
    {"1 January, Greenwich noon",         {1, 1, 2013},   0,    12,    11.951597184779745, 0},
    {"12 February",                       {12, 2, 2013},  0,    12,    11.762650484630358, 0},
    {"3 November",                        {3, 11, 2013},  0,    12,    12.272894708966623, 0},
    {"1 January, 100 W",                  {1, 1, 2013},   100,  1,     -5.715069481886922, 0},
    {"1 January, 150 E",                  {1, 1, 2013},   -150, 3,     12.951597184779745, 0},
    {"29 February of a leap year",        {29, 2, 2012},  0,    12,    11.784814045242488, 0},
    {"1 March 1900, day 60 of the count", {1, 3, 1900},   0,    12,    11.784814045242488, 0},
    {"last day of a leap year, 7.5 E",    {31, 12, 2012}, -7.5, 18.25, 18.701599389862064, 0},
    {"mid-July, 45.5 W",                  {15, 7, 2020},  45.5, 6,     2.868318230153722,  0},
    {"September 2100, 120 W",             {16, 9, 2100},  120,  20.5,  12.583636665039926, 0},
};
// clang-format on

TEST(LoctimeFct, WorkedValues) {
  for (const std::vector<LocTimeCase>* table : {&kWorkedCases, &kPreciseCases}) {
    for (const LocTimeCase& c : *table) {
      SCOPED_TRACE(c.what);
      EXPECT_TRUE(Matches(c.LOCAL_TIME, LOCTIME_FCT(c.date, c.LON_WEST, c.HOUR), c.tol));
    }
  }
}

// Equation of time in minutes at Greenwich noon, to the decimals worked by hand.
TEST(LoctimeFct, EquationOfTimeMinutes) {
  struct Row {
    DATE date;
    double EQT;
    double tol;
  };
  // clang-format off
  const Row rows[] = {
      {{1, 1, 2013},  -2.9042, 5e-5},
      {{12, 2, 2013}, -14.241, 5e-4},
      {{3, 11, 2013}, 16.374,  5e-4},
  };
  // clang-format on
  for (const Row& r : rows) {
    EXPECT_TRUE(Matches(r.EQT, (LOCTIME_FCT(r.date, 0, 12) - 12) * 60, r.tol))
        << r.date[0] << "." << r.date[1] << "." << r.date[2];
  }
}

// The equation of time depends on the date only: the same date at any hour and longitude
// differs from the mean local time by the same amount, and the date is not moved when the
// local time crosses midnight.
TEST(LoctimeFct, EquationOfTimeDependsOnTheDateOnly) {
  const DATE date = {1, 1, 2013};
  const double eqt_hours = -2.9041689132153037 / 60.0;
  for (const double lon_west : {-180.0, -90.0, 0.0, 45.0, 180.0}) {
    for (const double hour : {0.0, 0.5, 12.0, 23.75}) {
      const double mean_time = hour - lon_west / 15.0;
      EXPECT_NEAR(LOCTIME_FCT(date, lon_west, hour) - mean_time, eqt_hours, 1e-13)
          << "lon_west " << lon_west << " hour " << hour;
    }
  }
}

}  // namespace
}  // namespace no2avk::time
