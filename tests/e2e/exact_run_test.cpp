// Whole runs on tables whose interpolation is exact by construction: the expected result
// file is rendered here, field by field, from the linear kernel formula of the tables, the
// monthly albedo of the maps and the local solar time, and compared byte for byte, for
// the table chosen by the local time of day and, with --unreduced-local-time, by the
// local time as it stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "demogen_exact.hpp"
#include "e2e/e2e_support.hpp"
#include "support/lines.hpp"

namespace no2avk::e2e {
namespace {

struct Site {
  std::string wavelength;
  std::string latitude;
  std::string longitude;
  std::string albedo_switch;
  std::string albedo;
};

struct ExactCase {
  const char* name;
  Site site;
  int year;                        // of the twilight measurements
  std::vector<std::string> extra;  // further "YEAR DAY" lines, written as they stand
  std::string err = "";            // what the run writes on standard error
};

// How the run is asked to choose the tables.
enum class Choice { kLocalTimeOfDay, kUnreducedLocalTime };

std::vector<std::string> choice_options(Choice choice) {
  if (choice == Choice::kUnreducedLocalTime) return {"--unreduced-local-time"};
  return {};
}

// The hour of the local day, 0 .. 24: the local time less whole days.
double hour_of_local_day(double local_time) {
  const double hour = std::fmod(local_time, 24.0);
  return hour < 0.0 ? hour + 24.0 : hour;
}

// The table (0 sunrise, 1 sunset) of a measurement at `local_time` as the choice says.
int table_by_local_time(double local_time, Choice choice) {
  const double choosing =
      choice == Choice::kLocalTimeOfDay ? hour_of_local_day(local_time) : local_time;
  return choosing <= 12.0 ? 0 : 1;
}

// How far the choosing local time lies from where the table changes: noon, and for the
// local time of day midnight too.
double margin_of_choice(double local_time, Choice choice) {
  if (choice == Choice::kUnreducedLocalTime) return std::fabs(local_time - 12.0);
  const double hour = hour_of_local_day(local_time);
  return std::min({std::fabs(hour - 12.0), hour, 24.0 - hour});
}

constexpr std::array<int, 12> kMonthStarts{1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
constexpr std::array<int, 12> kTwilightDays{10,  40,  70,  100, 130, 160,
                                            190, 220, 250, 280, 310, 340};
constexpr double kTableChoiceMargin = 0.01;  // hours between the local time and noon
constexpr double kRoundingMargin = 1e-10;    // relative distance of a kernel from a tie

double number(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

// Working latitude and longitude: the site as written, held inside the tables and maps.
double working_latitude(double latitude) {
  if (latitude < -85.0) return -84.99;
  if (latitude > 85.0) return 84.99;
  return latitude;
}
double working_longitude(double longitude) {
  return std::clamp(longitude, -179.5, 179.5);
}

int month_of(double clamped_day) {
  int month = 1;
  for (int m = 1; m <= 12; ++m) {
    if (kMonthStarts[static_cast<std::size_t>(m - 1)] <= clamped_day) month = m;
  }
  return month;
}

// A time-file line for the given local solar time on `day`, the Greenwich time derived from
// the site longitude and the equation of time.
std::string line_at_local_time(int year, int day, double local_hours, double longitude) {
  const double universal = local_hours - (local_solar_time(day, 0.0, longitude));
  char text[64];
  std::snprintf(text, sizeof text, "%d  %.5f", year, day + universal / 24.0);
  return text;
}

struct Expected {
  std::string time_file;
  std::string result;
  int sunrise_rows = 0;
  int sunset_rows = 0;
};

// The table of time-file line `index` at local solar time `local`.
using TableOf = std::function<int(std::size_t index, double local)>;

// The result of a run at `site` on the time-file lines `lines`, rendered here.
Expected expected_result(const Site& site, const std::vector<std::string>& lines,
                         const TableOf& table_of) {
  const double wavelength = number(site.wavelength);
  const double latitude = working_latitude(number(site.latitude));
  const double longitude = working_longitude(number(site.longitude));
  const bool monthly_albedo = site.albedo_switch == "1";
  const int climatology_nm = wavelength < 450.0 ? 380 : 494;

  Expected expected;
  expected.result = result_header(number(site.latitude), number(site.longitude), wavelength);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    expected.time_file += line + "\n";
    char* rest = nullptr;
    const double year = std::strtod(line.c_str(), &rest);
    const double day = std::strtod(rest, nullptr);
    const double whole_day = std::trunc(day);
    const double hour = (day - whole_day) * 24.0;
    const double clamped = std::clamp(whole_day, 15.0, 349.0);
    const double local = local_solar_time(clamped, hour, longitude);
    const int table = table_of(i, local);
    (table == 0 ? expected.sunrise_rows : expected.sunset_rows) += 1;
    const double albedo = monthly_albedo ? demogen::exact::monthly_albedo_ten_thousandths(
                                               month_of(clamped), climatology_nm) /
                                               1e4
                                         : number(site.albedo);
    std::vector<double> profile;
    for (int k = 1; k <= 60; ++k) {
      const double value = demogen::exact::kernel_value(table, k, albedo, latitude, wavelength);
      EXPECT_TRUE(exponent_field_is_stable(value, kRoundingMargin))
          << "fixture value near a rounding tie: " << value << " (" << line << ", level " << k
          << ")";
      profile.push_back(value);
    }
    expected.result += result_row(static_cast<int>(std::trunc(year)), day, profile);
  }
  return expected;
}

Expected expected_run(const ExactCase& c, Choice choice) {
  const double longitude = working_longitude(number(c.site.longitude));
  std::vector<std::string> lines;
  for (const int day : kTwilightDays) {
    lines.push_back(line_at_local_time(c.year, day, 7.0, longitude));
    lines.push_back(line_at_local_time(c.year, day, 17.0, longitude));
  }
  lines.insert(lines.end(), c.extra.begin(), c.extra.end());
  return expected_result(c.site, lines, [&](std::size_t i, double local) {
    EXPECT_GT(margin_of_choice(local, choice), kTableChoiceMargin)
        << "fixture too near a change of table: " << lines[i];
    return table_by_local_time(local, choice);
  });
}

std::vector<std::string> generator_options(const Site& site) {
  return {"--tables",     "exact",         "--measurements",  "0",
          "--wavelength", site.wavelength, "--latitude",      site.latitude,
          "--longitude",  site.longitude,  "--albedo-switch", site.albedo_switch,
          "--albedo",     site.albedo};
}

const std::vector<ExactCase>& exact_cases() {
  // Days before and after the clamped range, on both sides of month starts, in leap years,
  // a fractional year, days below 1, near noon where the equation of time is largest, and a
  // day in exponent form.
  static const std::vector<std::string> northern_further_lines{
      "2013 3.25", "2013 360.75", "2016 360.30", "2013 31.98",   "2013 32.0",
      "2016 60.5", "2013 334.5",  "2013 335.0",  "2013.7 200.6", "2013 -0.25",
      "2013 0.5",  "2013 43.48",  "2013 307.48", "2012 100.5",   "2013 1.0025E2"};
  // clang-format off
  static const std::vector<ExactCase> cases{
      {"NorthernSiteMonthlyAlbedo380nm",           {"440.0", "45.8", "6.9", "1", "0.05"},    2013, northern_further_lines},
      {"SouthernSiteWestOfGreenwichFixedAlbedo",   {"500", "-33.9", "-70.5", "0", "0.37"},   2014, {"2014 20.70", "2014 300.72", "2014 3.2", "2014 365.9"}},
      // Near noon the equation of time of the clamped day decides the table: day 365 is
      // taken as day 349 (sunset), day 1 as day 15 (sunrise).
      {"AlbedoBeyondTheTableIsExtrapolated",       {"350", "85", "0", "2", "1.2371"},        2013, {"2013 43.5", "2013 307.5", "2013 365.5", "2013 1.50417"}},
      // A negative zero keeps its minus in the fixed fields of the header and of the day; the
      // year, an integer, has none.
      {"NegativeZeroSiteAndTimes",                 {"440.0", "-0.0", "-0.0", "1", "0.05"},   2013, {"2013 -0.0", "-0.0 100.25", "-0.5 -0.000001", "2013 -0.00000E+00"},
       "no2avk: meas_times.dat:26: warning: 2 measurements have years outside 1900 ... 2100, e.g. -0\n"},
      {"NegativeAlbedoAtTheFirstNodes",            {"350.0", "-85", "30.0", "0", "-0.1093"}, 2015, {}},
      {"ClampedNorthLatitudeJustBelowTheMapSplit", {"449.99", "88", "120.0", "1", "0.05"},   2016, {"2016 59.6", "2016 61.1"}},
      {"SouthPoleFarWestMapsFromTheSplitOn",       {"450", "-90", "-117.68", "1", "0.05"},   2013, {"2013 12.99"}},
      // Far east the local time of a Greenwich morning passes 24 h: a local morning of the
      // next day, which takes the sunset table only by the unreduced local time; there only
      // the first minutes of a Greenwich day stay before noon. 166.00078 lies 0.015 h before
      // local noon at 179.5 E, and would lie after it at 180 E.
      {"DateLineEastLongestWavelength",            {"550", "0", "180", "1", "0.05"},         2013, {"2013 200.25", "2013 43.0", "2013 44.001", "2013 166.00078"}},
      // Far west a local evening has a local time below 0, of the previous local day, which
      // takes the sunrise table only by the unreduced local time; there only the last
      // minutes of a Greenwich day reach past noon. 105.99940 lies 0.015 h after local noon
      // at 179.5 W, and would lie before it at 180 W.
      {"DateLineWest",                             {"351.5", "-12.5", "-180", "1", "0.05"},  2014, {"2014 150.5", "2014 307.999", "2014 306.995", "2014 105.99940"}},
  };
  // clang-format on
  return cases;
}

void PrintTo(const ExactCase& c, std::ostream* os) {
  *os << c.name;
}

class ExactRun : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactRun, ResultFileMatchesTheIndependentRendering) {
  const ExactCase& c = GetParam();
  for (const Choice choice : {Choice::kLocalTimeOfDay, Choice::kUnreducedLocalTime}) {
    SCOPED_TRACE(choice == Choice::kLocalTimeOfDay ? "by the local time of day"
                                                   : "--unreduced-local-time");
    const Expected expected = expected_run(c, choice);
    EXPECT_GT(expected.sunrise_rows, 0);
    EXPECT_GT(expected.sunset_rows, 0);

    const TempDir scratch;
    const auto dir = scratch.subdir("work");
    const ProcessResult generated = run_demogen(dir, generator_options(c.site));
    ASSERT_EQ(generated.exit_status, 0) << generated.err;
    write_file(dir / "meas_times.dat", expected.time_file);

    const ProcessResult run = run_no2avk(dir, choice_options(choice));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(no2avk::testing::without_twilight_warning(run.err), c.err);
    const std::string actual = read_file(dir / "no2_avk_output.dat");
    EXPECT_EQ(first_difference(expected.result, actual), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Sites, ExactRun, ::testing::ValuesIn(exact_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- a year of twilights at two sites far from Greenwich -----

// Sunrise and sunset by the general solar position formula (declination and equation of
// time from the fractional year, the sun's centre 0.833 degrees below the horizon), in
// minutes of universal time from 00:00 UT of day of year `day`: below 0 on the UT day
// before, from 1440 on the one after.
struct Twilights {
  double sunrise_minutes;
  double sunset_minutes;
};
Twilights twilights(int day, double latitude, double longitude_east) {
  constexpr double kDegree = 3.14159265358979323846 / 180.0;
  const double g = 2.0 * 3.14159265358979323846 / 365.0 * (day - 1);
  const double declination = 0.006918 - 0.399912 * std::cos(g) + 0.070257 * std::sin(g) -
                             0.006758 * std::cos(2 * g) + 0.000907 * std::sin(2 * g) -
                             0.002697 * std::cos(3 * g) + 0.00148 * std::sin(3 * g);
  const double eqtime_minutes =
      229.18 * (0.000075 + 0.001868 * std::cos(g) - 0.032077 * std::sin(g) -
                0.014615 * std::cos(2 * g) - 0.040849 * std::sin(2 * g));
  const double phi = latitude * kDegree;
  const double cos_hour_angle =
      std::cos(90.833 * kDegree) / (std::cos(phi) * std::cos(declination)) -
      std::tan(phi) * std::tan(declination);
  const double hour_angle_degrees = std::acos(cos_hour_angle) / kDegree;
  const double noon = 720.0 - 4.0 * longitude_east - eqtime_minutes;
  return {noon - 4.0 * hour_angle_degrees, noon + 4.0 * hour_angle_degrees};
}

// The time-file line of a moment `minutes` from 00:00 UT of day `day` of 2013, on the UT
// day it falls on (2012 has 366 days).
std::string ut_line(int day, double minutes) {
  double day_of_year = day + minutes / 1440.0;
  int year = 2013;
  if (day_of_year < 1.0) {
    year = 2012;
    day_of_year += 366.0;
  } else if (day_of_year >= 366.0) {
    year = 2014;
    day_of_year -= 365.0;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%d %.5f", year, day_of_year);
  return text;
}

struct TwilightSite {
  const char* name;
  Site site;
};

void PrintTo(const TwilightSite& s, std::ostream* os) {
  *os << s.name;
}

class TwilightYear : public ::testing::TestWithParam<TwilightSite> {};

// Every sunrise and every sunset of 2013 at the site, by local date: each dawn takes the
// sunrise table and each dusk the sunset table. With --unreduced-local-time a dawn whose
// UT hour puts its local time past 24 h takes the sunset table, and a dusk below 0 h the
// sunrise table, as before.
TEST_P(TwilightYear, DawnsTakeTheSunriseTableAndDusksTheSunsetTable) {
  const Site& site = GetParam().site;
  std::vector<std::string> lines;
  std::vector<int> twilight_tables;  // 0 dawn, 1 dusk
  for (int day = 1; day <= 365; ++day) {
    const Twilights t = twilights(day, number(site.latitude), number(site.longitude));
    lines.push_back(ut_line(day, t.sunrise_minutes));
    twilight_tables.push_back(0);
    lines.push_back(ut_line(day, t.sunset_minutes));
    twilight_tables.push_back(1);
  }
  for (const Choice choice : {Choice::kLocalTimeOfDay, Choice::kUnreducedLocalTime}) {
    const bool by_day = choice == Choice::kLocalTimeOfDay;
    SCOPED_TRACE(by_day ? "by the local time of day" : "--unreduced-local-time");
    const Expected expected = expected_result(site, lines, [&](std::size_t i, double local) {
      // A twilight lies hours away from noon and from local midnight.
      EXPECT_GT(margin_of_choice(local, choice), 1.0) << lines[i];
      return by_day ? twilight_tables[i] : table_by_local_time(local, choice);
    });
    if (by_day) {
      EXPECT_EQ(expected.sunrise_rows, 365);
      EXPECT_EQ(expected.sunset_rows, 365);
    }
    RecordProperty(by_day ? "sunrise_tables_by_local_time_of_day" : "sunrise_tables_unreduced",
                   expected.sunrise_rows);

    const TempDir scratch;
    const auto dir = scratch.subdir("work");
    const ProcessResult generated = run_demogen(dir, generator_options(site));
    ASSERT_EQ(generated.exit_status, 0) << generated.err;
    write_file(dir / "meas_times.dat", expected.time_file);
    const ProcessResult run = run_no2avk(dir, choice_options(choice));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(first_difference(expected.result, read_file(dir / "no2_avk_output.dat")), "");
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Sites, TwilightYear,
    ::testing::Values(
        // A dawn east of about 90 E falls on the UT day before its local date.
        TwilightSite{"SouthernFarEast", {"440.0", "-45.04", "169.68", "1", "0.05"}},
        // A dusk west of about 90 W falls on the UT day after its local date.
        TwilightSite{"NorthernFarWest", {"500.0", "40.0", "-105.3", "0", "0.12"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The rendering helpers themselves, on the worked examples of the result format.
TEST(ExactRunRendering, ExponentFieldsOfTheWorkedExamples) {
  // clang-format off
  const std::vector<std::pair<double, std::string>> examples{
      {0.12345,    "0.1235E+00"},
      {1.0,        "0.1000E+01"},
      {-0.12345,   "-.1235E+00"},
      {0.0,        "0.0000E+00"},
      {-0.0,       "-.0000E+00"},
      {0.000032,   "0.3200E-04"},
      {-0.0123456, "-.1235E-01"},
      {0.99996,    "0.1000E+01"},
      {0.218975,   "0.2190E+00"},
  };
  // clang-format on
  for (const auto& [value, field] : examples) EXPECT_EQ(exponent_field(value), field) << value;
}

TEST(ExactRunRendering, HeaderAndRowWidths) {
  const auto header = split_lines(result_header(45.0, -117.68, 430.0));
  ASSERT_EQ(header.size(), 5u);
  EXPECT_EQ(header[0].size(), 31u);
  EXPECT_EQ(header[1], "% Latitude (\xB0)                    :  45.00\r");
  EXPECT_EQ(header[2], "% Longitude (\xB0)                   : -117.68\r");
  EXPECT_EQ(header[3], "% Wavelength (nm)                 : 430.00\r");
  EXPECT_EQ(header[4].size(), 79u);
  EXPECT_EQ(result_header(1, 2, 3).size(), 244u);
  const std::string row = result_row(2012, 100.5, std::vector<double>(60, 0.5));
  EXPECT_EQ(row.size(), 689u);
  EXPECT_EQ(row.substr(0, 38), "  2012    100.50000         0.5000E+00");
}

// The local-time helper against the worked values of the equation of time.
TEST(ExactRunRendering, LocalSolarTimeWorkedValues) {
  EXPECT_NEAR(local_solar_time(1, 12.0, 0.0), 11.9516, 1e-4);
  EXPECT_NEAR(local_solar_time(43, 12.0, 0.0), 11.7627, 1e-4);
  EXPECT_NEAR(local_solar_time(307, 12.0, 0.0), 12.2729, 1e-4);
  EXPECT_NEAR(local_solar_time(1, 1.0, -100.0), -5.7151, 1e-4);
  EXPECT_NEAR(local_solar_time(1, 3.0, 150.0), 12.9516, 1e-4);
}

}  // namespace
}  // namespace no2avk::e2e
