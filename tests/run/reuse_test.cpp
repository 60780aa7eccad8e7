// Reuse of kernel profiles within a run changes nothing: the loop that computes each
// distinct profile once writes the same bytes as the loop that computes every profile in
// full, and a reused profile is only ever one with the very same inputs.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/measurement_loop.hpp"
#include "core/profile_cache.hpp"
#include "kernel/avk_profile.hpp"
#include "refdata/avk_table.hpp"
#include "refdata/site_albedo.hpp"
#include "run/meas_loop.hpp"
#include "run/meas_times.hpp"
#include "run/result_file.hpp"
#include "run/run_params.hpp"
#include "run/run_test_support.hpp"
#include "support/allocation_counter.hpp"
#include "support/random_times.hpp"
#include "support/sanitizer.hpp"
#include "time/jjdat.hpp"
#include "time/loctime.hpp"

namespace no2avk::run {
namespace {

using core::ProfileCache;

using testing::TempDir;

// Kernel tables of independent random values: no smoothness that could hide a profile
// taken from the wrong day, table or albedo.
void fill_random_tables(std::mt19937_64& rng, refdata::AvkTables& tables) {
  std::uniform_real_distribution<double> sunrise(0.05, 1.0);
  std::uniform_real_distribution<double> sunset(1.5, 3.0);
  for (double& v : tables.AVK_SR.values()) v = sunrise(rng);
  for (double& v : tables.AVK_SS.values()) v = sunset(rng);
}

// Times of every kind a time file may give (support/random_times.hpp), groups often on
// the day of the group before.
void fill_random_times(std::mt19937_64& rng, double longitude, std::int32_t count,
                       MeasTimes& times) {
  const no2avk::testing::RandomTimes random = no2avk::testing::random_measurement_times(
      rng, longitude, static_cast<std::size_t>(count), no2avk::testing::DayRepeats::kOften);
  for (std::size_t i = 0; i < random.years.size(); ++i) {
    const double day = random.frac_days[i];
    const double whole = std::trunc(day);
    times.MEAS_YEAR[i] = random.years[i];
    times.MEAS_FRAC_DAY[i] = day;
    times.MEAS_DAY[i] = whole;
    times.MEAS_HOUR[i] = (day - whole) * 24.0;
  }
  times.N_MEAS = count;
}

RUN_PARAMS run_params(double latitude, double longitude, double wavelength, int albedo_switch,
                      double albedo) {
  RUN_PARAMS params;
  params.WAVELENGTH = wavelength;
  params.LATITUDE_IN = params.LATITUDE = latitude;
  params.LONGITUDE_IN = params.LONGITUDE = longitude;
  params.ALBEDO_SWITCH = albedo_switch;
  params.ALBEDO = albedo;
  return params;
}

// Every measurement of the literal loop reduces a whole table; an unoptimised build with
// the address sanitizer takes some 30 ms for that, so it runs a quarter of the
// measurements.
constexpr std::int32_t kRunScale = no2avk::testing::kAddressSanitizer ? 4 : 1;

struct ReuseCase {
  const char* name;
  RUN_PARAMS params;
  std::int32_t measurements;
};

void PrintTo(const ReuseCase& c, std::ostream* os) {
  *os << c.name;
}

class ReuseRun : public ::testing::TestWithParam<ReuseCase> {};

void expect_same_bytes_as_the_literal_loop(const ReuseCase& c, refdata::TableChoice choice);
void expect_same_lines(const std::string& literal, const std::string& reused, const ReuseCase& c);

// Either table choice: the cache's slots and prepared states follow the choice that the
// literal loop passes to COMPUTE_AVK_PROFILE.
TEST_P(ReuseRun, WritesTheSameBytesAsTheLiteralLoop) {
  for (const refdata::TableChoice choice :
       {refdata::TableChoice::kLocalTimeOfDay, refdata::TableChoice::kUnreducedLocalTime}) {
    SCOPED_TRACE(choice == refdata::TableChoice::kLocalTimeOfDay ? "local time of day"
                                                                 : "unreduced local time");
    expect_same_bytes_as_the_literal_loop(GetParam(), choice);
  }
}

void expect_same_bytes_as_the_literal_loop(const ReuseCase& c, refdata::TableChoice choice) {
  std::mt19937_64 rng(0x6e6f3261766bULL + static_cast<std::uint64_t>(c.measurements));
  refdata::AvkTables tables;
  fill_random_tables(rng, tables);
  refdata::SiteAlbedo site;
  std::uniform_real_distribution<double> monthly(0.0, 0.9);
  for (double& a : site.SITE_ALBEDO) a = monthly(rng);
  MeasTimes times;
  fill_random_times(rng, c.params.LONGITUDE, c.measurements, times);

  const TempDir literal_dir;
  {
    kernel::AvkWorkspace work;
    ResultFile result = OPEN_RESULT_FILE(literal_dir.path(), c.params);
    run_measurements_literally(c.params, times, tables, site, work, result, choice);
    CLOSE_RESULT_FILE(result);
  }
  const std::string literal = literal_dir.read(RESULT_FILE);
  // Each profile computed when first needed, and (as for a long series) all computed
  // first on several threads.
  for (const unsigned all_first_threads : {0u, 3u}) {
    SCOPED_TRACE(all_first_threads == 0 ? "each profile when needed" : "all profiles first");
    const TempDir reuse_dir;
    core::LoopWorkspace workspace;
    workspace.compute_all_profiles_first(all_first_threads);
    {
      ResultFile result = OPEN_RESULT_FILE(reuse_dir.path(), c.params);
      ResultRows rows(result);
      const long before = no2avk::testing::allocation_count();
      run_measurements(c.params, times, tables, site, workspace, rows, choice);
      if (all_first_threads == 0) {
        EXPECT_EQ(no2avk::testing::allocation_count(), before) << "allocation in the loop";
      }
      CLOSE_RESULT_FILE(result);
    }
    expect_same_lines(literal, reuse_dir.read(RESULT_FILE), c);
    // The run shares its profiles: at most one per table and whole day 15..349.
    EXPECT_LE(workspace.profiles().computed(), 2 * 335);
    if (all_first_threads == 0) {
      EXPECT_LT(workspace.profiles().computed(), c.measurements);
    }
  }
}

void expect_same_lines(const std::string& literal, const std::string& reused, const ReuseCase& c) {
  const std::size_t header = result_header(c.params).size();
  ASSERT_EQ(literal.size(), header + RESULT_ROW_BYTES * static_cast<std::size_t>(c.measurements));
  ASSERT_EQ(reused.size(), literal.size());
  for (std::size_t line = 0; line < static_cast<std::size_t>(c.measurements); ++line) {
    const std::size_t at = header + line * RESULT_ROW_BYTES;
    ASSERT_EQ(reused.compare(at, RESULT_ROW_BYTES, literal, at, RESULT_ROW_BYTES), 0)
        << "data line " << line + 1 << "\nliteral: " << literal.substr(at, 80)
        << "\nreused:  " << reused.substr(at, 80);
  }
  EXPECT_EQ(reused, literal);
}

INSTANTIATE_TEST_SUITE_P(
    RandomRuns, ReuseRun,
    ::testing::Values(
        // Monthly albedo, a site between latitude nodes, a wavelength between nodes.
        ReuseCase{"MonthlyAlbedo", run_params(45.8, 6.9, 440.0, 1, 0.05), 2000 / kRunScale},
        // One albedo outside 0..1 (extrapolated), the edge of the latitude grid, the last
        // wavelength node, a site far to the west so that hours shift by eight.
        ReuseCase{"ControlAlbedo", run_params(-84.99, -120.0, 550.0, 0, 1.5), 1000 / kRunScale},
        // A switch that is neither 0 nor 1, a site on a latitude node.
        ReuseCase{"OtherSwitch", run_params(5.0, 179.5, 350.0, 2, 0.3), 500 / kRunScale}),
    [](const ::testing::TestParamInfo<ReuseCase>& info) { return std::string(info.param.name); });

// The cache against COMPUTE_AVK_PROFILE, input by input, on cases that must not share a
// slot although they come close.
class ProfileCacheTest : public ::testing::Test {
 protected:
  ProfileCacheTest() {
    std::mt19937_64 rng(12345);
    fill_random_tables(rng, tables_);
  }

