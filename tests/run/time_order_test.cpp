#include "run/time_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "run/meas_times.hpp"
#include "run/twilight_times.hpp"

namespace no2avk::run {
namespace {

using Pair = std::pair<double, double>;  // year, day of year as read

// The four arrays as READ_MEAS_TIMES fills them from `pairs`.
void fill(MeasTimes& times, const std::vector<Pair>& pairs) {
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto [year, day] = pairs[i];
    times.MEAS_YEAR[i] = year;
    times.MEAS_FRAC_DAY[i] = day;
    times.MEAS_DAY[i] = std::trunc(day);
    times.MEAS_HOUR[i] = (day - std::trunc(day)) * 24.0;
  }
  times.N_MEAS = static_cast<std::int32_t>(pairs.size());
}

struct OrderCase {
  const char* name;
  std::vector<Pair> pairs;
  std::vector<std::uint32_t> expected;  // empty: in order, nothing moves
};

// sort_by_time with arrays of its own.
bool sort(MeasTimes& times, std::vector<std::uint32_t>& positions) {
  std::vector<std::uint32_t> spare(positions.size());
  std::vector<std::uint32_t> counts(kTimeSortCounts);
  return sort_by_time(times, positions, spare,
                      std::span<std::uint32_t, kTimeSortCounts>(counts.data(), kTimeSortCounts));
}

// The positions 0 .. count-1, those of a file in order.
std::vector<std::uint32_t> file_order(std::size_t count) {
  std::vector<std::uint32_t> positions(count);
  std::iota(positions.begin(), positions.end(), 0u);
  return positions;
}

// Days since 1970 by hand where it matters: 2013 366.0 and 2014 1.0 are the same time,
// 1 January 2014 00:00 (2013 is a common year), as are a pair and its repeat.
const std::vector<OrderCase> kOrderCases = {
    {"NoMeasurement", {}, {}},
    {"OneMeasurement", {{2013, 100.5}}, {}},
    {"InOrder", {{2012, 366.5}, {2013, 1.0}, {2013, 1.0}, {2013, 200.25}}, {}},
    {"Reversed", {{2015, 3.0}, {2014, 300.0}, {2014, 2.5}, {2013, 1.0}}, {3, 2, 1, 0}},
    {"RepeatedTimesKeepTheirOrder",
     {{2013, 20.5}, {2013, 10.5}, {2013, 20.5}, {2014, 1.0}, {2013, 366.0}, {2013, 20.5}},
     {1, 0, 2, 5, 3, 4}},
    // Two series in order, one inside the other, and an odd number of runs (the last is
    // merged in a later pass than its neighbours).
    {"InterleavedSeries",
     {{2013, 1.5}, {2013, 3.5}, {2013, 5.5}, {2013, 2.5}, {2013, 4.5}, {2013, 6.5}, {2013, 0.5}},
     {6, 0, 3, 1, 4, 2, 5}},
    // A day outside 1..366 runs into the neighbouring year; the year shown is the truncated
    // one, so 2013.9 counts as 2013.
    // Times before 1970 are negative: their bits sort the other way.
    {"BeforeAndAfter1970",
     {{1969, 1.0}, {1970, 1.0}, {1960, 5.0}, {1970, 0.5}, {1970, 0.9999999}},
     {2, 0, 3, 4, 1}},
    {"FarYearsBothWays", {{1000000, 1.0}, {-1000000, 1.0}, {2013, 1.0}, {1970, 1.0}}, {1, 3, 2, 0}},
    {"DaysBeyondTheYear",
     {{2014, 1.5}, {2013, 367.0}, {2013.9, 365.0}, {2015, -1.0}},
     {2, 0, 1, 3}},
};

void PrintTo(const OrderCase& row, std::ostream* out) {
  *out << row.name;
}

class TimeOrderTest : public ::testing::TestWithParam<OrderCase> {};

// Each measurement moves with all four of its values; the positions say where each came
// from; a file in order is left as it is.
TEST_P(TimeOrderTest, SortsStablyAndKeepsTheMeasurementsWhole) {
  const OrderCase& row = GetParam();
  MeasTimes times;
  fill(times, row.pairs);
  EXPECT_EQ(in_time_order(times), row.expected.empty());

  std::vector<std::uint32_t> positions(row.pairs.size(), 99);
  const bool moved = sort(times, positions);

  EXPECT_EQ(moved, !row.expected.empty());
  EXPECT_EQ(positions, moved ? row.expected : file_order(row.pairs.size()));
  ASSERT_EQ(times.N_MEAS, static_cast<std::int32_t>(row.pairs.size()));
  for (std::size_t j = 0; j < row.pairs.size(); ++j) {
    const std::size_t from = positions[j];
    MeasTimes original;
    fill(original, {row.pairs[from]});
    EXPECT_EQ(times.MEAS_YEAR[j], original.MEAS_YEAR[0]) << j;
    EXPECT_EQ(times.MEAS_FRAC_DAY[j], original.MEAS_FRAC_DAY[0]) << j;
    EXPECT_EQ(times.MEAS_DAY[j], original.MEAS_DAY[0]) << j;
    EXPECT_EQ(times.MEAS_HOUR[j], original.MEAS_HOUR[0]) << j;
  }
  EXPECT_TRUE(in_time_order(times));
}

INSTANTIATE_TEST_SUITE_P(Rows, TimeOrderTest, ::testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Against std::stable_sort, on the shapes a time file takes: several series in order put
// one after the other (as the demo generator writes them), no order at all, and two times
// only, alternating; with many times repeated.
TEST(TimeOrder, AgreesWithAStableSort) {
  constexpr std::size_t kCount = 200003;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> step(0, 3);
  for (const std::size_t series :
       {std::size_t{1}, std::size_t{86}, std::size_t{40000}, std::size_t{0}}) {
    SCOPED_TRACE(std::to_string(series) + " series");
    std::vector<Pair> pairs;
    if (series == 0) {
      for (std::size_t i = 0; i < kCount; ++i) pairs.emplace_back(2013.0, i % 2 == 0 ? 2.5 : 1.5);
    }
    for (std::size_t s = 0; s < series; ++s) {
      double day = 1.0;
      for (std::size_t i = 0; i < kCount / series + (s < kCount % series); ++i) {
        day += 0.125 * step(random);  // repeats where the step is 0
        pairs.emplace_back(2013.0 + std::floor(day / 365.0), std::fmod(day, 365.0) + 1.0);
      }
    }
    ASSERT_EQ(pairs.size(), kCount);
    std::vector<std::uint32_t> expected(pairs.size());
    std::iota(expected.begin(), expected.end(), 0u);
    std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
      return measurement_moment(pairs[a].first, pairs[a].second) <
             measurement_moment(pairs[b].first, pairs[b].second);
    });
    {
      MeasTimes times;
      fill(times, pairs);
      std::vector<std::uint32_t> positions(kCount);
      EXPECT_EQ(sort(times, positions), series != 1);
      EXPECT_EQ(positions, expected);
      EXPECT_TRUE(in_time_order(times));
      for (std::size_t j = 0; j < positions.size(); j += 997) {
        ASSERT_EQ(times.MEAS_FRAC_DAY[j], pairs[positions[j]].second) << j;
        ASSERT_EQ(times.MEAS_HOUR[j],
                  (pairs[positions[j]].second - std::trunc(pairs[positions[j]].second)) * 24.0)
            << j;
      }
    }
  }
}

TEST(TimeOrder, TimeIsTheCoordinateOfTheNetcdfResult) {
  // 1 January 2013 is day 15706 since 1970-01-01; day 1.0 is its midnight.
  EXPECT_EQ(measurement_moment(2013.0, 1.0), 15706.0);
  EXPECT_EQ(measurement_moment(2013.0, 366.0), measurement_moment(2014.0, 1.0));
  EXPECT_EQ(measurement_moment(2013.9, 1.5), 15706.5);
  EXPECT_EQ(measurement_moment(-0.5, 1.0), measurement_moment(0.0, 1.0));
}

}  // namespace
}  // namespace no2avk::run
