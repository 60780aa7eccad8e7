#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/profile_cache.hpp"
#include "kernel/avk_profile.hpp"
#include "record/measurement_record.hpp"
#include "refdata/avk_table.hpp"
#include "refdata/site_albedo.hpp"
#include "run/meas_times.hpp"
#include "run/result_file.hpp"
#include "run/run_params.hpp"
#include "run/solar_zeniths.hpp"

namespace no2avk::run {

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

// The measurement loop: for every measurement in file order, the clamped day, the albedo
// (SITE_ALBEDO of the day's month when ALBEDO_SWITCH is 1, else the control-file ALBEDO),
// the calendar date, the local apparent solar time at the site (LONGITUDE east, passed to
// LOCTIME_FCT negated as its west-positive longitude), the kernel profile, and its line in
// the result file. Each line depends only on its own measurement and the run parameters.
//
// A run takes this form: each distinct profile is computed and formatted once, and
// `profiles` must have been made for the run's tables, LATITUDE and WAVELENGTH; its
// refdata::TableChoice says how the local times choose the tables.
void run_measurements(const RUN_PARAMS& params, const MeasTimes& times,
                      const refdata::SiteAlbedo& site_albedo, ProfileCache& profiles,
                      ResultFile& result);

// The reference loop, writing the same bytes: every measurement's profile computed in full
// with COMPUTE_AVK_PROFILE in `work`, and its line formatted from it, step for step as
// the loop is defined. No program path calls it; the tests and benchmarks compare the
// run's form above with it.
void run_measurements_literally(
    const RUN_PARAMS& params, const MeasTimes& times, const refdata::AvkTables& tables,
    const refdata::SiteAlbedo& site_albedo, kernel::AvkWorkspace& work, ResultFile& result,
    refdata::TableChoice choice = refdata::TableChoice::kLocalTimeOfDay);

// The same loop with the same profiles (from `profiles`, as above), each measurement handed
// to `sink` instead of written as a result line, with its solar zenith angle from
// `zeniths`, made for the same times and solar_site(params).
void run_measurements(const RUN_PARAMS& params, const MeasTimes& times,
                      const refdata::SiteAlbedo& site_albedo, ProfileCache& profiles,
                      SolarZeniths& zeniths, record::MeasurementSink& sink);

}  // namespace no2avk::run
