#pragma once

#include <cstdint>

namespace no2avk::time {

// Both are defined here, in the header, so that the NetCDF writer module, which takes
// nothing from the program but its file layer, has them too.

// DAYS_TO_NEW_YEAR: days from 1970-01-01 to 1 January of a year.
//
// Given:    YEAR  year of the proleptic Gregorian calendar (year 0 is 1 BC, a leap year)
// Returned: the day count, negative before 1970; exact for every year of the argument's
//           range whose count fits.
//
// Notes:
// 1. The rule is the Gregorian one (1900 and 2100 are common years), unlike JJDAT's.
constexpr std::int64_t DAYS_TO_NEW_YEAR(std::int64_t YEAR) noexcept {
  // 1 January belongs to the previous "March year" of the civil-from-days algorithm:
  // counting years from March puts the leap day at the end.
  const std::int64_t y = YEAR - 1;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  constexpr std::int64_t kDayOfMarchYear = 306;  // 1 January, counted from 1 March
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + kDayOfMarchYear;
  constexpr std::int64_t kDaysFromMarchYear0To1970 = 719468;
  return era * 146097 + day_of_era - kDaysFromMarchYear0To1970;
}

// DAYS_SINCE_1970: a measurement time as days since 1970-01-01 00:00 UT, the count a CF
// time coordinate with "days since 1970-01-01" holds.
//
// Given:    YEAR      year
//           FRAC_DAY  fractional day of the year, 1.0 at 1 January 00:00 UT
// Returned: the day count; a day outside 1..366 runs into the neighbouring years.
constexpr double DAYS_SINCE_1970(std::int32_t YEAR, double FRAC_DAY) noexcept {
  return static_cast<double>(DAYS_TO_NEW_YEAR(YEAR)) + (FRAC_DAY - 1.0);
}

}  // namespace no2avk::time
