#include "netcdf/netcdf_file.hpp"

#include <gtest/gtest.h>
#include <netcdf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/measurement_loop.hpp"
#include "refdata/avk_tables.hpp"
#include "refdata/site_albedo.hpp"
#include "run/global_attributes.hpp"
#include "run/meas_loop.hpp"
#include "run/meas_times.hpp"
#include "run/result_file.hpp"
#include "run/run.hpp"
#include "run/run_test_support.hpp"
#include "run/solar_zeniths.hpp"
#include "support/allocation_counter.hpp"
#include "time/epoch_days.hpp"

namespace no2avk::netcdf {
namespace {

using run::RUN_PARAMS;
using run::testing::ControlValues;
using run::testing::TempDir;

record::RunDescription description_of(const RUN_PARAMS& params) {
  record::RunDescription run = run::describe_run(params, {run::ResultForm::kNetcdf, "test"});
  run.station = "test site";
  return run;
}

// Taking measurements, and handing the full block to the compressing threads, allocates
// nothing: every buffer is there from the start.
TEST(NetcdfResultFile, TakingMeasurementsAllocatesNothing) {
  const TempDir dir;
  std::string times;
  for (int i = 0; i < 1500; ++i) times += "2013 " + std::to_string(1 + i % 365) + ".75\n";
  run::testing::LoadedInputs inputs;
  ASSERT_NO_FATAL_FAILURE(run::testing::load_inputs(dir, times, inputs));
  const auto& [params, meas, tables, site] = inputs;
  core::LoopWorkspace workspace;
  NetcdfResultFile result(dir.path(), description_of(params), meas.N_MEAS);

  run::SolarZeniths zeniths(meas, run::solar_site(params));
  const long before = no2avk::testing::allocation_count();
  run::run_measurements(params, meas, tables, site, workspace, zeniths, result);
  EXPECT_EQ(no2avk::testing::allocation_count(), before);

  result.close();
  const std::vector<std::string> entries = dir.entries();
  EXPECT_NE(std::find(entries.begin(), entries.end(), NETCDF_RESULT_FILE), entries.end());
  EXPECT_EQ(dir.read(NETCDF_RESULT_FILE).substr(1, 3), "HDF");
}

// The measurements of a run of several blocks (70,003 measurements: two chunks of 32,768
// and a partial one, which ends within a tile of profiles), each value distinct. They are
// made here rather than by the loop, whose test reference data give every level the same
// value and would hide a level or a measurement put in the place of another.
constexpr std::size_t kReadBackMeasurements = 70003;
constexpr std::size_t kLevels = refdata::N_ALT;

std::int32_t year_of(std::size_t i) {
  // Now and then a year the text result prints as asterisks.
  return i % 9973 == 5 ? 1000000 : 1990 + static_cast<std::int32_t>(i % 40);
}
double day_of(std::size_t i) {
  return 1.0 + std::fmod(static_cast<double>(i) * 0.3719, 365.9);
}
double local_time_of(std::size_t i) {
  return -3.0 + static_cast<double>(i % 5000) * 0.00617;
}
std::size_t table_of(std::size_t i) {
  return (i / 3) % 2;
}
double albedo_of(std::size_t i) {
  return 0.02 + static_cast<double>(i % 89) * 0.0101;
}
double zenith_of(std::size_t i) {
  return static_cast<double>(i % 18001) * 0.01;
}
double kernel_of(std::size_t i, std::size_t k) {
  return 0.1 + 0.02 * static_cast<double>(k) +
         0.3 * std::sin(static_cast<double>(i) * 0.0013 + static_cast<double>(k));
}

template <class Value>
std::vector<Value> read_variable(int ncid, const char* name, std::size_t count,
                                 int (*get)(int, int, Value*)) {
  std::vector<Value> values(count);
  int varid = -1;
  EXPECT_EQ(nc_inq_varid(ncid, name, &varid), NC_NOERR) << name;
  if (varid >= 0) {
    EXPECT_EQ(get(ncid, varid, values.data()), NC_NOERR) << name;
  }
  return values;
}

// Fails the test with the first place where `actual` differs, and how many differ.
template <class Value>
void expect_same_values(const char* name, const std::vector<Value>& expected,
                        const std::vector<Value>& actual) {
  ASSERT_EQ(actual.size(), expected.size()) << name;
  std::size_t differing = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (actual[i] == expected[i]) continue;
    if (differing++ == 0) first = i;
  }
  EXPECT_EQ(differing, 0u) << name << ": first at index " << first << ", " << +actual[first]
                           << " instead of " << +expected[first];
}

// The size of the result's temporary file in `dir` (there is one while the result is open).
std::uintmax_t temporary_size(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with(".no2_avk_output.nc.tmp")) {
      return entry.file_size();
    }
  }
  ADD_FAILURE() << "no temporary file";
  return 0;
}

