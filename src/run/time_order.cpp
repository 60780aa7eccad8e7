#include "run/time_order.hpp"

#include <algorithm>
#include <cstddef>
#include <new>
#include <numeric>
#include <span>

#include "io/error.hpp"
#include "run/meas_loop.hpp"
#include "time/epoch_days.hpp"

namespace no2avk::run {

double measurement_time(double year, double frac_day) noexcept {
  return time::DAYS_SINCE_1970(result_year(year), frac_day);
}

bool in_time_order(const MeasTimes& times) noexcept {
  const std::span<const double> years = times.years();
  const std::span<const double> frac_days = times.frac_days();
  if (years.empty()) return true;
  double previous = measurement_time(years[0], frac_days[0]);
  for (std::size_t i = 1; i < years.size(); ++i) {
    const double time = measurement_time(years[i], frac_days[i]);
    if (time < previous) return false;
    previous = time;
  }
  return true;
}

namespace {

// The positions 0 .. n-1 in the order of `times` (stable): the ascending runs of the file
// are found, then neighbouring runs merged pass by pass. A merge takes the earlier run's
// measurement first among equal times, and runs are only ever merged with their
// neighbours, so measurements of equal times keep their order. `spare` is as long as
// `positions` and ends up holding nothing of use.
void merge_runs(std::span<const double> times, FilePositions& positions, FilePositions& spare) {
  std::iota(positions.begin(), positions.end(), 0u);
  std::vector<std::size_t> run_starts{0};
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (times[i] < times[i - 1]) run_starts.push_back(i);
  }
  run_starts.push_back(times.size());
  const auto earlier = [times](std::uint32_t a, std::uint32_t b) { return times[a] < times[b]; };
  while (run_starts.size() > 2) {
    std::size_t kept = 1;
    for (std::size_t r = 0; r + 1 < run_starts.size(); r += 2) {
      const std::size_t first = run_starts[r];
      const std::size_t middle = run_starts[r + 1];
      const std::size_t last = r + 2 < run_starts.size() ? run_starts[r + 2] : middle;
      std::merge(positions.begin() + first, positions.begin() + middle, positions.begin() + middle,
                 positions.begin() + last, spare.begin() + first, earlier);
      run_starts[kept++] = last;
    }
    run_starts.resize(kept);
    positions.swap(spare);
  }
}

// values[j] = old values[positions[j]] for every j, through `scratch` (as long).
void move_to_positions(double* values, const FilePositions& positions, std::span<double> scratch) {
  for (std::size_t j = 0; j < positions.size(); ++j) scratch[j] = values[positions[j]];
  std::copy(scratch.begin(), scratch.end(), values);
}

}  // namespace

FilePositions sort_by_time(MeasTimes& times) {
  if (in_time_order(times)) return {};
  const std::size_t count = times.years().size();
  std::vector<double> keys;
  FilePositions positions;
  FilePositions spare;
  try {
    keys.resize(count);
    positions.resize(count);
    spare.resize(count);
  } catch (const std::bad_alloc&) {
    throw io::out_of_memory_error({}, "the time order of the measurements",
                                  count * (sizeof(double) + 2 * sizeof(std::uint32_t)));
  }
  for (std::size_t i = 0; i < count; ++i) {
    keys[i] = measurement_time(times.MEAS_YEAR[i], times.MEAS_FRAC_DAY[i]);
  }
  merge_runs(keys, positions, spare);
  spare = FilePositions();
  // The times are no longer needed: their array carries each array of the run in turn.
  for (double* values : {times.MEAS_YEAR.get(), times.MEAS_FRAC_DAY.get(), times.MEAS_DAY.get(),
                         times.MEAS_HOUR.get()}) {
    move_to_positions(values, positions, keys);
  }
  return positions;
}

}  // namespace no2avk::run
