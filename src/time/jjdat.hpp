#pragma once

#include <array>

namespace no2avk::time {

// DATE: day of month (with any fraction of the day), month 1..12, year, in that order.
using DATE = std::array<double, 3>;

// MONTH_START: the first day of the year of January .. December in a common year. JJDAT
// shifts March onward by a day in a leap year; the albedo month of a day counts with these
// common-year starts whatever the year.
inline constexpr std::array<double, 12> MONTH_START = {1.0,   32.0,  60.0,  91.0,  121.0, 152.0,
                                                       182.0, 213.0, 244.0, 274.0, 305.0, 335.0};

// JJDAT: calendar date of a day of the year.
//
// Given:    DAY   day of the year, 1 on 1 January; at least 1
//           YEAR  year
// Returned: DATE  (day of month, month, year)
//
// Notes:
// 1. Every year whose remainder by 4 is exactly 0 is a leap year (1900 and 2100 too); the
//    remainder has the sign of YEAR, and a year with a fraction is never a leap year.
// 2. The month is the last one whose first day is at or before DAY; a DAY past the end of
//    the year gives December with a day of month above 31.
// 3. Nothing is checked. A DAY below 1 lies before every month start; callers must not
//    pass one (it is given January, with a day of month below 1).
// 4. The leap rule here is not the Gregorian one that DFACT counts with: 1900 and 2100
//    get a 29 February here, which DFACT maps onto 1 March.
DATE JJDAT(double DAY, double YEAR) noexcept;

}  // namespace no2avk::time
