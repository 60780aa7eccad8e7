// The demo working directory, as the generator writes it by default, runs cleanly and gives
// a result file with the documented columns.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"

namespace no2avk::e2e {
namespace {

// Runs the generator with no options, then the program on its directory, and takes the result file
// apart column by column. The time file is parsed back into pairs of year and day, which give both
// the expected size of the result and the start of each data line. The size checks are fatal, so
// the indexing after them stays inside the text.
struct TimeLine {
  int year;
  double day;
};

std::vector<TimeLine> time_lines(const std::string& text) {
  std::vector<TimeLine> lines;
  for (const std::string& line : split_lines(text)) {
    TimeLine parsed{};
    if (std::sscanf(line.c_str(), "%d %lf", &parsed.year, &parsed.day) == 2) {
      lines.push_back(parsed);
    }
  }
  return lines;
}

TEST(DemoRun, DefaultDirectoryRunsCleanly) {
  const TempDir scratch;
  const auto dir = scratch.subdir("demo");
  ASSERT_EQ(run_demogen(dir, {}).exit_status, 0);
  const auto times = time_lines(read_file(dir / "meas_times.dat"));
  ASSERT_GE(times.size(), 100u);

  const ProcessResult run = run_no2avk(dir);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");

  const std::string result = read_file(dir / "no2_avk_output.dat");
  // A data line is 19 characters of time, 9 blanks, 60 fields of 10 with 59 blanks between them,
  // then CR and LF: 19 + 9 + 600 + 59 + 2 = 689.
  ASSERT_EQ(result.size(), 244 + 689 * times.size());
  EXPECT_EQ(result.substr(0, 244), result_header(45.8, 6.9, 440.0));

  // Both forms fill ten characters, because a minus takes the place of the leading zero, as in
  // -.1234E-01.
  const std::regex kernel_field(R"((0|-)\.\d{4}E[+-]\d\d)");
  const auto lines = split_lines(result);
  ASSERT_EQ(lines.size(), 5 + times.size());
  for (std::size_t i = 0; i < times.size(); ++i) {
    const std::string& line = lines[5 + i];
    SCOPED_TRACE("data line " + std::to_string(i + 1));
    ASSERT_EQ(line.size(), 688u);
    ASSERT_EQ(line.back(), '\r');
    char start[32];
    std::snprintf(start, sizeof start, "%6d %12.5f", times[i].year, times[i].day);
    EXPECT_EQ(line.substr(0, 19), start);
    EXPECT_EQ(line.substr(19, 9), std::string(9, ' '));
    for (int k = 0; k < 60; ++k) {
      const std::size_t column = 28 + 11 * static_cast<std::size_t>(k);
      if (k > 0) {
        EXPECT_EQ(line[column - 1], ' ');
      }
      const std::string field = line.substr(column, 10);
      ASSERT_TRUE(std::regex_match(field, kernel_field)) << field;
      // Plausible kernels: positive, small near the ground, about 1 aloft.
      const double value = std::stod(field);
      EXPECT_GT(value, 0.05);
      EXPECT_LT(value, 1.2);
    }
    EXPECT_LT(std::stod(line.substr(28, 10)), 0.6);
    // Column 28 + 11 * 30 = 358 starts the field of level 31.
    EXPECT_GT(std::stod(line.substr(28 + 11 * 30, 10)), 0.8);
  }
}

}  // namespace
}  // namespace no2avk::e2e
