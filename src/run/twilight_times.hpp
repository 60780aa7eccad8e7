#pragma once

#include <cstdint>
#include <string>

#include "run/meas_times.hpp"
#include "run/run_params.hpp"
#include "time/solar_zenith.hpp"

namespace no2avk::run {

// The kernels are made for twilight measurements: the sun near the horizon, at a solar
// zenith angle of about 80 to 95 degrees. A time series of which more than a few per cent
// lie in daylight or at night is most likely not what its user thinks (local time
// instead of UT, above all), and a run and the check say so.
inline constexpr double kDaylightZenith = 75.0;  // degrees; below it, daylight
inline constexpr double kNightZenith = 100.0;    // degrees; above it, night
inline constexpr int kMostOutsideTwilightPercent = 5;

// Whether a solar zenith angle lies in daylight or at night (false for NaN).
constexpr bool outside_twilight(double zenith) noexcept {
  return zenith < kDaylightZenith || zenith > kNightZenith;
}

// outside_twilight of the angle of a zenith cosine (time::SOLAR_ZENITH_COSINE), decided for
// nearly every cosine by comparing it with the cosines of the two bounds, without the arc
// cosine. Only a cosine within kMargin of one of them (some 6e-8 degrees, against a
// rounding error of the angle near 1e-14 degrees) takes the angle, so that the answer is
// always that of the angle itself.
class TwilightCosines {
 public:
  TwilightCosines() noexcept;
  bool outside(double cosine) const noexcept {
    if (cosine > daylight_ + kMargin || cosine < night_ - kMargin) return true;
    if (cosine < daylight_ - kMargin && cosine > night_ + kMargin) return false;
    return outside_twilight(time::zenith_angle_of_cosine(cosine));  // and NaN
  }

 private:
  static constexpr double kMargin = 1e-9;
  double daylight_;  // the cosine of kDaylightZenith: above it, daylight
  double night_;     // the cosine of kNightZenith: below it, night
};

// The site of a run for the solar zenith angle: the latitude and longitude as written in
// the control file, not the working values. Those are held inside the kernel tables'
// latitudes (+-84.99) and the albedo maps' longitudes (+-179.5) for the interpolation;
// the sun at a site at 89 N stands where it stands at 89 N.
time::SolarSite solar_site(const RUN_PARAMS& params) noexcept;

// The moment of a measurement for the solar zenith angle, days since 1970-01-01 00:00 UT:
// its year as the result shows it (result_year) and its day as read, fraction included
// (not held inside the days of the kernel tables). Days outside the year run into the
// neighbouring years, as in the time of the NetCDF result.
double measurement_moment(double year, double frac_day) noexcept;

// What the solar zenith angles of a time series say of it.
struct TwilightCount {
  std::int32_t measurements = 0;
  std::int32_t outside = 0;  // in daylight or at night
  // Index of the first of them in the time file, -1: none (the measurements may be counted
  // in another order: a NetCDF result's, in time order), and its line.
  std::int32_t first_outside = -1;
  long first_outside_line = 0;
  // Every one of them lies on a day on which the sun does not reach twilight at the site
  // at any time (polar day or polar night): a different time could not have helped.
  bool all_on_days_without_twilight = true;
  // More than kMostOutsideTwilightPercent of the measurements are outside twilight.
  bool warns() const noexcept;
  // Counts measurement `index`, which begins at line `line` of the time file, of solar
  // zenith angle `zenith` at `site` and `moment` (measurement_moment). SolarZeniths counts
  // a run's measurements.
  void add(std::int32_t index, long line, double zenith, const time::SolarSite& site,
           double moment) noexcept;
  // The same with outside_twilight of the angle given instead of the angle.
  void add_outside(std::int32_t index, long line, bool out_of_twilight, const time::SolarSite& site,
                   double moment) noexcept;
};

// The warning text, without "FILE:LINE: warning: ": "N of M measurements are in daylight
// or at night (solar zenith angle < 75 or > 100 degrees), e.g. line L: the kernels are for
// twilight; are the times in UT?", `line` being that of the first of them; where no time
// could have given twilight, the cause named is the season at the site instead. Empty
// when the count does not warn.
std::string twilight_warning_text(const TwilightCount& count, long line);

}  // namespace no2avk::run
