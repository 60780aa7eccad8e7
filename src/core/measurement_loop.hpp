#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>

#include "core/profile_cache.hpp"
#include "record/measurement_record.hpp"
#include "refdata/avk_table.hpp"

namespace no2avk::core {

// The whole day held inside the day nodes of the kernel tables: below 15 it becomes 15,
// above 349 it becomes 349.
double clamp_day(double day) noexcept;

// The calendar month (1..12) of a day of year by the first days of the months of a common
// year (1, 32, 60, ..., 335), whatever the year: this is the month whose albedo map applies.
// Days below 1 give 0; callers pass clamped days (15..349).
int albedo_month(double day) noexcept;

// The year as the result line shows it: truncated toward zero to a 32-bit integer.
// Years beyond the 32-bit range are held at its ends, which print as asterisks in the
// six-character field like any year of seven or more characters.
std::int32_t result_year(double year) noexcept;

// A day of year as a time file gives it, split into the whole day (truncated toward zero,
// so that days of any magnitude are well defined) and the hour of day, the remaining
// fraction times 24, which is universal time.
struct DayAndHour {
  double day;
  double hour;
};
inline DayAndHour split_day(double frac_day) noexcept {
  const double whole_day = std::trunc(frac_day);
  return {whole_day, (frac_day - whole_day) * 24.0};
}

// What the measurement loop takes besides the times: the kernel tables, the working site
// (after the range checks and clamps), the wavelength, the albedo and the table choice.
struct LoopInputs {
  const refdata::AvkTables& tables;  // holding at least the two latitude nodes around LATITUDE
  double LATITUDE;                   // degrees north, -85..85
  double LONGITUDE;                  // degrees east, -179.5..179.5
  double WAVELENGTH;                 // nm, 350..550
  bool climatology_albedo;           // true: SITE_ALBEDO of the day's month; false: ALBEDO
  double ALBEDO;
  std::array<double, 12> SITE_ALBEDO;  // January .. December
  refdata::TableChoice table_choice;
};

// The measurement times of a loop, all of one length but `days` and `hours`, which may
// be left empty: the year and the day of year as a time file gives them (universal time),
// and the whole day and hour of day of each as split_day splits the day, which the loop
// then does itself.
struct LoopTimes {
  std::span<const double> years;
  std::span<const double> frac_days;
  std::span<const double> days = {};
  std::span<const double> hours = {};
};

class LocalTimes;

// What one loop works in: the profile cache and the local times of the dates seen. A
// workspace serves one loop at a time, on any thread; each loop starts it afresh, so it
// carries nothing from one loop to the next. Everything is allocated here, none of it by
// a loop.
class LoopWorkspace {
 public:
  LoopWorkspace();  // throws std::bad_alloc
  ~LoopWorkspace();
  LoopWorkspace(const LoopWorkspace&) = delete;
  LoopWorkspace& operator=(const LoopWorkspace&) = delete;

  // The profiles of the last loop (for its counts).
  const ProfileCache& profiles() const noexcept { return profiles_; }

  // With `threads` above 0, each loop first computes the profiles of every table and day
  // on that many threads (ProfileCache::compute_all), as suits a long series; 0, the
  // default, computes each when a measurement first needs it.
  void compute_all_profiles_first(unsigned threads) noexcept { all_profiles_threads_ = threads; }

 private:
  friend void run_measurement_loop(const LoopInputs& inputs, const LoopTimes& times,
                                   LoopWorkspace& workspace, record::MeasurementSink& sink);
  ProfileCache profiles_;
  std::unique_ptr<LocalTimes> local_times_;
  unsigned all_profiles_threads_ = 0;
};

// The measurement loop: for every measurement, in the order of the arrays, the whole day
// clamped to the table days, the albedo (SITE_ALBEDO of that day's month with the
// climatology, else ALBEDO), the calendar date, the local apparent solar time at the site
// (LONGITUDE east, passed to LOCTIME_FCT negated as its west-positive longitude), the
// table it chooses under the table choice and the kernel profile, handed to `sink` as one
// record whose local time is the one that chose the table (refdata::choosing_local_time). Each
// record depends only on its own measurement and the inputs.
//
// Every profile is the one COMPUTE_AVK_PROFILE gives, bit for bit, but each distinct one
// is computed once (ProfileCache) and the equation of time once per date. The text result,
// the NetCDF result and the arrays of the core all come from this loop. Allocates nothing.
void run_measurement_loop(const LoopInputs& inputs, const LoopTimes& times,
                          LoopWorkspace& workspace, record::MeasurementSink& sink);

}  // namespace no2avk::core
