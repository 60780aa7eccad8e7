// The demo generator's files have the shapes the program reads, say that they are synthetic,
// and depend only on the options and the random state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "demogen_exact.hpp"
#include "e2e/e2e_support.hpp"

namespace no2avk::e2e {
namespace {

// Runs the generator with options that bring out one property at a time, then reads its files back
// as text. The fixture holds the directory, and generate has to come before lines, which reads
// from the path it sets. Rows are split on white space, so the count of values, their printed
// widths and their numbers are checked on the same tokens. Runs that are compared with the
// fixture's directory, or that have to fail, call run_demogen directly.
std::vector<std::string> tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

class GeneratedDirectory : public ::testing::Test {
 protected:
  // Returns void because the fatal assertions need it. Text on standard error fails the test even
  // when the exit status is 0.
  void generate(const std::vector<std::string>& options) {
    dir_ = scratch_.subdir("work");
    const ProcessResult run = run_demogen(dir_, options);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    ASSERT_EQ(run.err, "");
  }
  std::vector<std::string> lines(const char* name) const {
    return split_lines(read_file(dir_ / name));
  }

  TempDir scratch_;
  std::filesystem::path dir_;
};

TEST_F(GeneratedDirectory, ControlFileHoldsTheOptionsOnItsValueLines) {
  generate({"--wavelength", "449.99", "--latitude", "-33.9", "--longitude", "-117.68",
            "--albedo-switch", "0", "--albedo", "0.37", "--time-file", "times_a.dat"});
  const auto control = lines("input_file_no2_avk.dat");
  // Values stand at the odd indexes from 3 to 13 and are compared as text, so a number written in
  // another format, such as 449.990 for 449.99, fails.
  ASSERT_EQ(control.size(), 14u);
  EXPECT_NE(control[1].find("SYNTHETIC"), std::string::npos);
  EXPECT_EQ(control[3], "449.99");
  EXPECT_EQ(control[5], "-33.9");
  EXPECT_EQ(control[7], "-117.68");
  EXPECT_EQ(control[9], "0");
  EXPECT_EQ(control[11], "0.37");
  EXPECT_EQ(control[13], "times_a.dat");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "times_a.dat"));
}

TEST_F(GeneratedDirectory, TablesHave216BlocksOfAHeaderAnd12DataRecords) {
  generate({"--measurements", "3"});
  for (const char* name : {"no2_avk_sr.dat", "no2_avk_ss.dat"}) {
    SCOPED_TRACE(name);
    const auto table = lines(name);
    // 216 blocks of 13 lines make 2808, which puts the headers at indexes 0, 13, 26 and so on.
    ASSERT_EQ(table.size(), 2808u);
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (i % 13 == 0) {
        ASSERT_NE(table[i].find("SYNTHETIC"), std::string::npos) << "line " << i + 1;
        continue;
      }
      const auto values = tokens(table[i]);
      ASSERT_EQ(values.size(), 62u) << "line " << i + 1;
      // The first two tokens are not kernel values; the other 60 are, one for each level.
      for (std::size_t k = 2; k < values.size(); ++k) {
        const double v = std::stod(values[k]);
        ASSERT_TRUE(v > 0.05 && v < 1.2) << values[k] << " on line " << i + 1;
        ASSERT_EQ(values[k].size(), 12u);
      }
    }
  }
}

TEST_F(GeneratedDirectory, MapsOfBothWavelengthsHave360RecordsOf180Albedos) {
  generate({"--measurements", "3"});
  for (const int nm : {380, 494}) {
    // Kept over the twelve months and started afresh for each wavelength. Limits on these two
    // extremes bound every albedo in the maps.
    double darkest = 1.0;
    double brightest = 0.0;
    for (int month = 1; month <= 12; ++month) {
      char name[32];
      std::snprintf(name, sizeof name, "albedo_%02d_%dnm.dat", month, nm);
      SCOPED_TRACE(name);
      const auto map = lines(name);
      ASSERT_EQ(map.size(), 360u);
      for (const std::string& record : map) {
        const auto values = tokens(record);
        ASSERT_EQ(values.size(), 180u);
        for (const std::string& v : values) {
          ASSERT_EQ(v.size(), 6u);
          darkest = std::min(darkest, std::stod(v));
          brightest = std::max(brightest, std::stod(v));
        }
      }
    }
    EXPECT_GE(darkest, 0.02);
    // Together with the lower limit on the brightest, this makes the maps hold both dark and
    // bright cells; a constant map would fail.
    EXPECT_LT(darkest, 0.08);
    EXPECT_GT(brightest, 0.8);
    EXPECT_LE(brightest, 0.9);
  }
}

