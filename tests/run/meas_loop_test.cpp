#include "run/meas_loop.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/measurement_loop.hpp"
#include "io/error.hpp"
#include "kernel/avk_profile.hpp"
#include "refdata/avk_tables.hpp"
#include "refdata/site_albedo.hpp"
#include "run/result_file.hpp"
#include "run/run.hpp"
#include "run/run_test_support.hpp"
#include "run/solar_zeniths.hpp"
#include "run/twilight_times.hpp"
#include "safety/output_file.hpp"
#include "support/allocation_counter.hpp"
#include "support/lines.hpp"
#include "time/jjdat.hpp"
#include "time/loctime.hpp"
#include "time/solar_zenith.hpp"

namespace no2avk::run {
namespace {

using testing::ControlValues;
using testing::TempDir;

TEST(MeasLoop, DayClampToTheDayNodes) {
  EXPECT_EQ(clamp_day(5.0), 15.0);
  EXPECT_EQ(clamp_day(0.0), 15.0);
  EXPECT_EQ(clamp_day(-1e300), 15.0);
  EXPECT_EQ(clamp_day(15.0), 15.0);
  EXPECT_EQ(clamp_day(200.0), 200.0);
  EXPECT_EQ(clamp_day(349.0), 349.0);
  EXPECT_EQ(clamp_day(360.0), 349.0);
  EXPECT_EQ(clamp_day(3e9), 349.0);
}

TEST(MeasLoop, AlbedoMonthByCommonYearMonthStarts) {
  struct Case {
    double day;
    int month;
  };
  // clang-format off
  const Case cases[] = {
      {1,     1},
      {15,    1},
      {31,    1},
      {31.99, 1},
      {32,    2},
      {59,    2},
      {60,    3},
      {90,    3},
      {91,    4},
      {120,   4},
      {121,   5},
      {151,   5},
      {152,   6},
      {181,   6},
      {182,   7},
      {212,   7},
      {213,   8},
      {243,   8},
      {244,   9},
      {273,   9},
      {274,   10},
      {304,   10},
      {305,   11},
      {334,   11},
      {334.5, 11},
      {335,   12},
      {349,   12},
      {365,   12},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(albedo_month(c.day), c.month) << "day " << c.day;
  }
}

TEST(MeasLoop, YearTruncatesTowardZeroAndStaysDefinedOutside32Bits) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(result_year(2012.0), 2012);
  EXPECT_EQ(result_year(2012.99), 2012);
  EXPECT_EQ(result_year(-3.9), -3);
  EXPECT_EQ(result_year(-0.5), 0);
  EXPECT_EQ(result_year(2147483647.5), kMax);
  EXPECT_EQ(result_year(-2147483648.5), kMin);
  EXPECT_EQ(result_year(1e12), kMax);
  EXPECT_EQ(result_year(-1e300), kMin);
}

// A whole run in a fresh directory with the encoded reference data (see
// link_reference_data): every kernel value of a line is the albedo used, plus 10 when the
// sunset table was chosen.
struct FullRun {
  RunOutcome outcome;
  std::string diagnostics;
  std::vector<std::string> lines;  // of the result file, without CR LF
};

FullRun full_run(const ControlValues& control, const std::string& times) {
  const TempDir dir;
  testing::link_reference_data(dir);
  dir.write(CONTROL_FILE, testing::control_text(control));
  dir.write(control.time_file, times);
  std::ostringstream diagnostics;
  FullRun result;
  result.outcome = run(dir.path(), diagnostics);
  result.diagnostics = diagnostics.str();
  if (dir.exists(RESULT_FILE)) result.lines = testing::crlf_lines(dir.read(RESULT_FILE));
  return result;
}

struct ExpectedRow {
  const char* year;    // columns 1..6
  const char* day;     // columns 8..19
  const char* kernel;  // every one of the 60 values
};

void expect_rows(const FullRun& result, const std::vector<ExpectedRow>& rows) {
  EXPECT_EQ(result.outcome.exit_status, 0);
  EXPECT_EQ(result.outcome.message, RangeMessage::kNone);
  EXPECT_EQ(no2avk::testing::without_twilight_warning(result.diagnostics), "");
  ASSERT_EQ(result.lines.size(), 5 + rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& line = result.lines[5 + i];
    SCOPED_TRACE("data line " + std::to_string(i + 1) + ": " + line.substr(0, 40));
    ASSERT_EQ(line.size(), RESULT_ROW_LENGTH);
    EXPECT_EQ(line.substr(0, 6), rows[i].year);
    EXPECT_EQ(line.substr(7, 12), rows[i].day);
    for (std::size_t k = 0; k < refdata::N_ALT; ++k) {
      ASSERT_EQ(line.substr(28 + 11 * k, 10), rows[i].kernel) << "level " << k + 1;
    }
  }
}

TEST(MeasLoopRun, ClimatologyAlbedoFollowsTheClampedDayAndCommonYearMonths) {
  // Longitude 0: the local time is the universal time plus the equation of time (at most
  // about 16 minutes), so each hour below is clearly before or after noon except 12 h.
  const std::string times =
      "2013 5.25\n"    // day 5 -> 15: January, 6 h: sunrise table
      "2013 360.75\n"  // day 360 -> 349: December, 18 h: sunset
      "2013 31.99\n"   // January, 23.76 h
      "2013 32.0\n"    // February, 0 h UT: 23.77 h local (-14 min) of the day before, sunset
      "2013 59.25\n"   // February
      "2012 59.25\n"   // February
      "2012 60.25\n"   // 29 February 2012 by the calendar, March albedo
      "2013 334.5\n"   // November, 12 h on 30 November: equation of time +11 min, sunset
      "2013 335.0\n"   // December, 0 h UT: 0.18 h local (+11 min), sunrise
      "2013 5.25\n";   // a repeat gives the same line
  const FullRun result = full_run(ControlValues{}, times);
  expect_rows(result, {{"  2013", "     5.25000", "0.1000E-01"},
                       {"  2013", "   360.75000", "0.1012E+02"},
                       {"  2013", "    31.99000", "0.1001E+02"},
                       {"  2013", "    32.00000", "0.1002E+02"},
                       {"  2013", "    59.25000", "0.2000E-01"},
                       {"  2012", "    59.25000", "0.2000E-01"},
                       {"  2012", "    60.25000", "0.3000E-01"},
                       {"  2013", "   334.50000", "0.1011E+02"},
                       {"  2013", "   335.00000", "0.1200E+00"},
                       {"  2013", "     5.25000", "0.1000E-01"}});
  ASSERT_EQ(result.lines.size(), 15u);
  EXPECT_EQ(result.lines[5], result.lines[14]);
  EXPECT_EQ(result.outcome.measurements, 10);
}

TEST(MeasLoopRun, WavelengthFromFourHundredFiftyTakesThe494nmMaps) {
  ControlValues control;
  control.wavelength = "500";
  expect_rows(full_run(control, "2013 100.25\n"), {{"  2013", "   100.25000", "0.5400E+00"}});
}

TEST(MeasLoopRun, OtherSwitchValuesKeepTheControlAlbedoEvenOutsideZeroToOne) {
  ControlValues control;
  control.albedo_switch = "0";
  control.albedo = "1.5";
  expect_rows(full_run(control, "2013 100.25\n2013 100.75\n"),
              {
                  {"  2013", "   100.25000", "0.1500E+01"},
                  {"  2013", "   100.75000", "0.1150E+02"},
              });
  control.albedo_switch = "2";
  control.albedo = "0.4";
  expect_rows(full_run(control, "2013 200.25\n"), {{"  2013", "   200.25000", "0.4000E+00"}});
}

TEST(MeasLoopRun, LongitudeEastShiftsTheLocalTimeLater) {
  ControlValues control;
  control.albedo_switch = "0";
  control.albedo = "0.5";
  control.longitude = "90";
  // 3 h and 9 h universal time are 9 h and 15 h at 90 degrees east.
  expect_rows(full_run(control, "2013 100.125\n2013 100.375\n"),
              {
                  {"  2013", "   100.12500", "0.5000E+00"},
                  {"  2013", "   100.37500", "0.1050E+02"},
              });
  control.longitude = "-90";
  // 15 h and 21 h universal time are 9 h and 15 h at 90 degrees west.
  expect_rows(full_run(control, "2013 100.625\n2013 100.875\n"),
              {
                  {"  2013", "   100.62500", "0.5000E+00"},
                  {"  2013", "   100.87500", "0.1050E+02"},
              });
}

TEST(MeasLoopRun, AtNoonTheEquationOfTimeOfTheDateDecidesTheTable) {
  ControlValues control;
  control.albedo_switch = "0";
  control.albedo = "0.5";
  // 12 February: about -14 minutes, before noon; 3 November: about +16 minutes, after.
  expect_rows(full_run(control, "2013 43.5\n2013 307.5\n"),
              {
                  {"  2013", "    43.50000", "0.5000E+00"},
                  {"  2013", "   307.50000", "0.1050E+02"},
              });
}

TEST(MeasLoopRun, YearsOutsideTheFieldPrintAsAsterisks) {
  ControlValues control;
  control.albedo_switch = "0";
  control.albedo = "0.5";
  FullRun result = full_run(control,
                            "1e12 100.25\n-1e12 100.25\n999999.9 100.25\n-99999 100.25\n"
                            "2012.9 100.25\n-3.9 100.25\n");
  // Told once, at the first of them; the result is written all the same.
  const std::string warning =
      "times.dat:1: warning: 5 measurements have years outside 1900 ... 2100, e.g. 1e+12\n";
  const std::string diagnostics = no2avk::testing::without_twilight_warning(result.diagnostics);
  EXPECT_EQ(diagnostics.rfind("no2avk: ", 0), 0u) << diagnostics;
  EXPECT_TRUE(diagnostics.ends_with("/" + warning)) << diagnostics;
  result.diagnostics.clear();
  expect_rows(result, {{"******", "   100.25000", "0.5000E+00"},
                       {"******", "   100.25000", "0.5000E+00"},
                       {"999999", "   100.25000", "0.5000E+00"},
                       {"-99999", "   100.25000", "0.5000E+00"},
                       {"  2012", "   100.25000", "0.5000E+00"},
                       {"    -3", "   100.25000", "0.5000E+00"}});
}

TEST(MeasLoopRun, NoMeasurementsGiveTheHeaderAlone) {
  ControlValues control;
  control.longitude = "-117.68";
  const FullRun result = full_run(control, "\n\n");
  expect_rows(result, {});
  EXPECT_EQ(result.outcome.measurements, 0);
  EXPECT_TRUE(result.outcome.result_written);
  ASSERT_EQ(result.lines.size(), 5u);
  EXPECT_EQ(result.lines[2].size(), 43u);
  EXPECT_EQ(result.lines[2].substr(36), "-117.68");
}

TEST(MeasLoopRun, AllocatesNothingPerMeasurement) {
  // More lines than the output buffer holds: the buffer is flushed on the way.
  constexpr std::size_t kLines = io::AtomicOutputFile::buffer_capacity() / RESULT_ROW_BYTES + 100;
  const TempDir dir;
  std::string times;
  for (std::size_t i = 0; i < kLines; ++i) {
    times += "2013 " + std::to_string(1 + i % 365) + ".75\n";
  }
  testing::LoadedInputs inputs;
  ASSERT_NO_FATAL_FAILURE(testing::load_inputs(dir, times, inputs));
  const auto& [params, meas, tables, site] = inputs;
  kernel::AvkWorkspace work;
  ResultFile result = OPEN_RESULT_FILE(dir.path(), params);

  const long before = no2avk::testing::allocation_count();
  run_measurements_literally(params, meas, tables, site, work, result);
  EXPECT_EQ(no2avk::testing::allocation_count(), before);

  CLOSE_RESULT_FILE(result);
  EXPECT_EQ(dir.read(RESULT_FILE).size(), 244u + kLines * 689u);
}

// A sink is handed, per measurement, what the result line shows and what decided the
// profile: formatted as result lines, its records give the text run's bytes; on the
// encoded reference data each kernel value is the albedo, plus 10 for the sunset table.
TEST(MeasLoopRun, SinkIsHandedWhatTheResultLinesShow) {
  const TempDir dir;
  std::string times;
  for (int i = 0; i < 1500; ++i) {
    times += "2013 " + std::to_string(1 + i % 365) + (i % 2 == 0 ? ".25\n" : ".75\n");
  }
  testing::LoadedInputs inputs;
  ASSERT_NO_FATAL_FAILURE(testing::load_inputs(dir, times, inputs));
  const auto& [params, meas, tables, site] = inputs;
  core::LoopWorkspace text_workspace;
  ResultFile result = OPEN_RESULT_FILE(dir.path(), params);
  ResultRows rows(result);
  run_measurements(params, meas, tables, site, text_workspace, rows);
  CLOSE_RESULT_FILE(result);
  const std::string text = dir.read(RESULT_FILE);

  class LineSink final : public record::MeasurementSink {
   public:
    explicit LineSink(std::size_t measurements) { lines.reserve(measurements * RESULT_ROW_BYTES); }
    void take(const record::MeasurementRecord& r) override {
      std::array<char, RESULT_ROW_BYTES> line{};
      char* end = format_result_row(line.data(), r.year, r.frac_day, r.profile);
      *end++ = '\r';
      *end++ = '\n';
      lines.append(line.data(), end);
      const bool sunset = r.table == 1;
      sunsets += sunset ? 1 : 0;
      if (r.table != refdata::table_index(r.local_time)) ++wrong_tables;
      if (std::abs(r.profile[0] - (r.albedo + (sunset ? 10.0 : 0.0))) > 1e-12) ++wrong_albedos;
      // The angle of the record's own time, at the site as written.
      const double zenith =
          time::SOLAR_ZENITH_ANGLE(solar_site, measurement_moment(r.year, r.frac_day));
      if (r.solar_zenith_angle != zenith) ++wrong_zeniths;
    }
    time::SolarSite solar_site{};
    std::string lines;
    int sunsets = 0, wrong_tables = 0, wrong_albedos = 0, wrong_zeniths = 0;
  };
  LineSink sink(meas.N_MEAS);
  sink.solar_site = time::SOLAR_SITE(params.LATITUDE_IN, params.LONGITUDE_IN);
  core::LoopWorkspace workspace;
  SolarZeniths zeniths(meas, solar_site(params));
  const long before = no2avk::testing::allocation_count();
  run_measurements(params, meas, tables, site, workspace, zeniths, sink);
  EXPECT_EQ(no2avk::testing::allocation_count(), before);

  EXPECT_EQ(text.substr(0, 244) + sink.lines, text);
  EXPECT_EQ(sink.sunsets, 750);
  EXPECT_EQ(sink.wrong_tables, 0);
  EXPECT_EQ(sink.wrong_albedos, 0);
  EXPECT_EQ(sink.wrong_zeniths, 0);
}

// ----- the table choice of the loop: (longitude, UT hour, day) -> table -----

enum class Table { kSunrise, kSunset };

// A UT hour at which the loop's local time on `day` of 2013 is exactly `target`: the hour
// from the equation of time of the date, then moved one double at a time until the local
// time is the target (a few steps at most). `nudge` -1 or +1 then moves it further until
// the local time has just left the target downward or upward. LOCTIME_FCT places the
// fixture only; what the row expects follows from the target.
double hour_at_local_time(double target, int nudge, double longitude, double day) {
  const time::DATE date = time::JJDAT(clamp_day(day), 2013.0);
  const auto local_time = [&](double hour) { return time::LOCTIME_FCT(date, -longitude, hour); };
  double hour = target - longitude / 15.0 - time::LOCTIME_FCT(date, 0.0, 0.0);
  for (int step = 0; step < 64 && local_time(hour) != target; ++step) {
    hour = std::nextafter(hour, local_time(hour) < target ? 99.0 : -99.0);
  }
  EXPECT_EQ(local_time(hour), target) << "no hour found for " << target;
  if (nudge == 0) return hour;
  while (local_time(hour) == target) hour = std::nextafter(hour, nudge * 99.0);
  EXPECT_LT(std::fabs(local_time(hour) - target), 1e-12);
  return hour;
}

struct ChoiceRow {
  const char* what;
  const char* longitude;  // as written in the control file
  double day;             // whole day of year of the UT date
  double hour;            // UT; NaN: from target and nudge
  double target;          // the local time wanted (hour NaN only)
  int nudge;              // -1 just below the target, +1 just above, 0 at it
  Table by_local_time_of_day;
  Table by_unreduced_local_time;
};

// The local times of day are worked out by hand in each row: LOCAL_TIME = UT hour +
// longitude / 15 + the equation of time of the clamped day (day 15: -8.63 min, 43: -14.24,
// 100: -1.62, 200: -6.20, 349: +4.93, 360 unclamped: -0.16), then less whole days.
TEST(MeasLoopRun, TheLocalTimeOfDayOrTheUnreducedLocalTimeChoosesTheTable) {
  constexpr double kFromTarget = std::numeric_limits<double>::quiet_NaN();
  using enum Table;
  // clang-format off
  const ChoiceRow rows[] = {
      {"noon",                            "0",    100, kFromTarget, 12.0,  0, kSunrise, kSunrise},
      {"just after noon",                 "0",    100, kFromTarget, 12.0, +1, kSunset,  kSunset},
      {"36 h: noon of the next day",      "180",  349, kFromTarget, 36.0,  0, kSunrise, kSunset},
      {"just below 36 h",                 "180",  349, kFromTarget, 36.0, -1, kSunrise, kSunset},
      {"just after 36 h",                 "180",  349, kFromTarget, 36.0, +1, kSunset,  kSunset},
      {"-12 h: noon of the day before",   "-180",  43, kFromTarget, -12.0, 0, kSunrise, kSunrise},
      {"just after -12 h",                "-180",  43, kFromTarget, -12.0, +1, kSunset, kSunrise},
      {"just below 0 h: 24 h",            "0",    100, kFromTarget, 0.0,  -1, kSunset,  kSunrise},
      {"0 h",                             "0",    100, kFromTarget, 0.0,   0, kSunrise, kSunrise},
      {"just below 24 h",                 "90",   100, kFromTarget, 24.0, -1, kSunset,  kSunset},
      {"24 h: midnight, 0 h",             "90",   100, kFromTarget, 24.0,  0, kSunrise, kSunset},
      // 18 + 11.967 - 0.103 = 29.86 h: 5.86 h of the next local day.
      {"dawn at 179.5 E",                 "179.5", 200, 18.0, 0, 0, kSunrise, kSunset},
      // 6 - 11.967 - 0.103 = -6.07 h: 17.93 h of the day before.
      {"dusk at 179.5 W",                 "-179.5", 200, 6.0, 0, 0, kSunset, kSunrise},
      // Day 360 is taken as day 349: 23.97 + 11.967 + 0.082 = 36.019 h, 12.019 h of the day
      // (with the equation of time of day 360 it would be 11.93 h).
      {"clamped day 360 at 180 E",        "180",  360, 23.97, 0, 0, kSunset,  kSunset},
      // Day 5 is taken as day 15: 0.08 - 11.967 - 0.144 = -12.031 h, 11.969 h of the day
      // before (with the equation of time of day 5 it would be 12.035 h).
      {"clamped day 5 at 180 W",          "-180",   5, 0.08, 0, 0, kSunrise, kSunrise},
  };
  // clang-format on

  struct Records final : public record::MeasurementSink {
    void take(const record::MeasurementRecord& r) override { records.push_back(r); }
    std::vector<record::MeasurementRecord> records;
  };
  for (const ChoiceRow& row : rows) {
    SCOPED_TRACE(row.what);
    const TempDir dir;
    testing::LoadedInputs inputs;
    ASSERT_NO_FATAL_FAILURE(testing::load_inputs(dir, "", inputs));
    ControlValues control;
    control.longitude = row.longitude;
    control.albedo_switch = "0";
    control.albedo = "0.5";
    dir.write(CONTROL_FILE, testing::control_text(control));
    RUN_PARAMS params = READ_CONTROL_FILE(dir.path());
    ASSERT_EQ(CHECK_RUN_PARAMS(params), RangeMessage::kNone);
    const double hour = std::isnan(row.hour)
                            ? hour_at_local_time(row.target, row.nudge, params.LONGITUDE, row.day)
                            : row.hour;
    MeasTimes& meas = inputs.meas;
    meas.MEAS_YEAR[0] = 2013.0;
    meas.MEAS_DAY[0] = row.day;
    meas.MEAS_HOUR[0] = hour;
    meas.MEAS_FRAC_DAY[0] = row.day + hour / 24.0;
    meas.N_MEAS = 1;

    for (const refdata::TableChoice choice :
         {refdata::TableChoice::kLocalTimeOfDay, refdata::TableChoice::kUnreducedLocalTime}) {
      const bool by_day = choice == refdata::TableChoice::kLocalTimeOfDay;
      const Table expected = by_day ? row.by_local_time_of_day : row.by_unreduced_local_time;
      core::LoopWorkspace workspace;
      Records sink;
      SolarZeniths zeniths(meas, solar_site(params));
      run_measurements(params, meas, inputs.tables, inputs.site, workspace, zeniths, sink, choice);
      ASSERT_EQ(sink.records.size(), 1u);
      const record::MeasurementRecord& r = sink.records[0];
      EXPECT_EQ(r.table, expected == kSunrise ? 0u : 1u) << (by_day ? "by day" : "unreduced");
      // On the encoded tables the kernel is the albedo, plus 10 from the sunset table.
      EXPECT_NEAR(r.profile[0], expected == kSunrise ? 0.5 : 10.5, 1e-12);
      if (by_day) {
        EXPECT_GE(r.local_time, 0.0);
        EXPECT_LE(r.local_time, 24.0);
      } else if (std::isnan(row.hour)) {
        EXPECT_LT(std::fabs(r.local_time - row.target), 1e-12) << "the loop's own local time";
      }
      // The solar zenith angle is the measurement's, whichever local time chose the table.
      EXPECT_EQ(r.solar_zenith_angle,
                time::SOLAR_ZENITH_ANGLE(solar_site(params),
                                         measurement_moment(2013.0, row.day + hour / 24.0)));
    }
  }
}

TEST(Run, RangeMessageEndsTheRunBeforeAnyResultFile) {
  const TempDir dir;  // no reference data: they must not be needed
  ControlValues control;
  control.wavelength = "600";
  control.latitude = "95";
  dir.write(CONTROL_FILE, testing::control_text(control));
  dir.write("times.dat", "2013 100.5\n");
  dir.write(RESULT_FILE, "old");
  std::ostringstream diagnostics;

  const RunOutcome outcome = run(dir.path(), diagnostics);

  EXPECT_EQ(outcome.message, RangeMessage::kWavelength);
  EXPECT_EQ(outcome.exit_status, 1);  // refused
  EXPECT_FALSE(outcome.result_written);
  EXPECT_EQ(diagnostics.str(), "");
  EXPECT_EQ(dir.read(RESULT_FILE), "old");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{CONTROL_FILE, RESULT_FILE, "times.dat"}));
}

