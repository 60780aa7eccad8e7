#include "run/time_order.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <memory>
#include <numeric>
#include <utility>

#include "core/measurement_loop.hpp"
#include "run/twilight_times.hpp"

namespace no2avk::run {

bool in_time_order(const MeasTimes& times) noexcept {
  const std::span<const double> years = times.years();
  const std::span<const double> frac_days = times.frac_days();
  if (years.empty()) return true;
  double previous = measurement_moment(years[0], frac_days[0]);
  for (std::size_t i = 1; i < years.size(); ++i) {
    const double time = measurement_moment(years[i], frac_days[i]);
    if (time < previous) return false;
    previous = time;
  }
  return true;
}

namespace {

// The key of a time for a sort by its bits: an unsigned integer in the order of the
// doubles (the sign bit set for the positive ones, every bit flipped for the negative).
// No time is NaN (every value read is finite) or -0.0 (the caller adds +0.0).
std::uint64_t ordered_bits(double time) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(time);
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  return (bits & kSign) != 0 ? ~bits : bits | kSign;
}

constexpr int kDigitBits = 16;
constexpr int kDigits = 64 / kDigitBits;
constexpr std::size_t kDigitValues = std::size_t{1} << kDigitBits;
using DigitCounts = std::array<std::uint32_t, kDigitValues>;

std::size_t digit(double time, int place) noexcept {
  return (ordered_bits(time) >> (place * kDigitBits)) & (kDigitValues - 1);
}

// The positions 0 .. count-1 sorted by their `times`, stably: a least-significant-digit
// radix sort of the times' bits, 16 at a time, each pass a stable counting sort; a digit
// that all times share is passed over. `times` and `spare_times`, `positions` and
// `spare_positions` are as long as there are measurements, and all four are overwritten.
// Sorting the 500,000 measurements of the demo generator (86 runs in order, one inside
// another) took 8 ms, whatever their order; merging the runs took 25-40 ms, seven passes
// of unpredictable comparisons.
void radix_sort(std::span<double> times, std::span<double> spare_times,
                std::span<std::uint32_t> positions, std::span<std::uint32_t> spare_positions,
                std::span<DigitCounts, kDigits> counts) noexcept {
  const std::size_t count = times.size();
  for (DigitCounts& place : counts) place.fill(0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t bits = ordered_bits(times[i]);
    for (int place = 0; place < kDigits; ++place) {
      ++counts[static_cast<std::size_t>(place)]
              [(bits >> (place * kDigitBits)) & (kDigitValues - 1)];
    }
  }
  std::iota(positions.begin(), positions.end(), 0u);
  double* from_times = times.data();
  double* to_times = spare_times.data();
  std::uint32_t* from_positions = positions.data();
  std::uint32_t* to_positions = spare_positions.data();
  for (int place = 0; place < kDigits; ++place) {
    DigitCounts& starts = counts[static_cast<std::size_t>(place)];
    if (std::find(starts.begin(), starts.end(), count) != starts.end()) continue;
    std::uint32_t start = 0;
    for (std::uint32_t& slot : starts) start += std::exchange(slot, start);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t to = starts[digit(from_times[i], place)]++;
      to_times[to] = from_times[i];
      to_positions[to] = from_positions[i];
    }
    std::swap(from_times, to_times);
    std::swap(from_positions, to_positions);
  }
  if (from_positions != positions.data()) {
    std::copy(from_positions, from_positions + count, positions.data());
  }
}

// values[j] = old values[positions[j]] for every j, through `scratch` (as long).
void move_to_positions(double* values, std::span<const std::uint32_t> positions,
                       std::span<double> scratch) noexcept {
  for (std::size_t j = 0; j < positions.size(); ++j) scratch[j] = values[positions[j]];
  std::copy(scratch.begin(), scratch.end(), values);
}

}  // namespace

bool sort_by_time(MeasTimes& times, std::span<std::uint32_t> file_positions,
                  std::span<std::uint32_t> spare_positions,
                  std::span<std::uint32_t, kTimeSortCounts> digit_counts) noexcept {
  if (in_time_order(times)) {
    std::iota(file_positions.begin(), file_positions.end(), 0u);
    return false;
  }
  const std::size_t count = times.years().size();
  // The whole days and the hours hold the times while they are sorted: both are made
  // again from the days afterwards, as READ_MEAS_TIMES made them.
  const std::span<double> keys(times.MEAS_DAY.get(), count);
  const std::span<double> spare_keys(times.MEAS_HOUR.get(), count);
  for (std::size_t i = 0; i < count; ++i) {
    keys[i] = measurement_moment(times.MEAS_YEAR[i], times.MEAS_FRAC_DAY[i]) + 0.0;
  }
  static_assert(kTimeSortCounts * sizeof(std::uint32_t) == kDigits * sizeof(DigitCounts));
  radix_sort(keys, spare_keys, file_positions, spare_positions,
             std::span<DigitCounts, kDigits>(reinterpret_cast<DigitCounts*>(digit_counts.data()),
                                             kDigits));
  for (double* values : {times.MEAS_YEAR.get(), times.MEAS_FRAC_DAY.get()}) {
    move_to_positions(values, file_positions, keys);
  }
  // The lines through the same array: a double holds every line number a file can have.
  for (std::size_t j = 0; j < count; ++j) {
    keys[j] = static_cast<double>(times.MEAS_LINE[file_positions[j]]);
  }
  for (std::size_t j = 0; j < count; ++j) times.MEAS_LINE[j] = static_cast<long>(keys[j]);
  for (std::size_t j = 0; j < count; ++j) {
    const core::DayAndHour split = core::split_day(times.MEAS_FRAC_DAY[j]);
    times.MEAS_DAY[j] = split.day;
    times.MEAS_HOUR[j] = split.hour;
  }
  return true;
}

}  // namespace no2avk::run
