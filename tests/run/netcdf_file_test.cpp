#include "run/netcdf_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "refdata/avk_tables.hpp"
#include "refdata/site_albedo.hpp"
#include "run/meas_loop.hpp"
#include "run/meas_times.hpp"
#include "run/profile_cache.hpp"
#include "run/run_test_support.hpp"
#include "support/allocation_counter.hpp"

namespace no2avk::run {
namespace {

using testing::ControlValues;
using testing::TempDir;

// Days from 1970-01-01 counted by the Gregorian calendar (values of any date library).
TEST(NetcdfTime, DaysSince1970OfTheYearAndTheDayAsRead) {
  struct Row {
    std::int32_t year;
    double day;
    double days;
  };
  for (const Row& row : {
           Row{1970, 1.0, 0.0}, Row{1970, 1.5, 0.5}, Row{1969, 1.0, -365.0},
           Row{2000, 1.0, 10957.0}, Row{2000, 60.0, 10957.0 + 59},  // 29 February 2000
           Row{2012, 366.75, 15340.0 + 365.75},
           Row{2013, 0.5, 15706.0 - 0.5},        // 31 December 2012, 12 UT
           Row{2013, 367.25, 15706.0 + 366.25},  // 2 January 2014, 6 UT
           Row{2100, 60.0, 47482.0 + 59},        // 1 March: 2100 has no 29 February
           Row{1600, 1.0, -135140.0}, Row{1, 1.0, -719162.0},
           Row{0, 1.0, -719162.0 - 366},  // year 0 is a leap year
       }) {
    EXPECT_EQ(days_since_1970(row.year, row.day), row.days) << row.year << " day " << row.day;
  }
}

// Until the block of one chunk is full, the loop hands the library nothing: taking a
// measurement allocates nothing.
TEST(NetcdfResultFile, TakingMeasurementsAllocatesNothing) {
  const TempDir dir;
  testing::link_reference_data(dir);
  dir.write(CONTROL_FILE, testing::control_text(ControlValues{}));
  std::string times;
  for (int i = 0; i < 1500; ++i) times += "2013 " + std::to_string(1 + i % 365) + ".75\n";
  dir.write("times.dat", times);
  RUN_PARAMS params = READ_CONTROL_FILE(dir.path());
  MeasTimes meas;
  READ_MEAS_TIMES(dir.path(), params, meas);
  ASSERT_EQ(CHECK_RUN_PARAMS(params), RangeMessage::kNone);
  refdata::AvkTables tables;
  refdata::LOAD_AVK_TABLES(dir.path(), tables);
  const refdata::SiteAlbedo site =
      refdata::LOAD_SITE_ALBEDO(dir.path(), params.WAVELENGTH, params.LATITUDE, params.LONGITUDE);
  ProfileCache profiles(tables, params.LATITUDE, params.WAVELENGTH);
  NetcdfResultFile result(dir.path(), params, meas.N_MEAS, {"no2avk test", "test", "times.dat"});

  const long before = no2avk::testing::allocation_count();
  run_measurements(params, meas, site, profiles, result);
  EXPECT_EQ(no2avk::testing::allocation_count(), before);

  result.close();
  const std::vector<std::string> entries = dir.entries();
  EXPECT_NE(std::find(entries.begin(), entries.end(), NETCDF_RESULT_FILE), entries.end());
  EXPECT_EQ(dir.read(NETCDF_RESULT_FILE).substr(1, 3), "HDF");
}

// A file that is given up (an error later in the run) leaves neither a result nor a
// temporary file.
TEST(NetcdfResultFile, ClosedWithoutCommitLeavesNothing) {
  const TempDir dir;
  RUN_PARAMS params;
  params.WAVELENGTH = 440.0;
  params.TIME_FILE = "times.dat";
  { NetcdfResultFile result(dir.path(), params, 10, {"no2avk test", "test", "times.dat"}); }
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
}  // namespace no2avk::run
