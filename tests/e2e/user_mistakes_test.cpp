// The mistakes a new user makes with the input files, each run by the real program in a
// data set written by the demo generator: the exact standard output, standard error and
// exit status, and that no input file is changed or created. The messages follow from
// the mistake: the file, the line the mistake is on, the words of the message.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"

namespace no2avk::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kControl = "input_file_no2_avk.dat";
constexpr const char* kTimes = "meas_times.dat";
constexpr const char* kResult = "no2_avk_output.dat";

// The files of a directory by name, with their bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files[entry.path().filename().string()] = read_file(entry.path());
  }
  return files;
}

// A generated data set with one mistake made in it.
class DataSet {
 public:
  DataSet() {
    const ProcessResult generated = run_demogen(dir_.path(), {"--measurements", "20"});
    EXPECT_EQ(generated.exit_status, 0) << generated.err;
  }
  const fs::path& path() const noexcept { return dir_.path(); }

  // Line `line` (1-based) of the control file replaced.
  void set_control_line(std::size_t line, const std::string& text) const {
    std::vector<std::string> lines = split_lines(dir_.read(kControl));
    lines.at(line - 1) = text;
    std::string joined;
    for (const std::string& each : lines) joined += each + "\n";
    dir_.write(kControl, joined);
  }
  void write(const char* name, const std::string& text) const { dir_.write(name, text); }
  void remove(const char* name) const { fs::remove(dir_ / name); }
  void clear() const {
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove(entry.path());
  }

 private:
  TempDir dir_;
};

// ----- the mistakes -----

void decimal_comma(const DataSet& set) {
  set.set_control_line(6, "45,8");
}
void second_number(const DataSet& set) {
  set.set_control_line(4, "440 450");
}
void label_after_value(const DataSet& set) {
  set.set_control_line(4, "440.0 nm, blue");
}
void wavelength_4400(const DataSet& set) {
  set.set_control_line(4, "4400");
}
void latitude_95(const DataSet& set) {
  set.set_control_line(6, "95");
}
void longitude_200(const DataSet& set) {
  set.set_control_line(8, "-200");
}
// The times of these lie at sunrise and sunset at the site (45.8 N 6.9 E), as a twilight
// instrument's do.
void two_pairs_a_line(const DataSet& set) {
  set.write(kTimes, "2013 100.2\n2013 100.76 2013 100.9\n2013 101.2\n2013 102.2, 2013 102.76\n");
}
void two_digit_years(const DataSet& set) {
  set.write(kTimes, "13 100.2\n2013 101.76\n13 102.2\n");
}
void year_typo(const DataSet& set) {
  set.write(kTimes, "2013 100.2\n3013 101.76\n2013 102.2\n");
}
void time_file_header(const DataSet& set) {
  set.write(kTimes, "year doy\n2013 100.5\n");
}
void values_only(const DataSet& set) {
  set.write(kControl, "440.0\n45.8\n6.9\n1\n0.05\nmeas_times.dat\n");
}
void empty_directory(const DataSet& set) {
  set.clear();
}
void three_missing(const DataSet& set) {
  set.remove(kTimes);
  set.remove("no2_avk_ss.dat");
  set.remove("albedo_03_380nm.dat");
}

// ----- what the program says -----

const std::string kCommaWarning =
    "input_file_no2_avk.dat:6: warning: '45,8' reads as 45 followed by 8: a decimal comma?";
const std::string kSecondNumber =
    "input_file_no2_avk.dat:4: warning: '440 450' reads as 440; the number 450 after it is not "
    "read";
const std::string kWavelengthMessage =
    "  !! PLEASE CHOOSE WAVELENGTH IN THE 350-550 NM RANGE !!\r\n";
const std::string kLatitudeMessage =
    "  !! PLEASE CHOOSE LATITUDE IN THE -90deg - +90deg RANGE !!\r\n";
const std::string kLongitudeMessage =
    "  !! PLEASE CHOOSE LONGITUDE IN THE -180deg - +180deg RANGE !!\r\n";
const std::string kWavelengthWarning =
    "input_file_no2_avk.dat:4: warning: wavelength 4400 lies outside 350 ... 550, for which a run "
    "stops with the message '!! PLEASE CHOOSE WAVELENGTH IN THE 350-550 NM RANGE !!'; it chooses "
    "the albedo maps, so they are not checked";
const std::string kPairsWarning =
    "meas_times.dat:2: warning: 2 lines hold more numbers after their pair, which are ignored "
    "(first at line 2)";
const std::string kYearsWarning =
    "meas_times.dat:1: warning: measurement 1 has year 13, outside 1900 ... 2100; 2 measurements "
    "of this file have such years";
const std::string kTwoDigitYearsRunWarning =
    "no2avk: meas_times.dat:1: warning: 2 measurements have years outside 1900 ... 2100, e.g. 13\n";
const std::string kYearTypoRunWarning =
    "no2avk: meas_times.dat:2: warning: 1 measurements have years outside 1900 ... 2100, e.g. "
    "3013\n";
const std::string kHeaderError =
    "no2avk: meas_times.dat:1: cannot read 'year' as a real number (the time file has no header "
    "line: one 'year day-of-year' pair per line)\n";
const std::string kLayoutError =
    "no2avk: input_file_no2_avk.dat:6: cannot read 'meas_times.dat' as a real number (the "
    "control file has 14 lines: a label line before each value, see no2avk --help)\n";
const std::string kNoControlFile =
    "no2avk: input_file_no2_avk.dat: file does not exist (No such file or directory) (the control "
    "file; no2avk_demogen DIR writes a complete example)\n";
