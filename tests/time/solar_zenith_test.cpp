// The solar zenith angle by Spencer's series against Meeus's solar position (written out
// in support/solar_position.hpp) and against the published values of Meeus's examples.

#include "time/solar_zenith.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "support/solar_position.hpp"
#include "support/value_check.hpp"

namespace no2avk::time {
namespace {

using no2avk::testing::Matches;
using no2avk::testing::meeus_solar_position;
using no2avk::testing::meeus_zenith_angle;

// Days since 1970-01-01 00:00 UT of a date and time, by the standard library's calendar.
double moment(int y, unsigned m, unsigned d, double hour) {
  using namespace std::chrono;
  const sys_days date{year{y} / month{m} / day{d}};
  return static_cast<double>(date.time_since_epoch().count()) + hour / 24.0;
}

// The independent reference itself, against Meeus's worked example 25.a (1992 October 13,
// 0h dynamical time: apparent declination -7.78507 degrees) and 28.b (equation of time
// 13m 42.7s on the same day, by the formula the reference uses).
TEST(SolarPositionReference, MatchesMeeusExamples) {
  const testing::SolarPosition sun = meeus_solar_position(moment(1992, 10, 13, 0.0));
  EXPECT_TRUE(Matches(-7.78507, sun.declination, 2e-4));
  EXPECT_TRUE(Matches(13.0 + 42.7 / 60.0, sun.equation_of_time, 0.01));
}

// Spencer's declination on that day is within its accuracy of the published value.
TEST(SolarDeclination, MeeusExample) {
  EXPECT_TRUE(Matches(-7.78507, SOLAR_DECLINATION(moment(1992, 10, 13, 0.0)), 0.1));
}

struct ZenithCase {
  const char* where;
  double latitude;
  double longitude;
  int y;
  unsigned m;
  unsigned d;
  double hour;  // UT
};

// Sites of the twilight networks and the poles, in every season, at twilight and beyond.
TEST(SolarZenithAngle, AgreesWithMeeusAtSitesAndSeasons) {
  // clang-format off
  const std::vector<ZenithCase> cases = {
      {"Lauder, dusk, summer",         -45.04, 169.68, 2013,  1, 15,  8.0},
      {"Lauder, dawn, winter",         -45.04, 169.68, 2013,  6, 21, 19.5},
      {"Lauder, local noon",           -45.04, 169.68, 2013,  3, 20,  0.7},
      {"Lauder, local midnight",       -45.04, 169.68, 2013,  9, 23, 12.7},
      {"Greenwich, equinox sunrise",    51.48,   0.0,  2024,  3, 20,  6.0},
      {"Greenwich, leap day",           51.48,   0.0,  2024,  2, 29, 17.5},
      {"Greenwich, 31 December",        51.48,   0.0,  2023, 12, 31, 16.0},
      {"Boulder, dusk",                 40.0, -105.3,  2013,  7,  4,  3.0},
      {"equator, noon",                  0.0,   0.0,  2000,  3, 21, 12.0},
      {"Arrival Heights, August",      -77.85, 166.67, 1995,  8, 20, 23.0},
      {"Ny-Alesund, midnight sun",      78.92,  11.93, 2013,  6, 21, 23.2},
      {"north pole, polar night",       90.0,    0.0,  2013, 12, 21,  6.0},
      {"south pole, polar day",        -90.0,    0.0,  2013, 12, 21, 18.0},
      {"1950, far east",               -20.0,  179.9,  1950,  1,  1,  0.0},
      {"2050, far west",                35.0, -179.9,  2050, 12, 31, 23.9},
  };
  // clang-format on
  for (const ZenithCase& c : cases) {
    const double t = moment(c.y, c.m, c.d, c.hour);
    EXPECT_TRUE(Matches(meeus_zenith_angle(c.latitude, c.longitude, t),
                        SOLAR_ZENITH_ANGLE(SOLAR_SITE(c.latitude, c.longitude), t), 0.2))
        << c.where;
  }
}

// Every six hours of 1950 ... 2050 at five latitudes: the largest difference from Meeus
// stays within the accuracy of the series. A day angle of the calendar year instead of
// the tropical one would reach 0.6 degrees here.
TEST(SolarZenithAngle, WithinTwoTenthsOfMeeusFrom1950To2050) {
  const double first = moment(1950, 1, 1, 0.0);
  const double last = moment(2051, 1, 1, 0.0);
  for (const double latitude : {-77.85, -45.04, 0.0, 51.48, 67.84}) {
    const SolarSite site = SOLAR_SITE(latitude, 169.68);
    double worst = 0.0;
    for (double t = first + 0.13; t < last; t += 0.25) {
      const double difference =
          std::fabs(SOLAR_ZENITH_ANGLE(site, t) - meeus_zenith_angle(latitude, 169.68, t));
      worst = std::fmax(worst, difference);
    }
    EXPECT_LE(worst, 0.2) << "latitude " << latitude;
  }
}

// At a pole the sun's zenith angle is 90 degrees minus its declination there, at every
// hour: the declination of the moment, which the angle carries from noon UT to first
// order (0.001 degrees); the daily range has no width.
TEST(SolarZenithAngle, AtThePolesFollowsTheDeclinationAlone) {
  for (const double hour : {0.0, 7.5, 13.0, 23.9}) {
    for (const unsigned month : {3u, 6u}) {
      const double t = moment(2013, month, 21, hour);
      const double declination = SOLAR_DECLINATION(t);
      EXPECT_TRUE(Matches(90.0 - declination, SOLAR_ZENITH_ANGLE(SOLAR_SITE(90.0, 0.0), t), 1e-3));
      EXPECT_TRUE(
          Matches(90.0 + declination, SOLAR_ZENITH_ANGLE(SOLAR_SITE(-90.0, 45.0), t), 1e-3));
      const ZenithRange range = DAILY_ZENITH_RANGE(SOLAR_SITE(-90.0, 45.0), t);
      EXPECT_TRUE(Matches(90.0 + declination, range.noon, 1e-12));
      EXPECT_TRUE(Matches(90.0 + declination, range.midnight, 1e-12));
    }
  }
}

// The sun of a UT day, worked out once, gives every moment of the day the same double as
// the angle worked out alone: a run may keep it.
TEST(SolarZenithAngle, TheSunOfTheDayGivesTheSameAngle) {
  const SolarSite site = SOLAR_SITE(-45.04, 169.68);
  const SolarDay day = SOLAR_DAY(moment(2013, 3, 20, 0.0));
  for (double hour = 0.0; hour < 24.0; hour += 0.37) {
    const double t = moment(2013, 3, 20, hour);
    EXPECT_TRUE(Matches(SOLAR_ZENITH_ANGLE(site, t), SOLAR_ZENITH_ANGLE(site, day, t), 0)) << hour;
  }
}

// The daily range of a mid-latitude site holds every angle of the day: the least at local
// noon, the greatest at local midnight. At the solstice the declination stands still,
// so the range of one moment is that of the whole day.
TEST(DailyZenithRange, BoundsTheAnglesOfTheDay) {
  const SolarSite site = SOLAR_SITE(-45.04, 169.68);
  const double noon_ut = moment(2013, 6, 21, 12.0 - 169.68 / 15.0);
  const ZenithRange range = DAILY_ZENITH_RANGE(site, noon_ut);
  EXPECT_TRUE(Matches(45.04 + 23.44, range.noon, 0.02));
  EXPECT_TRUE(Matches(180.0 - 45.04 + 23.44, range.midnight, 0.02));
  for (double t = noon_ut - 0.5; t < noon_ut + 0.5; t += 1.0 / 96.0) {
    const double zenith = SOLAR_ZENITH_ANGLE(site, t);
    EXPECT_GE(zenith, range.noon - 0.01);
    EXPECT_LE(zenith, range.midnight + 0.01);
  }
  EXPECT_TRUE(Matches(range.noon, SOLAR_ZENITH_ANGLE(site, noon_ut), 0.02));
  EXPECT_TRUE(Matches(range.midnight, SOLAR_ZENITH_ANGLE(site, noon_ut + 0.5), 0.02));
}

}  // namespace
}  // namespace no2avk::time
