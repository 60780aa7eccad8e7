#pragma once

#include "time/jjdat.hpp"

namespace no2avk::time {

// DFACT: serial day count of a Gregorian date; consecutive days have consecutive counts.
//
// Given:    DATE  (day of month, month, year)
// Returned: the day count (whole when the day of month is whole).
//
// Notes: months exactly 1 or 2 take the January/February formula, every other month the
// March-to-December one. Nothing is checked.
double DFACT(const DATE& date) noexcept;

// LOCTIME_FCT: local apparent solar time from universal time, with Spencer's (1971)
// equation of time evaluated on the day of the year of DATE.
//
// Given:    DATE      (day of month, month, year), the date at Greenwich
//           LON_WEST  site longitude, degrees, positive west of Greenwich
//           HOUR      universal time, hours
// Returned: local apparent solar time in hours, not reduced to 0..24.
double LOCTIME_FCT(const DATE& date, double LON_WEST, double HOUR) noexcept;

}  // namespace no2avk::time
