// The check mode and the site-albedo warning of a run. Every case starts from a clean data
// set written by the demo generator and damages one file in one way; the expected file,
// line and words of the warning follow from the layout of the files (block B, day d of a
// kernel table is line 13 (B - 1) + 1 + d; map column j is line j), not from the program.

#include "check/check.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "io/error.hpp"
#include "refdata/avk_tables.hpp"
#include "refdata/site_albedo.hpp"
#include "run/run_params.hpp"
#include "support/lines.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace no2avk::check {
namespace {

namespace fs = std::filesystem;
using no2avk::testing::ProcessResult;
using no2avk::testing::run_demogen;
using no2avk::testing::run_no2avk;
using no2avk::testing::TempDir;
using run::CONTROL_FILE;

constexpr const char* kTimeFile = "meas_times.dat";
constexpr const char* kCleanSummary = "no2avk: checked 16 files: no warnings\n";

// Writes a demo data set into `dir` (default site 45.8 N, 6.9 E, 440 nm, albedo switch 1,
// 300 measurements).
void generate(const fs::path& dir, const std::vector<std::string>& options = {}) {
  const ProcessResult generated = run_demogen(dir, options);
  ASSERT_EQ(generated.exit_status, 0) << "demo generator for " << dir << ": " << generated.err;
}

// The clean data set, written once for the whole test program.
const fs::path& clean_set() {
  static const TempDir dir;
  static const bool generated = [] {
    generate(dir.path());
    return true;
  }();
  (void)generated;
  return dir.path();
}

// A working directory holding a copy of the clean data set.
class DataSet {
 public:
  DataSet() {
    for (const auto& entry : fs::directory_iterator(clean_set())) {
      fs::copy_file(entry.path(), dir_ / entry.path().filename().string());
    }
  }
  const fs::path& path() const noexcept { return dir_.path(); }
  fs::path file(std::string_view name) const { return dir_ / name; }
  std::string display(std::string_view name) const { return file(name).string(); }

