#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "run/meas_times.hpp"

namespace no2avk::run {

// Whether the measurements of `times` are in time order (non-decreasing measurement_moment,
// the time coordinate of the NetCDF result): one pass, allocating nothing.
bool in_time_order(const MeasTimes& times) noexcept;

// Puts the measurements of `times` in time order, for a result whose time coordinate must
// be monotonic: a stable sort, so that measurements of equal times keep the order of the
// file. All the arrays move together (the lines too); N_MEAS is unchanged. `file_positions` (one
// for each measurement) is set to where each measurement of the sorted arrays stood in the time
// file, 0 for its first pair. A time file already in order is only checked (in_time_order) and left
// as it is, its positions 0, 1, 2, ...; the result says whether anything moved.
//
// The sort is a radix sort of the times' bits, whatever order the file has; the whole days
// and the hours hold the times meanwhile and are made again from the days afterwards, as
// READ_MEAS_TIMES makes them. It allocates nothing: `spare_positions` (as long as
// `file_positions`) and `digit_counts` (kTimeSortCounts) are the caller's, allocated
// before, so that a run's memory is settled before the NetCDF writer measures what it has.
inline constexpr std::size_t kTimeSortCounts = 4 * 65536;
bool sort_by_time(MeasTimes& times, std::span<std::uint32_t> file_positions,
                  std::span<std::uint32_t> spare_positions,
                  std::span<std::uint32_t, kTimeSortCounts> digit_counts) noexcept;

}  // namespace no2avk::run
