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

// Where each measurement of sorted arrays stood in the time file (0 for its first pair);
// none when nothing was moved.
class FilePositions {
 public:
  FilePositions() = default;
  FilePositions(std::unique_ptr<std::uint32_t[]> positions, std::size_t count) noexcept
      : positions_(std::move(positions)), count_(count) {}

  [[nodiscard]] bool empty() const noexcept { return count_ == 0; }
  [[nodiscard]] std::span<const std::uint32_t> positions() const noexcept {
    return {positions_.get(), count_};
  }

 private:
  std::unique_ptr<std::uint32_t[]> positions_;
  std::size_t count_ = 0;
};

// Puts the measurements of `times` in time order, for a result whose time coordinate must
// be monotonic: a stable sort, so that measurements of equal times keep the order of the
// file. A time file already in order is only checked (in_time_order) and left as it is, and
// the result is then empty. All four arrays move together; N_MEAS is unchanged.
//
// A time file is usually written in order, or put together from a few files each in order
// (several instruments, or years processed apart), which the sort takes as runs in order to
// merge: a contiguous share of the file on each of up to `threads` threads (the calling one
// among them), then the shares merged pairwise, each merge split evenly over the threads.
// The times are kept in the array of the whole days, which are made again from the days
// afterwards, as READ_MEAS_TIMES makes them; the positions and a second array of them (4
// bytes a measurement each) are allocated, and only the positions kept. A thread that
// cannot be started leaves its share to the others. Throws io::FileError (out of memory)
// when the positions cannot be allocated.
FilePositions sort_by_time(MeasTimes& times, unsigned threads = 1);

}  // namespace no2avk::run
