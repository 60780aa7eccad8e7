/*
 * Writes small time files into a temporary directory, reads them back with READ_MEAS_TIMES and
 * checks what arrives in MeasTimes. The outcome shows in three places: the count and arrays of the
 * MeasTimes argument, the warning in the returned note, and an io::FileError when reading fails.
 * Layouts that must be accepted run from one table through a parameterized test, while missing
 * files, bad numbers and the MAX_MEAS limit have tests of their own.
 */
#include "run/meas_times.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/error.hpp"
#include "run/run_test_support.hpp"

namespace no2avk::run {
namespace {

using testing::params_naming;
using testing::TempDir;

// One expected result. The day is the fractional day cut toward zero and the hour is the remainder
// times 24, so 100.75 gives day 100 and hour 18, and -3.75 gives day -3 and hour -18.
struct Measurement {
  double year;
  double frac_day;
  double day;
  double hour;
};

// The label becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores.
struct TimeCase {
  const char* label;
  std::string text;
  std::vector<Measurement> expected;
};

class TimeLayout : public ::testing::TestWithParam<TimeCase> {};

// A year and its day may stand on different lines, with blank lines between, and whatever follows
// the day on its line is skipped. A year with no day before the end of the file adds no
// measurement: "2012 100.5\n2013\n" gives one.
TEST_P(TimeLayout, GivesThePairsInFileOrder) {
  const TimeCase& c = GetParam();
  const TempDir dir;
  dir.write("times.dat", c.text);
  MeasTimes times;

  const MeasTimesNote note = READ_MEAS_TIMES(dir.path(), params_naming("times.dat"), times);

  EXPECT_EQ(note.warning(), "");
  // Stops here on a wrong count, so the loop below never indexes past the measurements read.
  ASSERT_EQ(times.N_MEAS, static_cast<std::int32_t>(c.expected.size()));
  for (std::size_t i = 0; i < c.expected.size(); ++i) {
    SCOPED_TRACE("measurement " + std::to_string(i + 1));
    // Exact comparison works because the fractions in the table are halves and quarters, which a
    // double holds without rounding; a new case with a day such as 0.1 could miss its hour by a
    // last bit.
    EXPECT_EQ(times.years()[i], c.expected[i].year);
    EXPECT_EQ(times.frac_days()[i], c.expected[i].frac_day);
    EXPECT_EQ(times.days()[i], c.expected[i].day);
    EXPECT_EQ(times.hours()[i], c.expected[i].hour);
  }
}

// clang-format off
const TimeCase kTimeCases[] = {
    {"empty_file",                          "",                                                    {}},
    {"only_blank_lines",                    "\n   \n\t\n\n",                                       {}},
    {"one_pair",                            "2012 100.5\n",                                        {{2012, 100.5, 100, 12}}},
    {"rest_of_the_line_is_ignored",         "2012 100.75 7 8 words\n2013,1.5, more\n2014\t2.25\n", {{2012, 100.75, 100, 18}, {2013, 1.5, 1, 12}, {2014, 2.25, 2, 6}}},
    {"pair_split_over_two_lines",           "2012\n100.25\n",                                      {{2012, 100.25, 100, 6}}},
    {"year_and_day_apart_with_blank_lines", "2012\n\n\n100.25 x\n2013 3.5\n",                      {{2012, 100.25, 100, 6}, {2013, 3.5, 3, 12}}},
    {"trailing_blank_line",                 "2012 100.5\n\n",                                      {{2012, 100.5, 100, 12}}},
    {"last_line_without_line_feed",         "2012 100.5\n2013 200.25",                             {{2012, 100.5, 100, 12}, {2013, 200.25, 200, 6}}},
    {"crlf_line_ends",                      "2012 100.5\r\n2013 200.25\r\n",                       {{2012, 100.5, 100, 12}, {2013, 200.25, 200, 6}}},
    {"last_line_only_a_year",               "2012 100.5\n2013\n",                                  {{2012, 100.5, 100, 12}}},
    {"day_below_one",                       "2012 0.5\n",                                          {{2012, 0.5, 0, 12}}},
    {"negative_day_truncates_toward_zero",  "2012 -0.25\n",                                        {{2012, -0.25, 0, -6}}},
    {"negative_whole_day",                  "2012 -3.75\n",                                        {{2012, -3.75, -3, -18}}},
    {"day_with_exponent",                   "2012 1.0025E2\n2012 1.0025d+2\n",                     {{2012, 100.25, 100, 6}, {2012, 100.25, 100, 6}}},
    {"year_keeps_its_fraction",             "2012.75 10.5\n",                                      {{2012.75, 10.5, 10, 12}}},
    {"days_beyond_32_bits",                 "2012 3000000000.5\n2012 -1e300\n",                    {{2012, 3000000000.5, 3000000000.0, 12}, {2012, -1e300, -1e300, 0}}},
    {"repeated_pairs_stay",                 "2012 5.25\n2012 5.25\n",                              {{2012, 5.25, 5, 6}, {2012, 5.25, 5, 6}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Layouts, TimeLayout, ::testing::ValuesIn(kTimeCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(MeasTimes, NegativeZeroDayStillPrintsAsDayZero) {
  // trunc(-0.25) is -0: equal to 0 for every later comparison and clamp.
  const TempDir dir;
  dir.write("times.dat", "2012 -0.25\n");
  MeasTimes times;
  READ_MEAS_TIMES(dir.path(), params_naming("times.dat"), times);
  ASSERT_EQ(times.N_MEAS, 1);
  // Passes for either sign of zero but fails for -1, which rounding down would give.
  EXPECT_FALSE(times.days()[0] < 0.0);
}

TEST(MeasTimes, NameIsUsedWithoutLeadingAndTrailingBlanks) {
  const TempDir dir;
  dir.write("times.dat", "2012 100.5\n");
  MeasTimes times;
  READ_MEAS_TIMES(dir.path(), params_naming("   times.dat"), times);
  EXPECT_EQ(times.N_MEAS, 1);
}

TEST(MeasTimes, MissingFileIsAnErrorAndIsNotCreated) {
  const TempDir dir;
  MeasTimes times;
  try {
    READ_MEAS_TIMES(dir.path(), params_naming("times.dat"), times);
    // Reached only when nothing was thrown; it leaves the test at once.
    FAIL() << "no error";
  } catch (const io::FileError& error) {
    EXPECT_EQ(error.file(), (dir / "times.dat").string());
  }
  // Looks at the directory after the failed read, since opening in a mode that creates files would
  // leave an empty times.dat behind.
  EXPECT_TRUE(dir.entries().empty());
}

TEST(MeasTimes, TextWhereANumberBelongsIsAConversionError) {
  struct Case {
    std::string text;
    long line;
    std::string token;
  };
  // clang-format off
  const Case cases[] = {
      {"year day\n2012 100.5\n",   1, "year"},
      {"2012 100.5\n\n2013 abc\n", 3, "abc"},
      {"2012 100.5\n2013 nan\n",   2, "nan"},
      {"2012 1e999\n",             1, "1e999"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const TempDir dir;
    dir.write("times.dat", c.text);
    MeasTimes times;
    try {
      READ_MEAS_TIMES(dir.path(), params_naming("times.dat"), times);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const io::FileError& error) {
      EXPECT_EQ(error.line(), c.line) << c.text;
      EXPECT_EQ(error.offending_text(), c.token) << c.text;
    }
  }
}

// Builds count lines whose years repeat after 1000 steps, so a first year of 1000 stays within
// 1000 to 1999.
std::string pairs(int count, int first_year) {
  std::string text;
  // A line with a four-digit year takes 11 characters, so 12 for each leaves room to spare.
  text.reserve(static_cast<std::size_t>(count) * 12);
  for (int i = 0; i < count; ++i) {
    text += std::to_string(first_year + i % 1000);
    text += " 100.5\n";
  }
  return text;
}

TEST(MeasTimes, BeyondMaxMeasTheRestIsIgnoredWithOneWarning) {
  const TempDir dir;
  // 500000 pairs, then a pair that must never be stored, then text that must never be
  // converted.
  dir.write("times.dat", pairs(MAX_MEAS, 1000) + "\n  \n9999 7.75\nnot a number\n");
  MeasTimes times;

  const MeasTimesNote note = READ_MEAS_TIMES(dir.path(), params_naming("times.dat"), times);

  EXPECT_EQ(times.N_MEAS, MAX_MEAS);
  EXPECT_EQ(times.years()[0], 1000.0);
  // The last stored year is 1000 + 499999 % 1000 = 1999, which tells it apart from the 9999 that
  // follows the limit.
  EXPECT_EQ(times.years()[MAX_MEAS - 1], 1000.0 + (MAX_MEAS - 1) % 1000);
  EXPECT_EQ(times.frac_days()[MAX_MEAS - 1], 100.5);
  EXPECT_EQ(note.warning(), (dir / "times.dat").string() +
                                ":500003: warning: more than 500000 measurements; the rest of "
                                "the file is ignored");
}

TEST(MeasTimes, ExactlyMaxMeasPairsGiveNoWarning) {
  const TempDir dir;
  // Only blank lines follow the last pair, and these must not count as further measurements.
  dir.write("times.dat", pairs(MAX_MEAS, 1000) + "\n \t\n");
  MeasTimes times;

  const MeasTimesNote note = READ_MEAS_TIMES(dir.path(), params_naming("times.dat"), times);

  EXPECT_EQ(times.N_MEAS, MAX_MEAS);
  EXPECT_EQ(note.warning(), "");
}

}  // namespace
}  // namespace no2avk::run
