#pragma once

namespace no2avk::time {

// A site as the solar position routines take it: its latitude with the sine and cosine
// worked out once for the many measurements of a run, and its longitude.
struct SolarSite {
  double latitude;  // degrees north
  double sin_latitude;
  double cos_latitude;
  double longitude;  // degrees east
};

// SOLAR_SITE: a site for SOLAR_ZENITH_ANGLE and DAILY_ZENITH_RANGE.
//
// Given:    LATITUDE   degrees north, -90 .. 90
//           LONGITUDE  degrees east (west negative)
// Returned: the site.
SolarSite SOLAR_SITE(double LATITUDE, double LONGITUDE) noexcept;

// SOLAR_DECLINATION: the sun's declination by Spencer's (1971) series.
//
// Given:    TIME  days since 1970-01-01 00:00 UT (DAYS_SINCE_1970)
// Returned: the declination, degrees (-23.5 .. 23.5).
//
// Notes:
// 1. delta = 0.006918 - 0.399912 cos G + 0.070257 sin G - 0.006758 cos 2G
//    + 0.000907 sin 2G - 0.002697 cos 3G + 0.00148 sin 3G radians, in the day angle G.
// 2. Spencer's day angle is 2 pi (d - 1) / 365 for day d of the year, in a year of 365
//    days. Here it runs on with the tropical year, 365.2422 days, from 1 January 1950
//    00:00 UT, the epoch of the series, and carries the time of day: a calendar year
//    slides against the seasons by up to a day over the leap-year cycle and the
//    century, 0.4 degrees of declination near the equinoxes, and the declination moves
//    as much within a day. Against Meeus's solar position the declination is then good to
//    0.09 degrees from 1950 to 2050 (0.6 degrees with the calendar day angle).
// 3. Nothing is checked.
double SOLAR_DECLINATION(double TIME) noexcept;

// The sun on one UT day, as the zenith angles of its moments take it: the declination and
// the equation of time of Spencer's series at 12 h UT, and how fast they change then.
struct SolarDay {
  double noon;  // days since 1970-01-01 00:00 UT of 12 h UT of the day
  double sin_declination;
  double cos_declination;
  double declination_rate;  // radians per day
  double eqt_hours;         // the equation of time, hours
  double eqt_rate;          // hours per day
};

// SOLAR_DAY: the sun on the UT day of a moment.
//
// Given:    TIME  days since 1970-01-01 00:00 UT (DAYS_SINCE_1970)
// Returned: the terms of the day floor(TIME) (SOLAR_DECLINATION of its 12 h UT, note 2).
SolarDay SOLAR_DAY(double TIME) noexcept;

// SOLAR_ZENITH_ANGLE: the angle between the zenith of a site and the centre of the sun
// at a moment, by Spencer's (1971) series.
//
// Given:    SITE  the site (SOLAR_SITE)
//           DAY   the sun on the UT day of TIME (SOLAR_DAY(TIME)); without it, worked
//                 out here
//           TIME  days since 1970-01-01 00:00 UT (DAYS_SINCE_1970)
// Returned: degrees, 0 (the sun in the zenith) .. 180; 90 is the geometric horizon. The
//           same double with DAY given or not.
//
// Notes:
// 1. cos z = sin(lat) sin(delta) + cos(lat) cos(delta) cos(h), with the declination delta
//    and the hour angle h, 15 degrees per hour of local apparent solar time after noon.
//    That time is UT + LONGITUDE / 15 + EQT / 60, with the equation of time EQT of
//    LOCTIME_FCT's coefficients (spencer_series.hpp).
// 2. delta and EQT are those of SOLAR_DECLINATION's day angle at 12 h UT of the UT day,
//    carried to the moment to first order in time (sin and cos of delta too): within
//    0.001 degrees of the series at the moment, and a series a day evaluates once for all
//    the moments of the day.
// 3. This local apparent solar time is not LOCTIME_FCT's LOCAL_TIME, which chooses the
//    kernel table: the measurement loop evaluates LOCTIME_FCT on the day held inside the
//    tables' days (15 .. 349), whose equation of time is up to 6 minutes (1.5 degrees of
//    hour angle) off in the first and last two weeks of the year, and at the longitude
//    held inside the albedo maps (+-179.5). Here it is the measurement's own moment and
//    the site as given. It is used only through cos h, so no reduction to 0 .. 24 h is
//    needed, and the choice of the table does not enter.
// 4. Geometric and geocentric: no refraction (some 0.5 degrees at the horizon), no
//    parallax (0.0024 degrees). Against Meeus's solar position the angle is good to
//    0.2 degrees from 1950 to 2050 (the declination, note 2 of SOLAR_DECLINATION, and
//    the equation of time of the series, good to 0.7 minutes, 0.16 degrees of hour angle).
// 5. Nothing is checked.
double SOLAR_ZENITH_ANGLE(const SolarSite& SITE, const SolarDay& DAY, double TIME) noexcept;
double SOLAR_ZENITH_ANGLE(const SolarSite& SITE, double TIME) noexcept;

// The least and the greatest solar zenith angle at a site over one turn of the earth,
// the declination held at that of the moment.
struct ZenithRange {
  double noon;      // |lat - delta|, at local noon
  double midnight;  // 180 - |lat + delta|, at local midnight
};

// DAILY_ZENITH_RANGE: the zenith angles between which the sun moves on the day of a
// moment: with noon above 90 degrees the sun stays below the horizon all day (polar
// night), with midnight below 90 above it (polar day).
//
// Given:    SITE, TIME  as for SOLAR_ZENITH_ANGLE
// Returned: the range, degrees.
ZenithRange DAILY_ZENITH_RANGE(const SolarSite& SITE, double TIME) noexcept;

}  // namespace no2avk::time
