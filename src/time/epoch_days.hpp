#pragma once

#include <cstdint>

namespace no2avk::time {

// DAYS_TO_NEW_YEAR: days from 1970-01-01 to 1 January of a year.
//
// Given:    YEAR  year of the proleptic Gregorian calendar (year 0 is 1 BC, a leap year)
// Returned: the day count, negative before 1970; exact for every year of the argument's
//           range whose count fits.
//
// Notes:
// 1. The rule is the Gregorian one (1900 and 2100 are common years), unlike JJDAT's.
std::int64_t DAYS_TO_NEW_YEAR(std::int64_t YEAR) noexcept;

// DAYS_SINCE_1970: a measurement time as days since 1970-01-01 00:00 UT, the count a CF
// time coordinate with "days since 1970-01-01" holds.
//
// Given:    YEAR      year
//           FRAC_DAY  fractional day of the year, 1.0 at 1 January 00:00 UT
// Returned: the day count; a day outside 1..366 runs into the neighbouring years.
double DAYS_SINCE_1970(std::int32_t YEAR, double FRAC_DAY) noexcept;

}  // namespace no2avk::time
