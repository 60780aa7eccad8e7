#include "run/netcdf_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// Until the block of one chunk is full, the loop hands the library nothing: taking a
// measurement allocates nothing.
TEST(NetcdfResultFile, TakingMeasurementsAllocatesNothing) {
  const TempDir dir;
  std::string times;
  for (int i = 0; i < 1500; ++i) times += "2013 " + std::to_string(1 + i % 365) + ".75\n";
  testing::LoadedInputs inputs;
  ASSERT_NO_FATAL_FAILURE(testing::load_inputs(dir, times, inputs));
  const auto& [params, meas, tables, site] = inputs;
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
