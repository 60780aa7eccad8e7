#include "run/meas_loop.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "time/jjdat.hpp"
#include "time/loctime.hpp"

namespace no2avk::run {

namespace {

// First day of each month in a common year, January .. December.
constexpr std::array<double, 12> kMonthStart{1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};

constexpr double kFirstTableDay = 15.0;
constexpr double kLastTableDay = 349.0;

}  // namespace

double clamp_day(double day) noexcept {
  if (day < kFirstTableDay) return kFirstTableDay;
  if (day > kLastTableDay) return kLastTableDay;
  return day;
}

int albedo_month(double day) noexcept {
  // Leap years are not considered here, unlike in the calendar date: day 60 of a leap year
  // is 29 February but takes the March albedo.
  int month = 0;
  for (int m = 0; m < 12 && kMonthStart[m] <= day; ++m) month = m + 1;
  return month;
}

std::int32_t result_year(double year) noexcept {
  // A plain conversion of a year outside the 32-bit range would be undefined; held at the
  // range ends instead, it still shows as six asterisks. No NaN year can be read, but one
  // would show as asterisks too.
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  if (std::isnan(year)) return std::numeric_limits<std::int32_t>::min();
  if (year >= kMax) return std::numeric_limits<std::int32_t>::max();
  if (year <= kMin) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(year);
}

namespace {

// What the profile and the result line of one measurement need.
struct Measurement {
  double day;         // whole day, clamped to the table days
  double albedo;      // ALBEDO of this measurement
  double local_time;  // LOCAL_TIME at the site
  std::int32_t year;  // as the result line shows it
  double frac_day;    // MEAS_FRAC_DAY as read
};

// Clamps the day, settles the albedo, finds the local time of every measurement in file
// order and hands them to `write_line`.
template <class WriteLine>
void for_each_measurement(const RUN_PARAMS& params, const MeasTimes& times,
                          const refdata::SiteAlbedo& site_albedo, WriteLine&& write_line) {
  const std::span<const double> years = times.years();
  const std::span<const double> frac_days = times.frac_days();
  const std::span<const double> days = times.days();
  const std::span<const double> hours = times.hours();
  // LOCTIME_FCT counts longitude positive to the west.
  const double lon_west = -params.LONGITUDE;

  for (std::size_t i = 0; i < years.size(); ++i) {
    const double day = clamp_day(days[i]);
    double albedo = params.ALBEDO;
    if (params.ALBEDO_SWITCH == 1) albedo = site_albedo.SITE_ALBEDO[albedo_month(day) - 1];

    const time::DATE date = time::JJDAT(day, years[i]);
    const double local_time = time::LOCTIME_FCT(date, lon_west, hours[i]);
    write_line(Measurement{day, albedo, local_time, result_year(years[i]), frac_days[i]});
  }
}

}  // namespace

void run_measurements(const RUN_PARAMS& params, const MeasTimes& times,
                      const refdata::AvkTables& tables, const refdata::SiteAlbedo& site_albedo,
                      kernel::AvkWorkspace& work, ResultFile& result) {
  kernel::AvkProfile profile{};
  for_each_measurement(params, times, site_albedo, [&](const Measurement& m) {
    kernel::COMPUTE_AVK_PROFILE(tables, m.local_time, m.albedo, m.day, params.LATITUDE,
                                params.WAVELENGTH, work, profile);
    WRITE_RESULT_ROW(result, m.year, m.frac_day, profile);
  });
}

void run_measurements(const RUN_PARAMS& params, const MeasTimes& times,
                      const refdata::SiteAlbedo& site_albedo, ProfileCache& profiles,
                      ResultFile& result) {
  for_each_measurement(params, times, site_albedo, [&](const Measurement& m) {
    const ProfileCache::Profile profile = profiles.profile(m.local_time, m.albedo, m.day);
    WRITE_RESULT_ROW(result, m.year, m.frac_day, profile.fields);
  });
}

}  // namespace no2avk::run