// The exact tables follow the file order that the loader scatters: level fastest, then day,
// latitude, wavelength and albedo.
TEST_F(GeneratedDirectory, ExactTablesHoldTheLinearFormulaInFileOrder) {
  generate({"--tables", "exact", "--measurements", "0"});
  const auto sunset = lines("no2_avk_ss.dat");
  struct Probe {
    std::size_t line;  // 1-based
    int albedo, wavelength, latitude;
  };
  // clang-format off
  const Probe probes[] = {
      {2,    0, 350, -85},
      {3,    0, 350, -85},
      {15,   0, 350, -75},
      {1406, 1, 350, -85},
      {2808, 1, 550, 85},
  };
  // clang-format on
  for (const Probe& p : probes) {
    const auto values = tokens(sunset[p.line - 1]);
    ASSERT_EQ(values.size(), 62u);
    for (int k = 1; k <= 60; ++k) {
      const auto millionths =
          demogen::exact::node_value_millionths(1, k, p.albedo, p.latitude, p.wavelength);
      // Level k is token k + 1, after the two leading ones. Rounding to whole millionths compares
      // integers, so the tiny binary error of a parsed decimal does not matter.
      EXPECT_EQ(std::llround(std::stod(values[static_cast<std::size_t>(k + 1)]) * 1e6), millionths)
          << "line " << p.line << " level " << k;
    }
  }
  const auto map = lines("albedo_07_494nm.dat");
  EXPECT_EQ(tokens(map[123])[45], "0.5162");
}

TEST_F(GeneratedDirectory, TimesAlternateBetweenMorningAndAfternoon) {
  generate({"--measurements", "1001", "--latitude", "69.7", "--longitude", "-150.5"});
  const auto times = lines("meas_times.dat");
  ASSERT_EQ(times.size(), 1001u);
  for (std::size_t i = 0; i < times.size(); ++i) {
    int year = 0;
    double day = 0.0;
    ASSERT_EQ(std::sscanf(times[i].c_str(), "%d %lf", &year, &day), 2) << times[i];
    const double whole = std::trunc(day);
    // The fraction of the day gives the hour: 120.75 is day 120 at 18 h.
    const double local = local_solar_time(whole, (day - whole) * 24.0, -150.5);
    // fmod keeps the sign of its first argument, so two days are added first: a local time of -3.5
    // becomes 44.5 and then 20.5.
    const double local_of_day = std::fmod(local + 48.0, 24.0);
    // Even indexes are mornings. The limits leave half an hour on either side of 12, where the
    // choice between the two tables changes.
    if (i % 2 == 0) {
      EXPECT_LT(local_of_day, 11.5) << times[i];
    } else {
      EXPECT_GT(local_of_day, 12.5) << times[i];
    }
  }
}

TEST_F(GeneratedDirectory, SameRandomStateSameFilesOtherStateOtherTimes) {
  const TempDir other;
  generate({"--measurements", "40", "--rng", "11"});
  const auto again = other.subdir("again");
  const auto changed = other.subdir("changed");
  ASSERT_EQ(run_demogen(again, {"--measurements", "40", "--rng", "11"}).exit_status, 0);
  ASSERT_EQ(run_demogen(changed, {"--measurements", "40", "--rng", "12"}).exit_status, 0);
  for (const char* name : {"meas_times.dat", "no2_avk_sr.dat", "albedo_01_380nm.dat"}) {
    EXPECT_EQ(read_file(dir_ / name), read_file(again / name)) << name;
  }
  // Another state has to change the albedo maps as well as the times.
  EXPECT_NE(read_file(dir_ / "meas_times.dat"), read_file(changed / "meas_times.dat"));
  EXPECT_NE(read_file(dir_ / "albedo_01_380nm.dat"), read_file(changed / "albedo_01_380nm.dat"));
}

TEST_F(GeneratedDirectory, BadOptionsAreRejected) {
  // The first list names its type because the bare braces after it give none to deduce.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--measurements", "many"},
        {"--table-layout", "zigzag"},
        {"--wavelength", "blue"},
        {"--albedo-switch", "1.5"},
        {"--no-such-option", "1"}}) {
    const ProcessResult run = run_demogen(scratch_.subdir("bad"), options);
    EXPECT_EQ(run.exit_status, 2) << options[0];
    EXPECT_NE(run.err.find("no2avk_demogen: "), std::string::npos);
  }
}

}  // namespace
}  // namespace no2avk::e2e