  kernel::AvkProfile literal(double local_time, double albedo, double day,
                             refdata::TableChoice choice) {
    kernel::AvkProfile profile{};
    kernel::COMPUTE_AVK_PROFILE(tables_, local_time, albedo, day, kLatitude, kWavelength, work_,
                                profile, choice);
    return profile;
  }

  void expect_literal(ProfileCache& cache, double local_time, double albedo, double day) {
    const kernel::AvkProfile expected = literal(local_time, albedo, day, cache.table_choice());
    const ProfileCache::Profile got = cache.profile(local_time, albedo, day);
    for (int k = 0; k < refdata::N_ALT; ++k) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got.values[k]),
                std::bit_cast<std::uint64_t>(expected[k]))
          << "level " << k + 1 << " at local time " << local_time << ", albedo " << albedo
          << ", day " << day;
    }
  }

  static constexpr double kLatitude = 45.8;
  static constexpr double kWavelength = 440.0;
  refdata::AvkTables tables_;
  kernel::AvkWorkspace work_;
};

TEST_F(ProfileCacheTest, NoonBelongsToSunriseAndJustAfterToSunset) {
  ProfileCache cache(tables_, kLatitude, kWavelength);
  expect_literal(cache, 12.0, 0.2, 100.0);
  expect_literal(cache, 12.000001, 0.2, 100.0);
  expect_literal(cache, -2.5, 0.2, 100.0);
  expect_literal(cache, 26.0, 0.2, 100.0);
  expect_literal(cache, std::numeric_limits<double>::quiet_NaN(), 0.2, 100.0);
  expect_literal(cache, 12.0, 0.2, 100.0);
  EXPECT_EQ(cache.computed(), 2);
}

