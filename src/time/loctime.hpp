#pragma once

#include "time/jjdat.hpp"

namespace no2avk::time {

// DFACT: serial day count of a Gregorian date; consecutive days have consecutive counts.
//
// Given:    DATE  (day of month, month, year)
// Returned: the day count (whole when the day of month is whole).
//
// Notes:
// 1. Months exactly 1 or 2 take the January/February formula, every other month the
//    March-to-December one.
// 2. The difference of two counts is the number of days between the dates in the
//    Gregorian calendar, for years from 1 on (the quotients are truncated toward zero,
//    which is the Gregorian floor only for non-negative years).
// 3. Nothing is checked.
double DFACT(const DATE& date) noexcept;

// LOCTIME_FCT: local apparent solar time from universal time, with Spencer's (1971)
// equation of time evaluated on the day of the year of DATE.
//
// Given:    DATE      (day of month, month, year), the date at Greenwich
//           LON_WEST  site longitude, degrees, positive west of Greenwich
//           HOUR      universal time, hours
// Returned: local apparent solar time in hours, not reduced to 0..24.
//
// Notes:
// 1. LOCAL_TIME = HOUR - LON_WEST/15 + EQT/60, EQT in minutes from the day angle
//    ((DOY - 1) * 6.28318) / 365, DOY being 1 on 1 January (the day count difference from
//    31 December of the previous year). The time of day does not enter the day angle.
// 2. The date is the one at Greenwich; it is not shifted when the longitude moves the
//    local time across midnight. Nothing is checked.
double LOCTIME_FCT(const DATE& date, double LON_WEST, double HOUR) noexcept;

}  // namespace no2avk::time
