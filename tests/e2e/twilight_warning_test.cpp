// The warning of times outside twilight, in a run and in --check, on a year of twilight
// times worked out here by Meeus's solar position: at Lauder (45.04 S, 169.68 E) written
// in UT (no warning) and in local time (the warning), and at the South Pole in polar night
// and polar day, where no time of day gives twilight.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"
#include "support/solar_position.hpp"

namespace no2avk::e2e {
namespace {

constexpr double kRad = std::numbers::pi / 180.0;

struct Time {
  int year;
  double day;  // fractional day of year, 1.0 at 1 January 00:00
};

bool is_leap(int y) {
  return std::chrono::year{y}.is_leap();
}

// A moment before 1 January or after 31 December as the previous or the next year has it.
Time within_its_year(Time time) {
  if (time.day < 1.0) return {time.year - 1, time.day + (is_leap(time.year - 1) ? 366 : 365)};
  const int days = is_leap(time.year) ? 366 : 365;
  if (time.day >= days + 1.0) return {time.year + 1, time.day - days};
  return time;
}

double days_since_1970(const Time& time) {
  using namespace std::chrono;
  const sys_days new_year{year{time.year} / January / 1};
  return static_cast<double>(new_year.time_since_epoch().count()) + time.day - 1.0;
}

// The sun's centre on the geometric horizon (zenith angle 90 degrees) at a site, before
// and after local noon of a day of 2013, in UT, by Meeus's declination and equation of
// time at that noon.
std::vector<Time> twilights_of_2013(double latitude, double longitude) {
  std::vector<Time> times;
  for (int day = 1; day <= 365; ++day) {
    const double noon_ut_hours = 12.0 - longitude / 15.0;
    const testing::SolarPosition sun =
        testing::meeus_solar_position(days_since_1970({2013, day + noon_ut_hours / 24.0}));
    const double noon = noon_ut_hours - sun.equation_of_time / 60.0;
    const double cos_h = -std::tan(latitude * kRad) * std::tan(sun.declination * kRad);
    const double half_day_hours = std::acos(cos_h) / kRad / 15.0;
    for (const double hour : {noon - half_day_hours, noon + half_day_hours}) {
      times.push_back(within_its_year({2013, day + hour / 24.0}));
    }
  }
  return times;
}

// The same moments as a clock `offset_hours` ahead of UT reads them (New Zealand
// standard time: 12 h), as a user who forgot to convert writes them.
std::vector<Time> in_local_time(std::vector<Time> times, double offset_hours) {
  for (Time& time : times) time = within_its_year({time.year, time.day + offset_hours / 24.0});
  return times;
}

// The times whose angle lies well clear of the bounds, where the program's series and
// Meeus's formula cannot disagree (a year of local times crosses them now and then).
std::vector<Time> clear_of_the_bounds(const std::vector<Time>& times, double latitude,
                                      double longitude) {
  std::vector<Time> clear;
  for (const Time& time : times) {
    const double zenith = testing::meeus_zenith_angle(latitude, longitude, days_since_1970(time));
    if (std::fabs(zenith - 75.0) > 0.3 && std::fabs(zenith - 100.0) > 0.3) clear.push_back(time);
  }
  return clear;
}

std::string time_file(const std::vector<Time>& times) {
  std::string text;
  for (const Time& time : times) {
    char line[40];
    std::snprintf(line, sizeof line, "%d %.5f\n", time.year, time.day);
    text += line;
  }
  return text;
}

// The warning's text for these times, worked out here (the times as written).
std::string expected_warning(const std::vector<Time>& times, double latitude, double longitude) {
  long outside = 0;
  long first_line = 0;
  bool any_day_with_twilight = false;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const double t = days_since_1970(times[i]);
    const double zenith = testing::meeus_zenith_angle(latitude, longitude, t);
    if (zenith >= 75.0 && zenith <= 100.0) continue;
    if (outside++ == 0) first_line = static_cast<long>(i) + 1;
    const double declination = testing::meeus_solar_position(t).declination;
    const bool twilight_that_day = std::fabs(latitude - declination) <= 100.0 &&
                                   180.0 - std::fabs(latitude + declination) >= 75.0;
    any_day_with_twilight = any_day_with_twilight || twilight_that_day;
  }
  if (outside * 100 <= 5 * static_cast<long>(times.size())) return "";
  return std::to_string(outside) + " of " + std::to_string(times.size()) +
         " measurements are in daylight or at night (solar zenith angle < 75 or > 100 degrees), "
         "e.g. line " +
         std::to_string(first_line) + ": the kernels are for twilight" +
         (any_day_with_twilight
              ? "; are the times in UT?"
              : ", which the sun does not reach at this site on those days (polar day or night)");
}

struct SiteTimes {
  const char* label;
  const char* latitude;
  const char* longitude;
  std::vector<Time> times;
  bool warns;
};

std::vector<Time> south_pole_times(int first_day, int last_day) {
  std::vector<Time> times;
  for (int day = first_day; day <= last_day; ++day) {
    for (const double hour : {3.2, 9.7, 15.1, 21.6}) times.push_back({2013, day + hour / 24.0});
  }
  return times;
}

TEST(TwilightWarning, RunAndCheckSayWhenTimesAreNotTwilights) {
  const std::vector<Time> lauder = twilights_of_2013(-45.04, 169.68);
  std::vector<Time> polar_night_and_day = south_pole_times(160, 180);  // June
  for (const Time& time : south_pole_times(340, 360)) polar_night_and_day.push_back(time);
  // clang-format off
  const std::vector<SiteTimes> cases = {
      {"Lauder in UT",              "-45.04", "169.68", lauder,                          false},
      {"Lauder in local time",      "-45.04", "169.68", in_local_time(lauder, 12.0),     true},
      {"one of them",               "-45.04", "169.68", {lauder[101]},                   false},
      {"one of them, local time",   "-45.04", "169.68", in_local_time({lauder[101]}, 12.0), true},
      {"South Pole, night and day", "-90",    "0",      polar_night_and_day,             true},
      {"South Pole, polar day",     "-90",    "0",      south_pole_times(340, 360),      true},
  };
  // clang-format on
  for (const SiteTimes& c : cases) {
    SCOPED_TRACE(c.label);
    const TempDir scratch;
    const auto dir = scratch.subdir("work");
    const ProcessResult generated =
        run_demogen(dir, {"--measurements", "0", "--latitude", c.latitude, "--longitude",
                          c.longitude, "--time-file", "times.dat"});
    ASSERT_EQ(generated.exit_status, 0) << generated.err;
    const double latitude = std::stod(c.latitude);
    const double longitude = std::stod(c.longitude);
    const std::vector<Time> times = clear_of_the_bounds(c.times, latitude, longitude);
    EXPECT_GT(times.size(), c.times.size() * 49 / 50);
    write_file(dir / "times.dat", time_file(times));
    const std::string text = expected_warning(times, latitude, longitude);
    EXPECT_EQ(!text.empty(), c.warns);
    const std::string line = text.empty() ? "" : text.substr(text.find("e.g. line ") + 10);
    const std::string at = "times.dat:" + line.substr(0, line.find(':')) + ": warning: ";

    const ProcessResult run = run_no2avk(dir);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, text.empty() ? "" : "no2avk: " + at + text + "\n");

    const ProcessResult check = run_no2avk(dir, {"--check"});
    EXPECT_EQ(check.exit_status, text.empty() ? 0 : 1);
    EXPECT_EQ(check.out, text.empty() ? "no2avk: checked 16 files: no warnings\n"
                                      : at + text + "\nno2avk: checked 16 files: 1 warning\n");
    EXPECT_EQ(check.err, "");
  }
}

}  // namespace
}  // namespace no2avk::e2e
