#pragma once

#include <cstdint>
#include <vector>

#include "run/meas_times.hpp"

namespace no2avk::run {

// The time of a measurement as the NetCDF result's time coordinate holds it: days since
// 1970-01-01 00:00 UT from the year the text result shows (result_year) and the day as
// read, DAYS_SINCE_1970. Two pairs of a time file can give the same time (2013 366.0 and
// 2014 1.0, or a pair written twice).
double measurement_time(double year, double frac_day) noexcept;

// Whether the measurements of `times` are in time order (non-decreasing times): one pass,
// allocating nothing.
bool in_time_order(const MeasTimes& times) noexcept;

// Where each measurement of sorted arrays stood in the time file (0 for its first pair);
// empty when nothing was moved.
using FilePositions = std::vector<std::uint32_t>;

// Puts the measurements of `times` in time order, for a result whose time coordinate must
// be monotonic: a stable sort, so that measurements of equal times keep the order of the
// file. A time file already in order is only checked (in_time_order) and left as it is, and
// the result is then empty. All four arrays move together; N_MEAS is unchanged.
//
// A time file is usually written in order, or put together from a few files each in order
// (several instruments, or years processed apart): the sort merges the runs in order that
// it finds, so that k runs cost log2(k) passes over the measurements. It keeps the times
// (8 bytes a measurement), the positions and a second array of positions (4 bytes each)
// while it sorts, and only the positions after it.
// Throws io::FileError (out of memory) when these cannot be allocated.
FilePositions sort_by_time(MeasTimes& times);

}  // namespace no2avk::run