  // The lines of a file (0-based index = line - 1); the piece after the last line feed is
  // the last element, so that writing them back joined by line feeds gives the same bytes.
  std::vector<std::string> lines(std::string_view name) const {
    const std::string text = dir_.read(name);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
      lines.push_back(text.substr(start, lf - start));
    }
    lines.push_back(text.substr(start));
    return lines;
  }
  void write_lines(std::string_view name, const std::vector<std::string>& lines) const {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) text += '\n';
      text += lines[i];
    }
    dir_.write(name, text);
  }
  void edit(std::string_view name,
            const std::function<void(std::vector<std::string>&)>& change) const {
    std::vector<std::string> all = lines(name);
    change(all);
    write_lines(name, all);
  }
  std::vector<std::string> entries() const { return dir_.entries(); }

 private:
  TempDir dir_;
};

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> found;
  std::istringstream in(line);
  for (std::string word; in >> word;) found.push_back(word);
  return found;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator = " ") {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

// Line (1-based) of the data record of day d in block B of a kernel table laid out one
// record per line.
int table_line(int block, int day) {
  return 13 * (block - 1) + 1 + day;
}

// Line `line` (1-based) of `lines` changed: word `index` (0-based) set to `value`.
void set_word(std::vector<std::string>& lines, int line, std::size_t index, std::string value) {
  std::vector<std::string> parts = words(lines[static_cast<std::size_t>(line - 1)]);
  parts.at(index) = std::move(value);
  lines[static_cast<std::size_t>(line - 1)] = joined(parts);
}

struct Checked {
  CheckOutcome outcome;
  std::vector<std::string> warnings;  // the report's lines before the summary
  std::string summary;                // its last line, "" after a file error
  std::string error;                  // what() of the file error, if any
};

Checked check(const fs::path& dir) {
  std::ostringstream report;
  Checked checked;
  try {
    checked.outcome = check_inputs(dir, report);
  } catch (const io::FileError& error) {
    checked.error = error.what();
  }
  std::istringstream lines(report.str());
  for (std::string line; std::getline(lines, line);) checked.warnings.push_back(line);
  if (checked.error.empty() && !checked.warnings.empty()) {
    checked.summary = checked.warnings.back();
    checked.warnings.pop_back();
  }
  return checked;
}

// The warnings but that of times outside twilight, for the tests of other warnings whose
// made-up times lie at any time of day.
std::vector<std::string> without_twilight_warning(std::vector<std::string> warnings) {
  std::erase_if(warnings, [](const std::string& line) {
    return no2avk::testing::without_twilight_warning(line).empty();
  });
  return warnings;
}

std::string warning(const DataSet& set, std::string_view file, long line, std::string_view text) {
  return set.display(file) + ":" + std::to_string(line) + ": warning: " + std::string(text);
}

TEST(Check, CleanDataSetChecksWithoutWarningsAndWritesNothing) {
  const DataSet set;
  const std::vector<std::string> before = set.entries();
  const Checked checked = check(set.path());
  EXPECT_EQ(checked.error, "");
  EXPECT_TRUE(checked.warnings.empty()) << joined(checked.warnings, "\n");
  EXPECT_EQ(checked.summary + "\n", kCleanSummary);
  EXPECT_EQ(checked.outcome.files, 16);
  EXPECT_EQ(checked.outcome.exit_status(), 0);

  const ProcessResult program = run_no2avk(set.path(), {"--check"});
  EXPECT_EQ(program.exit_status, 0);
  EXPECT_EQ(program.out, kCleanSummary);
  EXPECT_EQ(program.err, "");
  EXPECT_EQ(set.entries(), before);  // no result file, nothing created
}

// Layouts that load exactly as the plain one are not irregular: every record of the file
// is laid out alike.
TEST(Check, UniformOddLayoutsAreNotReported) {
  // clang-format off
  const std::vector<std::vector<std::string>> layouts{
      {"--table-layout", "split"},
      {"--table-layout", "surplus"},
      {"--table-layout", "commas"},
      {"--table-layout", "quoted"},
      {"--table-layout", "headers"},
      {"--map-layout", "split"},
      {"--map-layout", "surplus"},
      {"--map-layout", "commas", "--crlf"},
      {"--wavelength", "500"},
  };
  // clang-format on
  for (const std::vector<std::string>& options : layouts) {
    SCOPED_TRACE(joined(options));
    const TempDir dir;
    generate(dir.path(), options);
    const Checked checked = check(dir.path());
    EXPECT_EQ(checked.error, "");
    EXPECT_TRUE(checked.warnings.empty()) << joined(checked.warnings, "\n");
    EXPECT_EQ(checked.summary + "\n", kCleanSummary);
  }
}

struct Irregularity {
  const char* label;
  const char* file;
  void (*damage)(std::vector<std::string>&);
  long line;         // of the one warning; 0: no warning at all
  std::string text;  // after "warning: "
};

// ----- one damage each, to the lines of one file -----

void split_data_record(std::vector<std::string>& lines) {
  const auto at = static_cast<std::size_t>(table_line(3, 3) - 1);
  std::vector<std::string> parts = words(lines[at]);
  const std::vector<std::string> head(parts.begin(), parts.begin() + 32);
  const std::vector<std::string> tail(parts.begin() + 32, parts.end());
  lines[at] = joined(head);
  lines.insert(lines.begin() + static_cast<long>(at) + 1, joined(tail));
}
void surplus_value_in_record(std::vector<std::string>& lines) {
  lines[table_line(154, 10) - 1] += " 0.5";
}
void map_line_missing_a_value(std::vector<std::string>& lines) {
  std::vector<std::string> parts = words(lines[99]);
  parts.erase(parts.begin() + 5);
  lines[99] = joined(parts);
  lines.insert(lines.begin() + 360, lines[0]);  // so that the shifted map still loads
}
void map_line_of_181_values(std::vector<std::string>& lines) {
  lines[6] += " 0.5";
}
void header_as_data_record(std::vector<std::string>& lines) {
  lines[13] = lines[12];
}
void slash_in_data_record(std::vector<std::string>& lines) {
  std::vector<std::string> parts = words(lines[table_line(4, 5) - 1]);
  parts.resize(22);
  lines[table_line(4, 5) - 1] = joined(parts) + " / 0.5 0.5";
}
void null_in_data_record(std::vector<std::string>& lines) {
  std::vector<std::string> parts = words(lines[table_line(5, 7) - 1]);
  parts[30] = "";
  lines[table_line(5, 7) - 1] = joined(parts, ", ");
}
void slash_in_map(std::vector<std::string>& lines) {
  std::vector<std::string> parts = words(lines[19]);
  parts.resize(100);
  lines[19] = joined(parts) + " /";
}
void nulls_in_map(std::vector<std::string>& lines) {
  std::vector<std::string> parts = words(lines[29]);
  parts[10] = "";
  parts[11] = "";
  lines[29] = joined(parts, ",");
}
void kernel_values_out_of_range(std::vector<std::string>& lines) {
  set_word(lines, table_line(6, 4), 2 + 8, "-999");      // level 9
  set_word(lines, table_line(100, 1), 2 + 0, "9.5");     // level 1
  set_word(lines, table_line(200, 12), 2 + 59, "-1.5");  // level 60
  set_word(lines, table_line(7, 1), 2 + 0, "-1.0");      // the bounds are plausible
  set_word(lines, table_line(7, 2), 2 + 1, "5E0");
}
void fill_values_away_from_site(std::vector<std::string>& lines) {
  set_word(lines, 10, 4, "-999");  // row 5
  set_word(lines, 300, 169, "1.5");
  set_word(lines, 301, 0, "0");  // the bounds are plausible
  set_word(lines, 302, 0, "1.0");
}
void text_after_last_record(std::vector<std::string>& lines) {
  lines.back() = "end of the table";
  lines.insert(lines.end(), {"", "1 2 3", ""});
}
void blanks_after_last_record(std::vector<std::string>& lines) {
  lines.insert(lines.end(), {"  ", "\t", ""});
}
void time_pair_split(std::vector<std::string>& lines) {
  const std::vector<std::string> pair = words(lines[4]);
  lines[4] = pair[0];
  lines.insert(lines.begin() + 5, "   " + pair[1]);
}
void days_out_of_range(std::vector<std::string>& lines) {
  lines[10] = "2013 400.25";
  lines[11] = "2013 0.5";
  lines[12] = "2013 366.99";  // day 366 of a leap year
  lines[13] = "2013 1";
}
void repeated_time(std::vector<std::string>& lines) {
  lines[15] = "2013 200.5";
  lines[20] = "2013.0, 2.005E2";
}
void slash_in_time_pair(std::vector<std::string>& lines) {
  lines[30] = "2014 /";
}
void year_without_day(std::vector<std::string>& lines) {
  lines.back() = "2014";
}

TEST(Check, EachIrregularityIsNamedOnceAtItsFirstLine) {
  const char* sr = refdata::AVK_SR_FILE;
  const char* ss = refdata::AVK_SS_FILE;
  // clang-format off
  const std::vector<Irregularity> cases{
      {"data record split over two lines",         sr,                    split_data_record,          table_line(3, 3),    "the data record of day 3 in block 3 takes 2 lines, where most records take 1 line: the values from here on may be shifted (1 of 2592 records depart from the usual layout)"},
      {"data record with a surplus value",         ss,                    surplus_value_in_record,    table_line(154, 10), "the data record of day 10 in block 154 takes 1 line with values left over, where most records take 1 line: the values from here on may be shifted (1 of 2592 records depart from the usual layout)"},
      {"map line with a value missing",            "albedo_03_380nm.dat", map_line_missing_a_value,   100,                 "map column 100 takes 2 lines with values left over, where most records take 1 line: the values from here on may be shifted (1 of 360 records depart from the usual layout)"},
      {"map line with 181 values",                 "albedo_04_380nm.dat", map_line_of_181_values,     7,                   "map column 7 takes 1 line with values left over, where most records take 1 line: the values from here on may be shifted (1 of 360 records depart from the usual layout)"},
      {"block header that reads as a data record", sr,                    header_as_data_record,      14,                  "the header of block 2 would read as a data record: the blocks are shifted from here on; 1 block header of this file reads so"},
      {"slash in a data record",                   ss,                    slash_in_data_record,       table_line(4, 5),    "a slash ends the data record of day 5 in block 4 after 22 of 62 values: levels 21 ... 60 keep 0; 1 record of this file leaves values unread"},
      {"null value in a data record",              sr,                    null_in_data_record,        table_line(5, 7),    "the data record of day 7 in block 5 holds 1 null value: a level left so keeps 0; 1 record of this file leaves values unread"},
      {"slash in the January map",                 "albedo_01_380nm.dat", slash_in_map,               20,                  "a slash ends map column 20 after 100 of 180 values: rows 101 ... 180 keep 0; 1 record of this file leaves cells unread"},
      {"null values in the July map",              "albedo_07_380nm.dat", nulls_in_map,               30,                  "map column 30 holds 2 null values: a cell left so keeps what the map of month 6 left there; 1 record of this file leaves cells unread"},
      {"kernel values out of range",               sr,                    kernel_values_out_of_range, table_line(6, 4),    "kernel value -999 at level 9 of the data record of day 4 in block 6 lies outside -1 ... 5; 3 kernel values of this file lie outside"},
      {"fill values away from the site",           "albedo_02_380nm.dat", fill_values_away_from_site, 10,                  "albedo -999 in row 5 of map column 10 lies outside 0 ... 1; 2 albedos of this file lie outside"},
      {"lines with text after the last record",    sr,                    text_after_last_record,     2809,                "2 lines with text follow the last record that is read; a run never reads them"},
      {"blank lines after the last record",        "albedo_12_380nm.dat", blanks_after_last_record,   0,                   ""},
      {"time pair split over lines",               kTimeFile,             time_pair_split,            5,                   "measurement 5 takes its year from line 5 and its day from line 6; 1 pair of this file is split over lines"},
      {"days outside 1 ... 366",                   kTimeFile,             days_out_of_range,          11,                  "measurement 11 has day 400.25, outside 1 ... 366; 2 measurements of this file have such days"},
      {"repeated time",                            kTimeFile,             repeated_time,              21,                  "measurement 21 repeats the time of measurement 16 on line 16 (year 2013, day 200.5); 1 measurement of this file repeats an earlier time"},
      {"slash in a time pair",                     kTimeFile,             slash_in_time_pair,         31,                  "a slash or a null value leaves the year or the day of measurement 31 unread: an unread year is 0, an unread day that of the pair before; 1 pair of this file is affected"},
      {"year without its day at the end",          kTimeFile,             year_without_day,           301,                 "a year without its day at the end of the file: a run drops this last pair"},
  };
  // clang-format on
  for (const Irregularity& c : cases) {
    SCOPED_TRACE(c.label);
    const DataSet set;
    set.edit(c.file, c.damage);
    const Checked checked = check(set.path());
    EXPECT_EQ(checked.error, "");
    EXPECT_EQ(checked.outcome.files, 16);
    if (c.line == 0) {
      EXPECT_TRUE(checked.warnings.empty()) << joined(checked.warnings, "\n");
      EXPECT_EQ(checked.outcome.exit_status(), 0);
      continue;
    }
    EXPECT_EQ(checked.warnings, std::vector<std::string>{warning(set, c.file, c.line, c.text)});
    EXPECT_EQ(checked.outcome.warnings, 1);
    EXPECT_EQ(checked.outcome.exit_status(), 1);
    EXPECT_EQ(checked.summary, "no2avk: checked 16 files: 1 warning");
  }
}

// Cells a slash leaves unread hold the previous month's values: a fill value there belongs
// to the month that was read, and is counted there only.
TEST(Check, CellsLeftUnreadAreNotCountedAgain) {
  const DataSet set;
  set.edit("albedo_06_380nm.dat", [](auto& lines) { set_word(lines, 20, 149, "-999"); });
  set.edit("albedo_07_380nm.dat", [](auto& lines) {
    std::vector<std::string> parts = words(lines[19]);
    parts.resize(100);
    lines[19] = joined(parts) + "/";
  });
  const Checked checked = check(set.path());
  EXPECT_EQ(checked.error, "");
  EXPECT_EQ(checked.warnings,
            (std::vector<std::string>{
                warning(set, "albedo_06_380nm.dat", 20,
                        "albedo -999 in row 150 of map column 20 lies outside 0 ... 1; 1 albedo "
                        "of this file lies outside"),
                warning(set, "albedo_07_380nm.dat", 20,
                        "a slash ends map column 20 after 100 of 180 values: rows 101 ... 180 "
                        "keep what the map of month 6 left there; 1 record of this file leaves "
                        "cells unread")}));
}

TEST(Check, MorePairsThanARunTakesAreNamedWhereTheRestBegins) {
  const DataSet set;
  std::string text;
  text.reserve(20 * 500001);
  for (int i = 0; i < 500001; ++i) {
    // Distinct times: 3000 in each year, years from 1900 to 2066.
    text += std::to_string(1900 + i / 3000) + " " + std::to_string(1 + i % 3000 / 10) + "." +
            std::to_string(i % 10) + "5\n";
  }
  set.write_lines(kTimeFile, {text});
  const Checked checked = check(set.path());
  EXPECT_EQ(checked.error, "");
  EXPECT_EQ(without_twilight_warning(checked.warnings),
            std::vector<std::string>{
                warning(set, kTimeFile, 500001,
                        "more than 500000 measurements; the rest of the file is ignored")});
}

// The values a run stops at are warnings of the control file, each at its line; the maps
// are chosen by the wavelength and are not read without a valid one.
TEST(Check, ValuesOutOfRangeAreNamedAtTheirLines) {
  struct Case {
    const char* label;
    const char* wavelength;
    const char* latitude;
    const char* longitude;
    std::vector<std::pair<long, std::string>> expected;
    int files;
  };
  // clang-format off
  const std::string w = "'!! PLEASE CHOOSE WAVELENGTH IN THE 350-550 NM RANGE !!'";
  const std::string a = "'!! PLEASE CHOOSE LATITUDE IN THE -90deg - +90deg RANGE !!'";
  const std::string o = "'!! PLEASE CHOOSE LONGITUDE IN THE -180deg - +180deg RANGE !!'";
  const std::string wl = "wavelength 600 lies outside 350 ... 550, for which a run stops with the message " + w + "; it chooses the albedo maps, so they are not checked";
  const std::string wl_low = "wavelength 349.99 lies outside 350 ... 550, for which a run stops with the message " + w + "; it chooses the albedo maps, so they are not checked";
  const std::string lat = "latitude -90.5 lies outside -90 ... 90, for which a run stops with the message " + a;
  const std::string lat_high = "latitude 95 lies outside -90 ... 90, for which a run stops with the message " + a;
  const std::string lon = "longitude 180.5 lies outside -180 ... 180, for which a run stops with the message " + o;
  const std::string lon_low = "longitude -1000 lies outside -180 ... 180, for which a run stops with the message " + o;
  const std::vector<Case> cases{
      {"wavelength", "600",    "45.8",  "6.9",   {{4, wl}},                              4},
      {"latitude",   "440",    "-90.5", "6.9",   {{6, lat}},                             16},
      {"longitude",  "440",    "45.8",  "180.5", {{8, lon}},                             16},
      {"all three",  "349.99", "95",    "-1e3",  {{4, wl_low}, {6, lat_high}, {8, lon_low}}, 4},
      {"bounds",     "550",    "-90",   "180",   {},                                     16},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const DataSet set;
    set.edit(CONTROL_FILE, [&c](auto& lines) {
      lines[3] = c.wavelength;
      lines[5] = c.latitude;
      lines[7] = c.longitude;
    });
    const Checked checked = check(set.path());
    EXPECT_EQ(checked.error, "");
    std::vector<std::string> expected;
    for (const auto& [line, text] : c.expected) {
      expected.push_back(warning(set, CONTROL_FILE, line, text));
    }
    // At the pole (the bounds) the sun stays out of twilight on most days.
    EXPECT_EQ(without_twilight_warning(checked.warnings), expected);
    EXPECT_EQ(checked.outcome.files, c.files);
  }
}

// The cells around the site 45.8 N, 6.9 E: rows 136 (45.5) and 137 (46.5), columns 187
// (6.5) and 188 (7.5), so the site lies 0.3 of the way north and 0.4 of the way east.
constexpr double kSouthWest = -999.0;
constexpr double kSouthEast = 0.25;
constexpr double kNorthWest = 0.5;
constexpr double kNorthEast = 0.125;
// (1 - 0.4) ((1 - 0.3) SW + 0.3 NW) + 0.4 ((1 - 0.3) SE + 0.3 NE)
constexpr double kSiteAlbedo = 0.6 * (0.7 * kSouthWest + 0.3 * kNorthWest) +
                               0.4 * (0.7 * kSouthEast + 0.3 * kNorthEast);  // -419.405
constexpr const char* kMayMap = "albedo_05_380nm.dat";
const std::string kSiteWarning =
    "site albedo of month 5 is -419.405, outside 0..1 (cells around the site: -999, 0.25, 0.5, "
    "0.125)";

void put_fill_value_at_the_site(const DataSet& set) {
  set.edit(kMayMap, [](auto& lines) {
    set_word(lines, 187, 135, "-999");
    set_word(lines, 187, 136, "0.5");
    set_word(lines, 188, 135, "0.25");
    set_word(lines, 188, 136, "0.125");
  });
}

void set_albedo(const DataSet& set, std::string_view albedo_switch, std::string_view albedo) {
  set.edit(CONTROL_FILE, [&](auto& lines) {
    lines[9] = albedo_switch;
    lines[11] = albedo;
  });
}

TEST(Check, FillValueAtTheSiteGivesTheSiteAlbedo) {
  const DataSet set;
  put_fill_value_at_the_site(set);
  const Checked checked = check(set.path());
  EXPECT_EQ(checked.error, "");
  ASSERT_EQ(checked.warnings.size(), 2u) << joined(checked.warnings, "\n");
  EXPECT_EQ(checked.warnings[0],
            warning(set, kMayMap, 187,
                    "albedo -999 in row 136 of map column 187 lies outside 0 ... 1; 1 albedo of "
                    "this file lies outside"));
  EXPECT_EQ(checked.warnings[1], warning(set, kMayMap, 187, kSiteWarning));

  // The value in the warning is the bilinear blend of the four cells.
  const std::string& text = checked.warnings[1];
  const std::size_t at = text.find(" is ") + 4;
  double shown = 0.0;
  std::from_chars(text.data() + at, text.data() + text.size(), shown);
  EXPECT_NEAR(shown, kSiteAlbedo, 5e-4);

  // The albedo switch says whether a run uses it; a site out of range has no site albedo.
  set_albedo(set, "0", "0.05");
  EXPECT_EQ(check(set.path()).warnings.at(1),
            warning(set, kMayMap, 187, kSiteWarning + "; unused, as the albedo switch is not 1"));
  set.edit(CONTROL_FILE, [](auto& lines) { lines[5] = "91"; });
  const Checked off_site = check(set.path());
  ASSERT_EQ(off_site.warnings.size(), 2u) << joined(off_site.warnings, "\n");
  EXPECT_NE(off_site.warnings[0].find("latitude 91 lies outside"), std::string::npos);
  EXPECT_NE(off_site.warnings[1].find("albedo -999 in row 136"), std::string::npos);
}

// A run warns on standard error and writes what it would write without the warning: the
// same kernels as a run that is given the damaged site albedo as its fixed albedo (which
// prints nothing). All measurements lie in May, so that only May's albedo enters.
TEST(SiteAlbedoWarning, RunWarnsAndWritesTheSameResultFile) {
  const std::string times =
      "2013 121.25\n2013 125.75\n2012 130.5\n2014 140.2\n2013 151.7\n2013 135.0\n";
  const DataSet clean;
  clean.write_lines(kTimeFile, {times});
  const ProcessResult clean_run = run_no2avk(clean.path(), {});
  EXPECT_EQ(clean_run.exit_status, 0);
  // Nothing for clean data (the times are made up, in daylight and at night).
  EXPECT_EQ(no2avk::testing::without_twilight_warning(clean_run.err), "");

  const DataSet damaged;
  damaged.write_lines(kTimeFile, {times});
  put_fill_value_at_the_site(damaged);
  const ProcessResult warned = run_no2avk(damaged.path(), {});
  EXPECT_EQ(warned.exit_status, 0);
  EXPECT_EQ(warned.out, "");
  EXPECT_EQ(no2avk::testing::without_twilight_warning(warned.err),
            "no2avk: " + std::string(kMayMap) + ": warning: " + kSiteWarning + "\n");

  // The same albedo, given in the control file to the shortest digits that read back as
  // the same double.
  const refdata::SiteAlbedo site = refdata::LOAD_SITE_ALBEDO(damaged.path(), 440.0, 45.8, 6.9);
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, site.SITE_ALBEDO[4]).ptr;
  EXPECT_NEAR(site.SITE_ALBEDO[4], kSiteAlbedo, 1e-9);
  const DataSet fixed;
  fixed.write_lines(kTimeFile, {times});
  put_fill_value_at_the_site(fixed);
  set_albedo(fixed, "0", std::string(digits, end));
  const ProcessResult unwarned = run_no2avk(fixed.path(), {});
  EXPECT_EQ(unwarned.exit_status, 0);
  // The maps are not used: no warning.
  EXPECT_EQ(no2avk::testing::without_twilight_warning(unwarned.err), "");

  const auto result_of = [](const DataSet& set) {
    std::ifstream in(set.file("no2_avk_output.dat"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string with_warning = result_of(damaged);
  EXPECT_EQ(with_warning.size(), 244u + 689u * 6);
  EXPECT_EQ(with_warning, result_of(fixed));
  EXPECT_NE(with_warning, result_of(clean));
}

TEST(Check, WarningsComeBeforeAFileErrorThatEndsTheCheck) {
  const DataSet set;
  set.edit("albedo_03_380nm.dat", [](auto& lines) {
    std::vector<std::string> parts = words(lines[99]);
    parts.pop_back();
    lines[99] = joined(parts);
  });
  const std::string layout =
      "map column 100 takes 2 lines with values left over, where most records take 1 line: the "
      "values from here on may be shifted (1 of 359 records depart from the usual layout)";
  const Checked checked = check(set.path());
  EXPECT_EQ(checked.error, set.display("albedo_03_380nm.dat") +
                               ":361: unexpected end of file while reading map column 360");
  EXPECT_EQ(checked.warnings,
            std::vector<std::string>{warning(set, "albedo_03_380nm.dat", 100, layout)});

  const ProcessResult program = run_no2avk(set.path(), {"--check"});
  EXPECT_EQ(program.exit_status, 2);
  EXPECT_EQ(program.out, "albedo_03_380nm.dat:100: warning: " + layout + "\n");
  EXPECT_EQ(program.err,
            "no2avk: albedo_03_380nm.dat:361: unexpected end of file while reading map column "
            "360\n");
}

TEST(Check, CommandLineAndExitStatuses) {
  const DataSet set;
  set.edit(refdata::AVK_SS_FILE, [](auto& lines) { lines.back() = "trailing text"; });

  const ProcessResult warned = run_no2avk(set.path(), {"--check"});
  EXPECT_EQ(warned.exit_status, 1);
  EXPECT_EQ(warned.out,
            "no2_avk_ss.dat:2809: warning: 1 line with text follows the last record that is "
            "read; a run never reads them\nno2avk: checked 16 files: 1 warning\n");
  EXPECT_EQ(warned.err, "");

  const TempDir elsewhere;
  const ProcessResult by_name = run_no2avk(elsewhere.path(), {"--check", set.path().string()});
  EXPECT_EQ(by_name.exit_status, 1);
  EXPECT_EQ(by_name.out.rfind(set.display(refdata::AVK_SS_FILE) + ":2809: warning: ", 0), 0u)
      << by_name.out;

  const ProcessResult missing = run_no2avk(elsewhere.path(), {"--check"});
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err.rfind("no2avk: input_file_no2_avk.dat: file does not exist", 0), 0u)
      << missing.err;
  EXPECT_TRUE(elsewhere.entries().empty());

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--check", "a", "b"}, {"--check", "--help"}, {"--check", ""}, {"a", "--check"}}) {
    const ProcessResult wrong = run_no2avk(elsewhere.path(), args);
    EXPECT_EQ(wrong.exit_status, 2) << joined(args);
    EXPECT_EQ(wrong.out, "") << joined(args);
    EXPECT_NE(wrong.err.find("[--unreduced-local-time] [DIR] | --check [DIR] | --help | --version"),
              std::string::npos)
        << wrong.err;
  }

  const ProcessResult help = run_no2avk(elsewhere.path(), {"--help"});
  EXPECT_NE(help.out.find("--check [DIR]"), std::string::npos);
}

}  // namespace
}  // namespace no2avk::check