// Every value of a run of several blocks, read back by the netCDF library itself, is the
// one the run handed over (the kernel as a 32-bit float), and each measurement's number
// its position in the time file, here scattered over the whole file. The chunks of a block
// reach the temporary file while the run goes on, rather than a copy of the whole file in
// memory (whose size grows with the result's).
TEST(NetcdfResultFile, ReadBackByTheLibraryHoldsEveryValue) {
  const TempDir dir;
  run::testing::LoadedInputs inputs;
  ASSERT_NO_FATAL_FAILURE(run::testing::load_inputs(dir, "2013 100.5\n", inputs));
  std::vector<double> times, days, local_times, albedos;
  std::vector<float> zeniths;
  std::vector<int> years, numbers;
  std::vector<signed char> twilights;
  std::vector<float> kernels;
  std::vector<std::uint32_t> file_positions;
  for (std::size_t i = 0; i < kReadBackMeasurements; ++i) {
    file_positions.push_back(static_cast<std::uint32_t>(i * 7919 % kReadBackMeasurements));
    numbers.push_back(static_cast<int>(file_positions.back()) + 1);
  }
  {
    // Some year the text result shows as asterisks: the year has a fill value.
    record::RunDescription run = description_of(inputs.params);
    run.file_positions = file_positions;
    run.unshown_years = true;
    NetcdfResultFile result(dir.path(), run, kReadBackMeasurements);
    const std::uintmax_t layout_size = temporary_size(dir.path());
    std::array<double, kLevels> profile{};
    for (std::size_t i = 0; i < kReadBackMeasurements; ++i) {
      // The second block submitted: the first one's chunks are stored.
      if (i == 2 * kNetcdfChunkLength) {
        EXPECT_GT(temporary_size(dir.path()), layout_size);
      }
      for (std::size_t k = 0; k < kLevels; ++k) {
        profile[k] = kernel_of(i, k);
        kernels.push_back(static_cast<float>(profile[k]));
      }
      const record::MeasurementRecord record{year_of(i),  day_of(i),    local_time_of(i),
                                             table_of(i), albedo_of(i), zenith_of(i),
                                             profile};
      result.take(record);
      // A year past 2262 is no 64-bit nanosecond time: the fill value.
      times.push_back(record.year > 2262 ? NC_FILL_DOUBLE
                                         : time::DAYS_SINCE_1970(record.year, record.frac_day));
      years.push_back(record::result_year_shown(record.year) ? record.year : NC_FILL_INT);
      days.push_back(record.frac_day);
      twilights.push_back(static_cast<signed char>(record.table));
      local_times.push_back(record.local_time);
      albedos.push_back(record.albedo);
      zeniths.push_back(static_cast<float>(record.solar_zenith_angle));
    }
    result.close();
  }

  int ncid = -1;
  ASSERT_EQ(nc_open((dir / NETCDF_RESULT_FILE).c_str(), NC_NOWRITE, &ncid), NC_NOERR);
  int time_dim = -1;
  std::size_t length = 0;
  EXPECT_EQ(nc_inq_dimid(ncid, "time", &time_dim), NC_NOERR);
  EXPECT_EQ(nc_inq_dimlen(ncid, time_dim, &length), NC_NOERR);
  EXPECT_EQ(length, kReadBackMeasurements);
  const std::size_t n = kReadBackMeasurements;
  expect_same_values("time", times, read_variable(ncid, "time", n, nc_get_var_double));
  expect_same_values("year", years, read_variable(ncid, "year", n, nc_get_var_int));
  expect_same_values("day_of_year", days, read_variable(ncid, "day_of_year", n, nc_get_var_double));
  expect_same_values("avk", kernels, read_variable(ncid, "avk", n * kLevels, nc_get_var_float));
  expect_same_values("twilight", twilights, read_variable(ncid, "twilight", n, nc_get_var_schar));
  expect_same_values("local_solar_time", local_times,
                     read_variable(ncid, "local_solar_time", n, nc_get_var_double));
  expect_same_values("surface_albedo", albedos,
                     read_variable(ncid, "surface_albedo", n, nc_get_var_double));
  expect_same_values("solar_zenith_angle", zeniths,
                     read_variable(ncid, "solar_zenith_angle", n, nc_get_var_float));
  expect_same_values("measurement", numbers, read_variable(ncid, "measurement", n, nc_get_var_int));
  EXPECT_EQ(nc_close(ncid), NC_NOERR);
}