TEST(Run, TimeFileFaultComesBeforeTheRangeMessage) {
  const TempDir dir;
  ControlValues control;
  control.wavelength = "600";
  dir.write(CONTROL_FILE, testing::control_text(control));
  dir.write("times.dat", "2013 100.5\nyear day\n");
  std::ostringstream diagnostics;
  try {
    run(dir.path(), diagnostics);
    FAIL() << "no error";
  } catch (const io::FileError& error) {
    EXPECT_EQ(error.file(), (dir / "times.dat").string());
    EXPECT_EQ(error.line(), 2);
  }
}

TEST(Run, MissingReferenceFileLeavesTheOldResultFile) {
  const TempDir dir;
  testing::link_reference_data(dir);
  std::filesystem::remove(dir / "no2_avk_ss.dat");
  dir.write(CONTROL_FILE, testing::control_text(ControlValues{}));
  dir.write("times.dat", "2013 100.5\n");
  dir.write(RESULT_FILE, "old result");
  const std::vector<std::string> before = dir.entries();
  std::ostringstream diagnostics;

  try {
    run(dir.path(), diagnostics);
    FAIL() << "no error";
  } catch (const io::FileError& error) {
    EXPECT_EQ(error.file(), (dir / "no2_avk_ss.dat").string());
  }
  EXPECT_EQ(dir.read(RESULT_FILE), "old result");
  EXPECT_EQ(dir.entries(), before);
}