// Local times beyond 0 .. 24 h share the slot of their local time of day, and under the
// unreduced choice that of their side of noon as they stand.
TEST_F(ProfileCacheTest, SlotsFollowTheTableChoice) {
  ProfileCache by_day(tables_, kLatitude, kWavelength);
  for (const double local_time : {-2.5, 21.5, 26.0, 2.0, 36.0, -12.0}) {
    expect_literal(by_day, local_time, 0.2, 100.0);
  }
  EXPECT_EQ(by_day.computed(), 2);
  ProfileCache unreduced(tables_, kLatitude, kWavelength,
                         refdata::TableChoice::kUnreducedLocalTime);
  for (const double local_time : {-2.5, 2.0, 21.5, 26.0, 36.0, -12.0}) {
    expect_literal(unreduced, local_time, 0.2, 100.0);
  }
  EXPECT_EQ(unreduced.computed(), 2);
  // The first -2.5 h took the sunset table by day and the sunrise table unreduced.
  EXPECT_NE(by_day.profile(-2.5, 0.2, 100.0).values[0],
            unreduced.profile(-2.5, 0.2, 100.0).values[0]);
}

TEST_F(ProfileCacheTest, AnotherAlbedoForTheSameDayIsComputedAfresh) {
  ProfileCache cache(tables_, kLatitude, kWavelength);
  expect_literal(cache, 8.0, 0.2, 200.0);
  expect_literal(cache, 8.0, 0.2, 200.0);
  EXPECT_EQ(cache.computed(), 1);
  expect_literal(cache, 8.0, std::nextafter(0.2, 1.0), 200.0);
  expect_literal(cache, 8.0, 0.2, 200.0);
  EXPECT_EQ(cache.computed(), 3);
  // Equal doubles that are not the same double.
  expect_literal(cache, 8.0, 0.0, 201.0);
  expect_literal(cache, 8.0, -0.0, 201.0);
  EXPECT_EQ(cache.computed(), 5);
}

TEST_F(ProfileCacheTest, NeighbouringDaysAndTheEndDaysKeepTheirOwnProfiles) {
  ProfileCache cache(tables_, kLatitude, kWavelength);
  for (const double day : {15.0, 16.0, 46.0, 47.0, 348.0, 349.0}) {
    expect_literal(cache, 20.0, 0.1, day);
    expect_literal(cache, 6.0, 0.1, day);
  }
  for (const double day : {15.0, 16.0, 46.0, 47.0, 348.0, 349.0}) {
    expect_literal(cache, 6.0, 0.1, day);
    expect_literal(cache, 20.0, 0.1, day);
  }
  EXPECT_EQ(cache.computed(), 12);
}

