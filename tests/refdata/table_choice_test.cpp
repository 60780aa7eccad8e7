// The local time of day that chooses a measurement's kernel table, and the choice itself.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "refdata/avk_table.hpp"

namespace no2avk::refdata {
namespace {

// The definition, with the library's remainder: fmod into -24 .. 24, then 24 more when
// negative.
double fmod_time_of_day(double local_time) {
  const double remainder = std::fmod(local_time, 24.0);
  return remainder < 0.0 ? remainder + 24.0 : remainder;
}

void expect_same_double(double expected, double got, double local_time) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(got)) << local_time;
    return;
  }
  EXPECT_EQ(std::bit_cast<std::uint64_t>(expected), std::bit_cast<std::uint64_t>(got))
      << "local time " << local_time << ": " << expected << " vs " << got;
}

// It is usable where a constant is needed.
static_assert(local_time_of_day(26.0) == 2.0);
static_assert(local_time_of_day(-2.5) == 21.5);
static_assert(table_index(28.4, TableChoice::kLocalTimeOfDay) == 0);
static_assert(table_index(28.4, TableChoice::kUnreducedLocalTime) == 1);

// The same doubles as std::fmod gives, bit for bit: at the edges, at multiples of 24 h, in
// the range of a run and over the whole range of doubles, subnormal ones included.
TEST(LocalTimeOfDay, IsTheRemainderThatStdFmodGives) {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  std::vector<double> local_times{0.0,   -0.0,  12.0,   24.0,   -24.0, 48.0,   -48.0,
                                  36.0,  -12.0, 23.999, -1e-17, kTiny, -kTiny, kMax,
                                  -kMax, 1e300, -1e300, 3e10,   -7e15, 9.5e15};
  for (const double x : {0.0, 12.0, 24.0, 36.0, -12.0, -24.0, 48.0, 96.0}) {
    local_times.push_back(std::nextafter(x, -1e9));
    local_times.push_back(std::nextafter(x, 1e9));
  }
  std::mt19937_64 rng(2013);
  std::uniform_real_distribution<double> run_range(-13.0, 37.0);
  std::uniform_int_distribution<std::uint64_t> any_bits;
  for (int i = 0; i < 20000; ++i) {
    local_times.push_back(run_range(rng));
    const double any = std::bit_cast<double>(any_bits(rng));
    if (std::isfinite(any)) local_times.push_back(any);
  }
  for (const double x : local_times)
    expect_same_double(fmod_time_of_day(x), local_time_of_day(x), x);
}

TEST(LocalTimeOfDay, NotFiniteGivesNaNAndTheSunsetTable) {
  for (const double x :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_TRUE(std::isnan(local_time_of_day(x))) << x;
    EXPECT_EQ(table_index(x, TableChoice::kLocalTimeOfDay), 1u) << x;
  }
  EXPECT_EQ(table_index(-std::numeric_limits<double>::infinity(), TableChoice::kUnreducedLocalTime),
            0u);
}

// What chooses the table is the local time of day, or the local time as it stands.
TEST(TableChoice, ChoosingLocalTimeIsOfTheDayOrAsItStands) {
  EXPECT_EQ(choosing_local_time(-6.25, TableChoice::kLocalTimeOfDay), 17.75);
  EXPECT_EQ(choosing_local_time(-6.25, TableChoice::kUnreducedLocalTime), -6.25);
  EXPECT_EQ(choosing_local_time(30.5, TableChoice::kLocalTimeOfDay), 6.5);
  EXPECT_EQ(choosing_local_time(30.5, TableChoice::kUnreducedLocalTime), 30.5);
  EXPECT_EQ(table_index(-6.25), 1u);  // the local time of day by default
  EXPECT_EQ(table_index(30.5), 0u);
}

}  // namespace
}  // namespace no2avk::refdata
