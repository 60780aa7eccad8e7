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
};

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