TEST_F(ProfileCacheTest, DaysWithoutASlotAreComputedEveryTime) {
  // The loop only hands over whole days 15..349; anything else is still right, just not
  // kept.
  ProfileCache cache(tables_, kLatitude, kWavelength);
  expect_literal(cache, 9.0, 0.1, 100.5);
  expect_literal(cache, 9.0, 0.1, 100.0);
  expect_literal(cache, 9.0, 0.1, 100.5);
  expect_literal(cache, 9.0, 0.1, 14.0);
  expect_literal(cache, 9.0, 0.1, 350.0);
  expect_literal(cache, 9.0, 0.1, 100.0);
  EXPECT_EQ(cache.computed(), 5);
}

// More distinct albedos than prepared day-spline states: the states fill up in order of
// first use, later albedos are computed without them, and every profile stays the literal
// one, whether its albedo has a state or not.
TEST_F(ProfileCacheTest, AlbedosBeyondThePreparedStatesAreStillExact) {
  ProfileCache cache(tables_, kLatitude, kWavelength);
  const std::size_t albedos = ProfileCache::kPreparedStates / 2 + 3;
  for (std::size_t a = 0; a < albedos; ++a) {
    const double albedo = 0.05 * static_cast<double>(a) - 0.1;
    expect_literal(cache, 7.0, albedo, 20.0 + static_cast<double>(a));
    expect_literal(cache, 19.0, albedo, 20.0 + static_cast<double>(a));
  }
  EXPECT_EQ(cache.prepared(), ProfileCache::kPreparedStates);
  // A prepared albedo on a new day, and one without a state on a new day.
  expect_literal(cache, 7.0, -0.1, 300.0);
  expect_literal(cache, 19.0, 0.05 * static_cast<double>(albedos - 1) - 0.1, 301.0);
  expect_literal(cache, 19.0, 0.05 * static_cast<double>(albedos - 1) - 0.1, 100.5);
  EXPECT_EQ(cache.prepared(), ProfileCache::kPreparedStates);
  EXPECT_EQ(cache.computed(), static_cast<std::int64_t>(2 * albedos + 3));
}

// Profiles computed first, on several threads, for the albedo of each day (one per month
// here, as the climatology gives, or one for all): each is the literal profile, handed out
// fresh exactly once, under either table choice; another albedo on such a day is still
// computed afresh.
TEST_F(ProfileCacheTest, ComputedFirstTheyAreTheLiteralOnesHandedOutFreshOnce) {
  for (const auto choice :
       {refdata::TableChoice::kLocalTimeOfDay, refdata::TableChoice::kUnreducedLocalTime}) {
    for (const bool monthly : {true, false}) {
      SCOPED_TRACE(monthly ? "monthly albedo" : "one albedo");
      std::array<double, refdata::kTableDays> albedo_of_day{};
      for (std::size_t d = 0; d < albedo_of_day.size(); ++d) {
        albedo_of_day[d] = monthly ? 0.02 * static_cast<double>((d + 15) / 31) : 0.3;
      }
      ProfileCache cache(tables_, kLatitude, kWavelength, choice);
      cache.compute_all(albedo_of_day, 5);
      EXPECT_EQ(cache.computed(), 2 * refdata::kTableDays);
      for (const double day : {15.0, 16.0, 45.0, 46.0, 200.0, 348.0, 349.0}) {
        const double albedo = albedo_of_day[static_cast<std::size_t>(day - 15.0)];
        for (const double local_time : {6.0, 20.0, -2.5, 26.0}) {
          const kernel::AvkProfile expected = literal(local_time, albedo, day, choice);
          const ProfileCache::Profile got = cache.profile(local_time, albedo, day);
          // 6 h and 20 h meet each table first; -2.5 h and 26 h find one of them again.
          EXPECT_EQ(got.fresh, local_time == 6.0 || local_time == 20.0)
              << "local time " << local_time << ", day " << day;
          for (int k = 0; k < refdata::N_ALT; ++k) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(got.values[k]),
                      std::bit_cast<std::uint64_t>(expected[k]))
                << "level " << k + 1 << " at local time " << local_time << ", day " << day;
          }
        }
      }
      EXPECT_EQ(cache.computed(), 2 * refdata::kTableDays);
      expect_literal(cache, 6.0, 0.9, 200.0);
      EXPECT_EQ(cache.computed(), 2 * refdata::kTableDays + 1);
    }
  }
}

}  // namespace
}  // namespace no2avk::run
