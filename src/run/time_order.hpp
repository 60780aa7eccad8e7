#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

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

// Puts the measurements of `times` in time order, for a result whose time coordinate must
// be monotonic: a stable sort, so that measurements of equal times keep the order of the
// file. All four arrays move together; N_MEAS is unchanged. `file_positions` (one for each
// measurement) is set to where each measurement of the sorted arrays stood in the time file,
// 0 for its first pair. A time file already in order is only checked (in_time_order) and
// left as it is, its positions 0, 1, 2, ...; the result says whether anything moved.
//
// A time file is usually written in order, or put together from a few files each in order
// (several instruments, or years processed apart), which the sort takes as runs in order to
// merge: a contiguous share of the file on each of up to `threads` threads (the calling one
// among them), then the shares merged pairwise, each merge split evenly over the threads.
// The times are kept in the array of the whole days, which are made again from the days
// afterwards, as READ_MEAS_TIMES makes them; a second array of positions (4 bytes a
// measurement) is allocated while the sort runs. A thread that cannot be started leaves its
// share to the others. Throws io::FileError (out of memory) when that array cannot be
// allocated.
bool sort_by_time(MeasTimes& times, std::span<std::uint32_t> file_positions, unsigned threads = 1);

}  // namespace no2avk::run
