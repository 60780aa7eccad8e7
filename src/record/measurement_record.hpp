#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "refdata/avk_table.hpp"

// What the measurement loop hands to a result, below both the run and the writers of its
// results: a record per measurement and the sink that takes them.
namespace no2avk::record {

// One measurement as the loop settled it: what chose and shaped its profile, and the
// profile. `profile` is valid only during the call that hands the record over.
struct MeasurementRecord {
  std::int32_t year;  // as the result line shows it (result_year)
  double frac_day;    // MEAS_FRAC_DAY as read
  double local_time;  // the local time that chose the table: refdata::choosing_local_time
  std::size_t table;  // the table it chose: refdata::table_index, 0 sunrise
  double albedo;      // the ALBEDO that entered the interpolation
  // Degrees, at the site as written in the control file and at the measurement's own
  // time (UT), not the day and site held inside the tables; information only, it chose
  // nothing (run/twilight_times.hpp).
  double solar_zenith_angle;
  std::span<const double, refdata::N_ALT> profile;
  // Where the loop keeps the profile, one of kProfilePlaces: a record whose
  // `profile_fresh` is false shows the very values of the last record with the same
  // place, so a sink may keep what it made of them (the text result formats each
  // distinct profile once). A fresh profile may differ from what the place held.
  std::size_t profile_place = 0;
  bool profile_fresh = true;
};

// The places of the profiles: one per table and whole day of the tables, and one for a
// profile that is recomputed every time.
inline constexpr std::size_t kProfilePlaces =
    refdata::kTableCount * static_cast<std::size_t>(refdata::kTableDays) + 1;

// Takes the measurements of a run in file order, one record each.
class MeasurementSink {
 public:
  virtual void take(const MeasurementRecord& record) = 0;

 protected:
  MeasurementSink() = default;
  MeasurementSink(const MeasurementSink&) = default;
  MeasurementSink& operator=(const MeasurementSink&) = default;
  ~MeasurementSink() = default;
};

}  // namespace no2avk::record
