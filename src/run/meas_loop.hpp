#pragma once

#include "core/measurement_loop.hpp"
#include "kernel/avk_profile.hpp"
#include "record/measurement_record.hpp"
#include "refdata/avk_table.hpp"
#include "refdata/site_albedo.hpp"
#include "run/meas_times.hpp"
#include "run/result_file.hpp"
#include "run/run_params.hpp"
#include "run/solar_zeniths.hpp"

namespace no2avk::run {

// The loop's rules and the record it hands over, by their names in the run.
using core::albedo_month;
using core::clamp_day;
using core::result_year;
using record::MeasurementRecord;
using record::MeasurementSink;

// The loop's inputs of a run: the working site, wavelength and albedo of `params` (after
// CHECK_RUN_PARAMS), the tables and the site albedo. `tables` must outlive them.
core::LoopInputs loop_inputs(const RUN_PARAMS& params, const refdata::AvkTables& tables,
                             const refdata::SiteAlbedo& site_albedo,
                             refdata::TableChoice choice = refdata::TableChoice::kLocalTimeOfDay);

// The measurement loop of a run (core::run_measurement_loop) over the times of the time
// file, each measurement handed to `sink`: ResultRows for the text result. Allocates
// nothing.
void run_measurements(const RUN_PARAMS& params, const MeasTimes& times,
                      const refdata::AvkTables& tables, const refdata::SiteAlbedo& site_albedo,
                      core::LoopWorkspace& workspace, MeasurementSink& sink,
                      refdata::TableChoice choice = refdata::TableChoice::kLocalTimeOfDay);

// The reference loop, writing the same bytes as the loop above into ResultRows: every
// measurement's profile computed in full with COMPUTE_AVK_PROFILE in `work`, its local
// time with JJDAT and LOCTIME_FCT, and its line formatted from it, step for step as the
// loop is defined. No program path calls it; the tests and benchmarks compare the run's
// loop with it.
void run_measurements_literally(
    const RUN_PARAMS& params, const MeasTimes& times, const refdata::AvkTables& tables,
    const refdata::SiteAlbedo& site_albedo, kernel::AvkWorkspace& work, ResultFile& result,
    refdata::TableChoice choice = refdata::TableChoice::kLocalTimeOfDay);

// The same loop, each record with its solar zenith angle from `zeniths` (made for the same
// times and solar_site(params)), which the loop itself leaves unset: the NetCDF result's.
void run_measurements(const RUN_PARAMS& params, const MeasTimes& times,
                      const refdata::AvkTables& tables, const refdata::SiteAlbedo& site_albedo,
                      core::LoopWorkspace& workspace, SolarZeniths& zeniths, MeasurementSink& sink,
                      refdata::TableChoice choice = refdata::TableChoice::kLocalTimeOfDay);

}  // namespace no2avk::run