TEST(Run, WarnsOnceAboutMeasurementsBeyondTheLimit) {
  const TempDir dir;
  ControlValues control;
  control.longitude = "200";  // stops before the reference data and the 500000 lines
  dir.write(CONTROL_FILE, testing::control_text(control));
  std::string times;
  for (int i = 0; i <= MAX_MEAS; ++i) times += "2013 100.5\n";
  dir.write("times.dat", times);
  std::ostringstream diagnostics;

  const RunOutcome outcome = run(dir.path(), diagnostics);

  EXPECT_EQ(outcome.message, RangeMessage::kLongitude);
  EXPECT_EQ(outcome.measurements, MAX_MEAS);
  EXPECT_EQ(diagnostics.str(), "no2avk: " + (dir / "times.dat").string() +
                                   ":500001: warning: more than 500000 measurements; the rest "
                                   "of the file is ignored\n");
}

// ----- the twilight count of a text run, told from the cosines without the angles -----

// At the cosines of both bounds and around them (a few ulps, and across the margin within
// which the angle decides), and at the ends and NaN, the cosines decide as the angle does.
TEST(TwilightCosines, DecideAsTheAngleDoes) {
  const TwilightCosines cosines;
  std::vector<double> probes = {-1.0, 0.0, 1.0, std::numeric_limits<double>::quiet_NaN()};
  for (const double bound : {kDaylightZenith, kNightZenith}) {
    const double at = time::zenith_cosine_of_angle(bound);
    for (const double direction : {-2.0, 2.0}) {
      double c = at;
      for (int step = 0; step < 3000; ++step) {
        probes.push_back(c);
        c = std::nextafter(c, direction);
      }
    }
    for (int k = -40; k <= 40; ++k) probes.push_back(at + k * 1e-10);
    for (const double off : {-1e-6, -1e-7, 1e-7, 1e-6}) {
      probes.push_back(time::zenith_cosine_of_angle(bound + off));
    }
  }
  int disagreements = 0;
  for (const double c : probes) {
    if (cosines.outside(c) != outside_twilight(time::zenith_angle_of_cosine(c))) ++disagreements;
  }
  EXPECT_EQ(disagreements, 0);
}

