// Whole runs on tables whose interpolation is exact by construction: the expected result
// file is rendered here, field by field, from the linear kernel formula of the tables, the
// monthly albedo of the maps and the local solar time, and compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "demogen_exact.hpp"
#include "e2e/e2e_support.hpp"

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
};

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

Expected expected_run(const ExactCase& c) {
  const double wavelength = number(c.site.wavelength);
  const double latitude = working_latitude(number(c.site.latitude));
  const double longitude = working_longitude(number(c.site.longitude));
  const bool monthly_albedo = c.site.albedo_switch == "1";
  const int climatology_nm = wavelength < 450.0 ? 380 : 494;

  std::vector<std::string> lines;
  for (const int day : kTwilightDays) {
    lines.push_back(line_at_local_time(c.year, day, 7.0, longitude));
    lines.push_back(line_at_local_time(c.year, day, 17.0, longitude));
  }
  lines.insert(lines.end(), c.extra.begin(), c.extra.end());

  Expected expected;
  expected.result = result_header(number(c.site.latitude), number(c.site.longitude), wavelength);
  for (const std::string& line : lines) {
    expected.time_file += line + "\n";
    char* rest = nullptr;
    const double year = std::strtod(line.c_str(), &rest);
    const double day = std::strtod(rest, nullptr);
    const double whole_day = std::trunc(day);
    const double hour = (day - whole_day) * 24.0;
    const double clamped = std::clamp(whole_day, 15.0, 349.0);
    const double local = local_solar_time(clamped, hour, longitude);
    EXPECT_GT(std::fabs(local - 12.0), kTableChoiceMargin) << "fixture too near noon: " << line;
    const int table = local <= 12.0 ? 0 : 1;
    (table == 0 ? expected.sunrise_rows : expected.sunset_rows) += 1;
    const double albedo = monthly_albedo ? demogen::exact::monthly_albedo_ten_thousandths(
                                               month_of(clamped), climatology_nm) /
                                               1e4
                                         : number(c.site.albedo);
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
      "2013 3.25", "2013 360.75", "2016 360.30", "2013 31.99",   "2013 32.0",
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
      {"NegativeZeroSiteAndTimes",                 {"440.0", "-0.0", "-0.0", "1", "0.05"},   2013, {"2013 -0.0", "-0.0 100.25", "-0.5 -0.000001", "2013 -0.00000E+00"}},
      {"NegativeAlbedoAtTheFirstNodes",            {"350.0", "-85", "30.0", "0", "-0.1093"}, 2015, {}},
      {"ClampedNorthLatitudeJustBelowTheMapSplit", {"449.99", "88", "120.0", "1", "0.05"},   2016, {"2016 59.6", "2016 61.1"}},
      {"SouthPoleFarWestMapsFromTheSplitOn",       {"450", "-90", "-117.68", "1", "0.05"},   2013, {"2013 12.99"}},
      // Far east the local time of a Greenwich morning passes 24 h unreduced, so even local
      // mornings take the sunset table; only the first minutes of a Greenwich day stay
      // before noon. 166.00078 lies 0.015 h before local noon at 179.5 E, and would lie
      // after it at 180 E.
      {"DateLineEastLongestWavelength",            {"550", "0", "180", "1", "0.05"},         2013, {"2013 200.25", "2013 43.0", "2013 44.001", "2013 166.00078"}},
      // Far west a local evening has a local time below 0; only the last minutes of a
      // Greenwich day reach past noon. 105.99940 lies 0.015 h after local noon at 179.5 W,
      // and would lie before it at 180 W.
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
  const Expected expected = expected_run(c);
  EXPECT_GT(expected.sunrise_rows, 0);
  EXPECT_GT(expected.sunset_rows, 0);

  const TempDir scratch;
  const auto dir = scratch.subdir("work");
  const ProcessResult generated = run_demogen(dir, generator_options(c.site));
  ASSERT_EQ(generated.exit_status, 0) << generated.err;
  write_file(dir / "meas_times.dat", expected.time_file);

  const ProcessResult run = run_no2avk(dir);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  const std::string actual = read_file(dir / "no2_avk_output.dat");
  EXPECT_EQ(first_difference(expected.result, actual), "");
}

INSTANTIATE_TEST_SUITE_P(Sites, ExactRun, ::testing::ValuesIn(exact_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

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
