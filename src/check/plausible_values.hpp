#pragma once

// The bounds outside which the check mode calls a value doubtful. Each is written here
// once: the watches test values against it and word their warnings from it, and the list
// of what the check reports (report_kinds.hpp) shows it.

namespace no2avk::check {

// Years a measurement series plausibly has: a year written with two digits (13 for 2013)
// lies far outside.
inline constexpr double kFirstYear = 1900.0;
inline constexpr double kLastYear = 2100.0;

// The whole days of a year, as a run takes the day: truncated toward zero.
inline constexpr double kFirstDay = 1.0;
inline constexpr double kLastDay = 366.0;

// Plausible kernel values: a column averaging kernel stays near 0 ... 2; anything beyond
// these is a fill value or a misplaced number.
inline constexpr double kKernelLow = -1.0;
inline constexpr double kKernelHigh = 5.0;

}  // namespace no2avk::check