// The count alone (the text result's) is the count of the angles themselves, over a year
// of times every 17 minutes at a site with polar day and night and at one without, and at
// the moments next to the bounds.
TEST(SolarZeniths, TheCountAloneIsTheCountOfTheAngles) {
  for (const double latitude : {45.8, 78.9, -71.5}) {
    const time::SolarSite site = time::SOLAR_SITE(latitude, 6.9);
    MeasTimes meas;
    std::int32_t n = 0;
    const auto add = [&](double frac_day) {
      meas.MEAS_YEAR[n] = 2013.0;
      meas.MEAS_FRAC_DAY[n] = frac_day;
      meas.MEAS_DAY[n] = std::trunc(frac_day);
      meas.MEAS_HOUR[n] = (frac_day - std::trunc(frac_day)) * 24.0;
      meas.MEAS_LINE[n] = n + 1;
      ++n;
    };
    const auto angle = [&](double frac_day) {
      return time::SOLAR_ZENITH_ANGLE(site, measurement_moment(2013.0, frac_day));
    };
    for (double t = 1.0; t < 366.0 && n < 40000; t += 17.0 / 1440.0) {
      add(t);
      // Where the sun crosses a bound before the next time, the two doubles around it.
      const double next = t + 17.0 / 1440.0;
      for (const double bound : {kDaylightZenith, kNightZenith}) {
        if ((angle(t) < bound) == (angle(next) < bound)) continue;
        double below = t, above = next;
        for (int i = 0; i < 80 && std::nextafter(below, above) != above; ++i) {
          const double mid = 0.5 * (below + above);
          ((angle(mid) < bound) == (angle(t) < bound) ? below : above) = mid;
        }
        add(below);
        add(above);
      }
    }
    meas.N_MEAS = n;
    TwilightCount expected;
    for (std::int32_t i = 0; i < n; ++i) {
      const double moment = measurement_moment(2013.0, meas.MEAS_FRAC_DAY[i]);
      expected.add(i, meas.MEAS_LINE[i], time::SOLAR_ZENITH_ANGLE(site, moment), site, moment);
    }
    SolarZeniths zeniths(meas, site, ZenithUse::kTwilightCount);
    const TwilightCount& count = zeniths.count();
    EXPECT_EQ(count.measurements, expected.measurements) << latitude;
    EXPECT_EQ(count.outside, expected.outside) << latitude;
    EXPECT_EQ(count.first_outside, expected.first_outside) << latitude;
    EXPECT_EQ(count.all_on_days_without_twilight, expected.all_on_days_without_twilight)
        << latitude;
  }
}