// The kernels of records that share profile places, as the loop hands them over: a record
// not fresh shows the values of the last record with its place, a fresh one may show new
// values for its place (the block already holds the old ones for earlier measurements),
// and a place met in an earlier block starts again in the next. Each measurement reads
// back the profile its record showed, over two blocks and a partial one.
TEST(NetcdfResultFile, KernelsOfSharedPlacesAreTheOnesEachRecordShowed) {
  const TempDir dir;
  run::testing::LoadedInputs inputs;
  ASSERT_NO_FATAL_FAILURE(run::testing::load_inputs(dir, "2013 100.5\n", inputs));
  constexpr std::size_t kPlaces = 7;
  std::array<int, kPlaces> version{};  // the profile each place holds
  std::vector<float> kernels;
  {
    NetcdfResultFile result(dir.path(), description_of(inputs.params), kReadBackMeasurements);
    std::array<double, kLevels> profile{};
    for (std::size_t i = 0; i < kReadBackMeasurements; ++i) {
      const std::size_t place = (i * i + i / 5) % kPlaces;
      // Now and then a place computed again with other values, within a block as well as
      // at its start.
      const bool fresh = i < kPlaces || i % 997 == place || i % kNetcdfChunkLength == 3;
      if (fresh) ++version[place];
      for (std::size_t k = 0; k < kLevels; ++k) {
        profile[k] = 0.25 * static_cast<double>(version[place]) + 0.01 * static_cast<double>(k) +
                     0.001 * static_cast<double>(place);
        kernels.push_back(static_cast<float>(profile[k]));
      }
      record::MeasurementRecord record{year_of(i),   day_of(i),    local_time_of(i), table_of(i),
                                       albedo_of(i), zenith_of(i), profile};
      record.profile_place = place;
      record.profile_fresh = fresh;
      result.take(record);
    }
    result.close();
  }
  int ncid = -1;
  ASSERT_EQ(nc_open((dir / NETCDF_RESULT_FILE).c_str(), NC_NOWRITE, &ncid), NC_NOERR);
  expect_same_values("avk", kernels,
                     read_variable(ncid, "avk", kReadBackMeasurements * kLevels, nc_get_var_float));
  EXPECT_EQ(nc_close(ncid), NC_NOERR);
}

std::string text_attribute(int ncid, int varid, const char* name) {
  std::size_t length = 0;
  if (nc_inq_attlen(ncid, varid, name, &length) != NC_NOERR) return "(none)";
  std::string text(length, '\0');
  EXPECT_EQ(nc_get_att_text(ncid, varid, name, text.data()), NC_NOERR) << name;
  return text;
}

// The file's own global attributes are the ones no user may set, and its title; the user's
// follow in the order given; the station is the text given; every variable along time but
// time itself names the site and the station.
TEST(NetcdfResultFile, TheUsersAttributesFollowTheFilesOwn) {
  const TempDir dir;
  run::testing::LoadedInputs inputs;
  ASSERT_NO_FATAL_FAILURE(run::testing::load_inputs(dir, "2013 100.5\n", inputs));
  const std::vector<run::GlobalAttribute> given{{"institution", "Somewhere"}, {"comment", ""}};
  {
    record::RunDescription run = description_of(inputs.params);
    run.station = "M\xC3\xBCnchen";
    run.attributes = given;
    NetcdfResultFile result(dir.path(), run, 0);
    result.close();
  }
  int ncid = -1;
  ASSERT_EQ(nc_open((dir / NETCDF_RESULT_FILE).c_str(), NC_NOWRITE, &ncid), NC_NOERR);
  int count = 0;
  ASSERT_EQ(nc_inq_natts(ncid, &count), NC_NOERR);
  std::vector<std::string> names;
  for (int a = 0; a < count; ++a) {
    std::array<char, NC_MAX_NAME + 1> name{};
    ASSERT_EQ(nc_inq_attname(ncid, NC_GLOBAL, a, name.data()), NC_NOERR);
    names.emplace_back(name.data());
  }
  ASSERT_GE(names.size(), given.size());
  for (std::size_t a = 0; a < names.size() - given.size(); ++a) {
    const bool own = std::find(run::kOwnGlobalAttributes.begin(), run::kOwnGlobalAttributes.end(),
                               names[a]) != run::kOwnGlobalAttributes.end();
    EXPECT_TRUE(own || names[a] == "title") << names[a] << " may be set by a user";
  }
  for (std::size_t g = 0; g < given.size(); ++g) {
    EXPECT_EQ(names[names.size() - given.size() + g], given[g].name);
    EXPECT_EQ(text_attribute(ncid, NC_GLOBAL, given[g].name.c_str()), given[g].value);
  }
  int station = -1;
  ASSERT_EQ(nc_inq_varid(ncid, "station", &station), NC_NOERR);
  std::array<char, 16> text{};  // room for the 8 bytes of the name and the zeros after
  EXPECT_EQ(nc_get_var_text(ncid, station, text.data()), NC_NOERR);
  EXPECT_STREQ(text.data(), "M\xC3\xBCnchen");
  EXPECT_EQ(text_attribute(ncid, station, "cf_role"), "timeseries_id");
  for (const ChunkedVariable& variable : kNetcdfStorage) {
    int varid = -1;
    ASSERT_EQ(nc_inq_varid(ncid, variable.name, &varid), NC_NOERR) << variable.name;
    const bool is_time = std::string(variable.name) == "time";
    EXPECT_EQ(text_attribute(ncid, varid, "coordinates"),
              is_time ? "(none)" : "latitude longitude station")
        << variable.name;
  }
  EXPECT_EQ(nc_close(ncid), NC_NOERR);
}

// A file that is given up (an error later in the run) leaves neither a result nor a
// temporary file.
TEST(NetcdfResultFile, ClosedWithoutCommitLeavesNothing) {
  const TempDir dir;
  RUN_PARAMS params;
  params.WAVELENGTH = 440.0;
  params.TIME_FILE = "times.dat";
  { NetcdfResultFile result(dir.path(), description_of(params), 10); }
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
}  // namespace no2avk::netcdf
