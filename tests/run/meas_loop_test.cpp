#include "run/meas_loop.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/profile_cache.hpp"
#include "io/error.hpp"
#include "kernel/avk_profile.hpp"
#include "refdata/avk_tables.hpp"
#include "refdata/site_albedo.hpp"
#include "run/result_file.hpp"
#include "run/run.hpp"
#include "run/run_test_support.hpp"
#include "support/allocation_counter.hpp"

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
  EXPECT_EQ(result.diagnostics, "");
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
      "2013 32.0\n"    // February, 0 h
      "2013 59.25\n"   // February
      "2012 59.25\n"   // February
      "2012 60.25\n"   // 29 February 2012 by the calendar, March albedo
      "2013 334.5\n"   // November, 12 h on 30 November: equation of time +11 min, sunset
      "2013 335.0\n"   // December, 0 h
      "2013 5.25\n";   // a repeat gives the same line
  const FullRun result = full_run(ControlValues{}, times);
  expect_rows(result, {{"  2013", "     5.25000", "0.1000E-01"},
                       {"  2013", "   360.75000", "0.1012E+02"},
                       {"  2013", "    31.99000", "0.1001E+02"},
                       {"  2013", "    32.00000", "0.2000E-01"},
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
  expect_rows(full_run(control,
                       "1e12 100.25\n-1e12 100.25\n999999.9 100.25\n-99999 100.25\n"
                       "2012.9 100.25\n-3.9 100.25\n"),
              {{"******", "   100.25000", "0.5000E+00"},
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
  const TempDir dir;
  std::string times;
  for (int i = 0; i < 1500; ++i) times += "2013 " + std::to_string(1 + i % 365) + ".75\n";
  testing::LoadedInputs inputs;
  ASSERT_NO_FATAL_FAILURE(testing::load_inputs(dir, times, inputs));
  const auto& [params, meas, tables, site] = inputs;
  kernel::AvkWorkspace work;
  ResultFile result = OPEN_RESULT_FILE(dir.path(), params);

  // 1500 lines are about a megabyte: the output buffer is flushed on the way.
  const long before = no2avk::testing::allocation_count();
  run_measurements_literally(params, meas, tables, site, work, result);
  EXPECT_EQ(no2avk::testing::allocation_count(), before);

  CLOSE_RESULT_FILE(result);
  EXPECT_EQ(dir.read(RESULT_FILE).size(), 244u + 1500u * 689u);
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
  ProfileCache text_profiles(tables, params.LATITUDE, params.WAVELENGTH);
  ResultFile result = OPEN_RESULT_FILE(dir.path(), params);
  run_measurements(params, meas, site, text_profiles, result);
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
    }
    std::string lines;
    int sunsets = 0, wrong_tables = 0, wrong_albedos = 0;
  };
  LineSink sink(meas.N_MEAS);
  ProfileCache profiles(tables, params.LATITUDE, params.WAVELENGTH);
  const long before = no2avk::testing::allocation_count();
  run_measurements(params, meas, site, profiles, sink);
  EXPECT_EQ(no2avk::testing::allocation_count(), before);

  EXPECT_EQ(text.substr(0, 244) + sink.lines, text);
  EXPECT_EQ(sink.sunsets, 750);
  EXPECT_EQ(sink.wrong_tables, 0);
  EXPECT_EQ(sink.wrong_albedos, 0);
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

}  // namespace
}  // namespace no2avk::run
