/*
 * Runs the measurement loop in two ways. run_measurements packs the run's parameters, times and
 * tables for the core loop, which passes its records to a sink; the overload with zenith angles
 * puts a stamping sink in between and then calls the plain one. run_measurements_literally instead
 * computes and writes one row per measurement itself, in file order.
 */
#include "run/meas_loop.hpp"

#include <span>

#include "time/jjdat.hpp"
#include "time/loctime.hpp"

namespace no2avk::run {

core::LoopInputs loop_inputs(const RUN_PARAMS& params, const refdata::AvkTables& tables,
                             const refdata::SiteAlbedo& site_albedo, refdata::TableChoice choice) {
  return core::LoopInputs{tables,
                          params.LATITUDE,
                          params.LONGITUDE,
                          params.WAVELENGTH,
                          params.ALBEDO_SWITCH == 1,
                          params.ALBEDO,
                          site_albedo.SITE_ALBEDO,
                          choice};
}

void run_measurements(const RUN_PARAMS& params, const MeasTimes& times,
                      const refdata::AvkTables& tables, const refdata::SiteAlbedo& site_albedo,
                      core::LoopWorkspace& workspace, MeasurementSink& sink,
                      refdata::TableChoice choice) {
  core::run_measurement_loop(
      loop_inputs(params, tables, site_albedo, choice),
      core::LoopTimes{times.years(), times.frac_days(), times.days(), times.hours()}, workspace,
      sink);
}

namespace {

// Hands each record on to `sink` with the solar zenith angle of its measurement, the next
// of `zeniths` in file order.
class WithSolarZenith final : public MeasurementSink {
 public:
  // Keeps references only, so `zeniths` and `sink` must outlive this object.
  WithSolarZenith(SolarZeniths& zeniths, MeasurementSink& sink) noexcept
      : zeniths_(zeniths), sink_(sink) {}

  // Passed on without moving next_, since only take uses up an angle.
  void take_ahead(std::size_t place,
                  std::span<const double, refdata::N_ALT> profile) noexcept override {
    sink_.take_ahead(place, profile);
  }

  void take(const MeasurementRecord& record) override {
    // The record is const, so the angle goes into a copy. That copy ends with this call, and a
    // sink must itself copy whatever it wants to keep.
    MeasurementRecord stamped = record;
    // Angles are matched by count alone: the first record gets zeniths_[0], the second
    // zeniths_[1]. Records must therefore arrive in file order, one for each measurement, or every
    // later angle is shifted.
    stamped.solar_zenith_angle = zeniths_[next_++];
    sink_.take(stamped);
  }

 private:
  SolarZeniths& zeniths_;
  MeasurementSink& sink_;
  std::size_t next_ = 0;
};

}  // namespace

void run_measurements(const RUN_PARAMS& params, const MeasTimes& times,
                      const refdata::AvkTables& tables, const refdata::SiteAlbedo& site_albedo,
                      core::LoopWorkspace& workspace, SolarZeniths& zeniths, MeasurementSink& sink,
                      refdata::TableChoice choice) {
  // A new object for each run, so the count of angles starts at 0. Passing it as the sink selects
  // the overload without `zeniths`.
  WithSolarZenith stamping(zeniths, sink);
  run_measurements(params, times, tables, site_albedo, workspace, stamping, choice);
}

void run_measurements_literally(const RUN_PARAMS& params, const MeasTimes& times,
                                const refdata::AvkTables& tables,
                                const refdata::SiteAlbedo& site_albedo, kernel::AvkWorkspace& work,
                                ResultFile& result, refdata::TableChoice choice) {
  const std::span<const double> years = times.years();
  const std::span<const double> frac_days = times.frac_days();
  const std::span<const double> days = times.days();
  const std::span<const double> hours = times.hours();
  // LOCTIME_FCT counts longitude positive to the west.
  const double lon_west = -params.LONGITUDE;
  kernel::AvkProfile profile{};
  for (std::size_t i = 0; i < years.size(); ++i) {
    // The clamped day serves the albedo month, the date and the profile, while the result row
    // below gets the fractional day as it was read.
    const double day = clamp_day(days[i]);
    double albedo = params.ALBEDO;
    // Months count from 1 and the array from 0, so month 1 reads element 0. With any other switch
    // value the fixed albedo stays for every measurement.
    if (params.ALBEDO_SWITCH == 1) albedo = site_albedo.SITE_ALBEDO[albedo_month(day) - 1];
    const time::DATE date = time::JJDAT(day, years[i]);
    const double local_time = time::LOCTIME_FCT(date, lon_west, hours[i]);
    kernel::COMPUTE_AVK_PROFILE(tables, local_time, albedo, day, params.LATITUDE, params.WAVELENGTH,
                                work, profile, choice);
    WRITE_RESULT_ROW(result, result_year(years[i]), frac_days[i], profile);
  }
}

}  // namespace no2avk::run