// The angles of a series longer than the angles kept at a time, read in order, are those
// of SOLAR_ZENITH_ANGLE bit for bit, and their count that of the angles; a reader that
// stops half way (a failed result) leaves the count and the object's end waiting for
// nothing.
TEST(SolarZeniths, AnglesReadInOrderAreEveryMeasurementsAngle) {
  const time::SolarSite site = time::SOLAR_SITE(45.8, 6.9);
  MeasTimes meas;
  constexpr std::int32_t kCount = 70001;
  for (std::int32_t i = 0; i < kCount; ++i) {
    const double frac_day = 1.0 + std::fmod(i * 0.0517, 365.0);
    meas.MEAS_YEAR[i] = 2013.0;
    meas.MEAS_FRAC_DAY[i] = frac_day;
    meas.MEAS_DAY[i] = std::trunc(frac_day);
    meas.MEAS_HOUR[i] = (frac_day - std::trunc(frac_day)) * 24.0;
    meas.MEAS_LINE[i] = i + 1;
  }
  meas.N_MEAS = kCount;
  TwilightCount expected;
  std::int32_t wrong = 0;
  {
    SolarZeniths zeniths(meas, site);
    for (std::int32_t i = 0; i < kCount; ++i) {
      const double moment = measurement_moment(2013.0, meas.MEAS_FRAC_DAY[i]);
      const double angle = time::SOLAR_ZENITH_ANGLE(site, moment);
      expected.add(i, i + 1, angle, site, moment);
      if (zeniths[static_cast<std::size_t>(i)] != angle) ++wrong;
    }
    const TwilightCount& count = zeniths.count();
    EXPECT_EQ(count.outside, expected.outside);
    EXPECT_EQ(count.first_outside, expected.first_outside);
  }
  EXPECT_EQ(wrong, 0);
  for (const std::size_t read : {std::size_t{0}, std::size_t{20000}}) {
    SolarZeniths zeniths(meas, site);
    for (std::size_t i = 0; i < read; ++i) static_cast<void>(zeniths[i]);
    EXPECT_EQ(zeniths.count().outside, expected.outside) << read;
  }
  SolarZeniths given_up(meas, site);
  static_cast<void>(given_up[100]);
}

}  // namespace
}  // namespace no2avk::run
