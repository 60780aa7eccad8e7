// The sun's position by Meeus's low-precision solar coordinates (J. Meeus, Astronomical
// Algorithms, 2nd ed., 1998, ch. 25, and the equation of time of ch. 28), the formulas of
// NOAA's solar calculator: an independent reference for the program's Spencer series,
// good to about 0.01 degrees from 1950 to 2050.
#pragma once

#include <cmath>
#include <numbers>

namespace no2avk::testing {

struct SolarPosition {
  double declination;       // degrees
  double equation_of_time;  // minutes, apparent minus mean solar time
};

// At a moment given as days since 1970-01-01 00:00 UT (universal time taken for dynamical
// time: a minute apart, 0.0004 degrees of declination).
inline SolarPosition meeus_solar_position(double days_since_1970) {
  constexpr double kRad = std::numbers::pi / 180.0;
  const double T = (days_since_1970 + 2440587.5 - 2451545.0) / 36525.0;  // Julian centuries
  const double L0 = std::fmod(280.46646 + T * (36000.76983 + T * 0.0003032), 360.0);
  const double M = 357.52911 + T * (35999.05029 - 0.0001537 * T);
  const double e = 0.016708634 - T * (0.000042037 + 0.0000001267 * T);
  const double C = std::sin(M * kRad) * (1.914602 - T * (0.004817 + 0.000014 * T)) +
                   std::sin(2 * M * kRad) * (0.019993 - 0.000101 * T) +
                   std::sin(3 * M * kRad) * 0.000289;
  const double omega = 125.04 - 1934.136 * T;
  const double lambda = L0 + C - 0.00569 - 0.00478 * std::sin(omega * kRad);
  const double epsilon0 =
      23.0 + (26.0 + (21.448 - T * (46.815 + T * (0.00059 - T * 0.001813))) / 60.0) / 60.0;
  const double epsilon = epsilon0 + 0.00256 * std::cos(omega * kRad);
  const double declination = std::asin(std::sin(epsilon * kRad) * std::sin(lambda * kRad));
  const double y = std::pow(std::tan(epsilon * kRad / 2.0), 2);
  const double eot = y * std::sin(2 * L0 * kRad) - 2 * e * std::sin(M * kRad) +
                     4 * e * y * std::sin(M * kRad) * std::cos(2 * L0 * kRad) -
                     0.5 * y * y * std::sin(4 * L0 * kRad) - 1.25 * e * e * std::sin(2 * M * kRad);
  return {declination / kRad, 4.0 * eot / kRad};
}

// The solar zenith angle in degrees at a site (degrees north, degrees east) and a moment.
inline double meeus_zenith_angle(double latitude, double longitude, double days_since_1970) {
  constexpr double kRad = std::numbers::pi / 180.0;
  const SolarPosition sun = meeus_solar_position(days_since_1970);
  const double ut_minutes = (days_since_1970 - std::floor(days_since_1970)) * 1440.0;
  const double hour_angle = (ut_minutes + sun.equation_of_time + 4.0 * longitude) / 4.0 - 180.0;
  const double cos_zenith =
      std::sin(latitude * kRad) * std::sin(sun.declination * kRad) +
      std::cos(latitude * kRad) * std::cos(sun.declination * kRad) * std::cos(hour_angle * kRad);
  return std::acos(std::fmax(-1.0, std::fmin(1.0, cos_zenith))) / kRad;
}

}  // namespace no2avk::testing