std::string missing(const char* name) {
  return "no2avk: " + std::string(name) + ": file does not exist (No such file or directory)\n";
}
std::string summary(int warnings) {
  if (warnings == 0) return "no2avk: checked 16 files: no warnings\n";
  return "no2avk: checked 16 files: " + std::to_string(warnings) +
         (warnings == 1 ? " warning\n" : " warnings\n");
}

struct Mistake {
  const char* label;
  std::function<void(const DataSet&)> make;
  bool check;  // no2avk --check, else a run
  int status;
  std::string out;
  std::string err;
};

TEST(UserMistakes, AreToldExactlyAndChangeNoInputFile) {
  const std::string no_time_file = missing(kTimes);
  const std::string all_missing =
      kNoControlFile + missing("no2_avk_sr.dat") + missing("no2_avk_ss.dat");
  const std::string three =
      no_time_file + missing("no2_avk_ss.dat") + missing("albedo_03_380nm.dat");
  // clang-format off
  const Mistake rows[] = {
      {"decimal comma",             decimal_comma,     false, 0, "",                                      "no2avk: " + kCommaWarning + "\n"},
      {"decimal comma, check",      decimal_comma,     true,  1, kCommaWarning + "\n" + summary(1),       ""},
      {"second number, check",      second_number,     true,  1, kSecondNumber + "\n" + summary(1),       ""},
      {"second number",             second_number,     false, 0, "",                                      ""},
      {"label after the value",     label_after_value, true,  0, summary(0),                              ""},
      {"wavelength 4400",           wavelength_4400,   false, 1, kWavelengthMessage,                      ""},
      {"latitude 95",               latitude_95,       false, 1, kLatitudeMessage,                        ""},
      {"longitude -200",            longitude_200,     false, 1, kLongitudeMessage,                       ""},
      {"wavelength 4400, check",    wavelength_4400,   true,  1, kWavelengthWarning + "\nno2avk: checked 4 files: 1 warning\n", ""},
      {"two pairs a line",          two_pairs_a_line,  false, 0, "",                                      "no2avk: " + kPairsWarning + "\n"},
      {"two pairs a line, check",   two_pairs_a_line,  true,  1, kPairsWarning + "\n" + summary(1),       ""},
      {"two-digit years",           two_digit_years,   false, 0, "",                                      kTwoDigitYearsRunWarning},
      {"year 3013",                 year_typo,         false, 0, "",                                      kYearTypoRunWarning},
      {"two-digit years, check",    two_digit_years,   true,  1, kYearsWarning + "\n" + summary(1),       ""},
      {"time-file header",          time_file_header,  false, 2, "",                                      kHeaderError},
      {"time-file header, check",   time_file_header,  true,  2, "",                                      kHeaderError},
      {"values only",               values_only,       false, 2, "",                                      kLayoutError},
      {"values only, check",        values_only,       true,  2, "",                                      kLayoutError},
      {"empty directory",           empty_directory,   false, 2, "",                                      kNoControlFile},
      {"empty directory, check",    empty_directory,   true,  2, "",                                      all_missing},
      {"three missing",             three_missing,     false, 2, "",                                      no_time_file},
      {"three missing, check",      three_missing,     true,  2, "",                                      three},
  };
  // clang-format on
  for (const Mistake& row : rows) {
    SCOPED_TRACE(row.label);
    const DataSet set;
    row.make(set);
    const auto before = snapshot(set.path());
    const ProcessResult result = run_no2avk(
        set.path(), row.check ? std::vector<std::string>{"--check"} : std::vector<std::string>{});
    auto after = snapshot(set.path());
    EXPECT_EQ(result.exit_status, row.status);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, row.err);
    // A run that goes on writes its result file; nothing else is created or changed.
    const bool written = !row.check && row.status == 0;
    EXPECT_EQ(after.erase(kResult), written ? 1u : 0u);
    EXPECT_EQ(after, before);
  }
}

// The decimal comma is read as the format says: the run goes on at latitude 45.
TEST(UserMistakes, DecimalCommaRunsAtTheValueBeforeTheComma) {
  const DataSet set;
  decimal_comma(set);
  ASSERT_EQ(run_no2avk(set.path()).exit_status, 0);
  const std::vector<std::string> header = split_lines(read_file(set.path() / kResult));
  ASSERT_GE(header.size(), 2u);
  EXPECT_EQ(header[1].substr(header[1].find(':') + 1, 7), "  45.00");
}

TEST(UserMistakes, DirectoryThatDoesNotExistIsNamed) {
  const TempDir cwd;
  const std::string dir = (cwd / "no-such-dir").string();
  for (const bool check : {false, true}) {
    const std::vector<std::string> args =
        check ? std::vector<std::string>{"--check", dir} : std::vector<std::string>{dir};
    const ProcessResult result = run_no2avk(cwd.path(), args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "no2avk: " + dir + ": no such directory\n");
    EXPECT_TRUE(cwd.entries().empty());
  }
}

TEST(UserMistakes, GeneratorTellsItsVersionAndWhatItWrote) {
  const TempDir cwd;
  const ProcessResult version = run_program(NO2AVK_DEMOGEN, {"--version"}, cwd.path());
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "no2avk_demogen " NO2AVK_VERSION "\n");
  EXPECT_EQ(version.err, "");
  EXPECT_TRUE(cwd.entries().empty());

  const ProcessResult written = run_program(NO2AVK_DEMOGEN, {"demo"}, cwd.path());
  EXPECT_EQ(written.exit_status, 0);
  EXPECT_EQ(written.out, "no2avk_demogen: wrote 28 input files to demo; next: no2avk demo\n");
  EXPECT_EQ(written.err, "");
  EXPECT_EQ(std::distance(fs::directory_iterator(cwd / "demo"), fs::directory_iterator()), 28);
}

}  // namespace
}  // namespace no2avk::e2e
