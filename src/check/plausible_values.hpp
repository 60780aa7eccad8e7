#pragma once

// The bounds outside which the check mode calls a value doubtful. Each is written here
// once: the watches test values against it and word their warnings from it, and the list
// of what the check reports (report_kinds.hpp) shows it.

#include "run/meas_times.hpp"

namespace no2avk::check {

// Years a measurement series plausibly has, which a run warns of too (run/meas_times.hpp).
inline constexpr double kFirstYear = run::kFirstPlausibleYear;
inline constexpr double kLastYear = run::kLastPlausibleYear;

// The whole days of a year, as a run takes the day: truncated toward zero.
inline constexpr double kFirstDay = 1.0;
inline constexpr double kLastDay = 366.0;

// Plausible kernel values: a column averaging kernel stays near 0 ... 2; anything beyond
// these is a fill value or a misplaced number.
inline constexpr double kKernelLow = -1.0;
inline constexpr double kKernelHigh = 5.0;

}  // namespace no2avk::check
