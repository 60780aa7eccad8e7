// Broken working directories, one fault per row: the program must stop with status 2, say
// on one line of standard error which file and which line is at fault, write nothing to
// standard output, leave an existing result file byte-identical and leave no file behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "reliability/work_dir.hpp"

namespace no2avk::reliability {
namespace {

namespace fs = std::filesystem;

constexpr const char* kControlFile = "input_file_no2_avk.dat";
constexpr const char* kTimeFile = "times.dat";
constexpr const char* kSunrise = "no2_avk_sr.dat";
constexpr const char* kSunset = "no2_avk_ss.dat";

// An old result file that no failed run may touch: CR LF lines, a degree byte, and more
// bytes than a fresh header so that a truncation would show.
std::string old_result_with_degree_byte() {
  std::string bytes = "% result of an earlier run\r\n% Latitude (\xB0)  : 12.34\r\n";
  for (int i = 0; i < 200; ++i) bytes += "  2011   " + std::to_string(100 + i) + ".25000 0.1\r\n";
  return bytes;
}

// The control file of the rows, one value per line in the usual places (lines 4, 6, 8,
// 10, 12; the time-file name on 14), written by the test so that every line is known.
std::vector<std::string> control_lines() {
  return {"no2avk control file: synthetic reliability test",
          "site: made-up values",
          "------------------------------------------",
          "440.0",
          "Latitude (deg N)",
          "45.8",
          "Longitude (deg E)",
          "6.9",
          "Albedo switch (1: monthly climatology)",
          "1",
          "Albedo",
          "0.3",
          "Measurement time file",
          kTimeFile};
}

// A working directory under repair: the control lines and the files of the generator.
struct Workspace {
  fs::path dir;
  std::vector<std::string> control;

  fs::path operator/(const std::string& name) const { return dir / name; }

  // Applies `edit` to the lines of `name` (line ends kept on each line).
  void edit_lines(const std::string& name,
                  const std::function<void(std::vector<std::string>&)>& edit) const {
    std::vector<std::string> lines = split_lines(read_file(dir / name), LineEnds::kKeep);
    edit(lines);
    write_file(dir / name, join_lines(lines));
  }
};

// What a row does to the working directory before the run. Lines and tokens are counted
// from 1, as the reports count them.
using Spoil = std::function<void(Workspace&)>;

Spoil without(const std::string& name) {
  return [=](Workspace& w) { ASSERT_TRUE(fs::remove(w / name)) << name; };
}

// A directory where the file `name` was.
Spoil directory_for(const std::string& name) {
  return [=](Workspace& w) {
    ASSERT_TRUE(fs::remove(w / name)) << name;
    fs::create_directory(w / name);
  };
}

Spoil control_line(std::size_t line, const std::string& text) {
  return [=](Workspace& w) { w.control.at(line - 1) = text; };
}

Spoil control_line_before(std::size_t line, const std::string& text) {
  return [=](Workspace& w) {
    w.control.insert(w.control.begin() + static_cast<std::ptrdiff_t>(line - 1), text);
  };
}

Spoil control_cut_to(std::size_t count) {
  return [=](Workspace& w) { w.control.resize(count); };
}

Spoil line_before(const std::string& name, std::size_t line, const std::string& text) {
  return [=](Workspace& w) {
    w.edit_lines(name, [&](std::vector<std::string>& lines) {
      ASSERT_LE(line, lines.size() + 1) << name;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(line - 1), text);
    });
  };
}

Spoil file_cut_to(const std::string& name, std::size_t count) {
  return [=](Workspace& w) {
    w.edit_lines(name, [&](std::vector<std::string>& lines) {
      ASSERT_GT(lines.size(), count) << name;
      lines.resize(count);
    });
  };
}

// The file ends inside line `line`, at the blank before its token `token`, as an
// interrupted copy leaves it.
Spoil cut_before_token(const std::string& name, std::size_t line, std::size_t token) {
  return [=](Workspace& w) {
    w.edit_lines(name, [&](std::vector<std::string>& lines) {
      ASSERT_GE(lines.size(), line) << name;
      lines.resize(line);
      const std::vector<Token> tokens = tokens_of(lines[line - 1]);
      ASSERT_GE(tokens.size(), token) << name << ":" << line;
      lines[line - 1].resize(tokens[token - 1].offset);
    });
  };
}

// Token `token` of line `line` replaced; 0 for the last token of the line.
Spoil token_at(const std::string& name, std::size_t line, std::size_t token,
               const std::string& text) {
  return [=](Workspace& w) {
    w.edit_lines(name, [&](std::vector<std::string>& lines) {
      ASSERT_LE(line, lines.size()) << name;
      std::string& record = lines[line - 1];
      const std::vector<Token> tokens = tokens_of(record);
      ASSERT_GE(tokens.size(), std::max<std::size_t>(token, 1)) << name << ":" << line;
      const Token& old = token == 0 ? tokens.back() : tokens[token - 1];
      record.replace(old.offset, old.text.size(), text);
    });
  };
}

Spoil last_token(const std::string& name, std::size_t line, const std::string& text) {
  return token_at(name, line, 0, text);
}

// The steps one after the other.
Spoil steps(const std::vector<Spoil>& spoils) {
  return [=](Workspace& w) {
    for (const Spoil& spoil : spoils) spoil(w);
  };
}

enum class Match { kExact, kPrefix };

struct BadInput {
  const char* name;
  std::string file;       // the file the report must name
  long line;              // the line it must name; 0: a report without a line
  std::string condition;  // what the report says after FILE[:LINE]:
  Match match;
  Spoil spoil;
};

void PrintTo(const BadInput& row, std::ostream* out) {
  *out << row.name;
}

const std::string kMissing = "file does not exist (No such file or directory)";
const std::string kEndOfFile = "unexpected end of file while reading ";
const std::string kEndless = "cannot read: more than 1 GiB of text, not a regular file";
// The hints after the reports of the control file and the time file.
const std::string kControlMissing =
    kMissing + " (the control file; no2avk_demogen DIR writes a complete example)";
const std::string kLayoutHint =
    " (the control file has 14 lines: a label line before each value, see no2avk --help)";
const std::string kHeaderHint =
    " (the time file has no header line: one 'year day-of-year' pair per line)";

std::string real_error(const std::string& token) {
  return "cannot read '" + token + "' as a real number";
}
std::string integer_error(const std::string& token) {
  return "cannot read '" + token + "' as an integer";
}

// The generator's files, with its control file replaced by control_lines().
const std::vector<std::string> kDefaults{"--time-file", kTimeFile, "--measurements", "40"};

// clang-format off
const BadInput kRows[] = {
    // Missing files are never created; the report has no line number.
    {"MissingControlFile",              kControlFile,          0,    kControlMissing,                           Match::kExact,  without(kControlFile)},
    {"MissingTimeFile",                 kTimeFile,             0,    kMissing,                                  Match::kExact,  without(kTimeFile)},
    {"MissingSunriseTable",             kSunrise,              0,    kMissing,                                  Match::kExact,  without(kSunrise)},
    {"MissingSunsetTable",              kSunset,               0,    kMissing,                                  Match::kExact,  without(kSunset)},
    {"MissingJulyMap380",               "albedo_07_380nm.dat", 0,    kMissing,                                  Match::kExact,  without("albedo_07_380nm.dat")},
    // The maps are read whatever the albedo switch says; 450 nm takes the 494 nm maps.
    {"MissingJanuaryMap494FixedAlbedo", "albedo_01_494nm.dat", 0,    kMissing,                                  Match::kExact,  steps({control_line(4, "450"), control_line(10, "0"), without("albedo_01_494nm.dat")})},
    {"TimeFileIsADirectory",            kTimeFile,             0,    "cannot open (",                           Match::kPrefix, directory_for(kTimeFile)},
    // A name that leads to a stream without end is refused, not read until memory runs out.
    {"TimeFileIsAnEndlessDevice",       "/dev/zero",           0,    kEndless,                                  Match::kExact,  control_line(14, "/dev/zero")},

    // Control file.
    {"EmptyControlFile",                kControlFile,          1,    kEndOfFile,                                Match::kPrefix, control_cut_to(0)},
    {"ControlFileWithoutNameLine",      kControlFile,          14,   kEndOfFile,                                Match::kPrefix, control_cut_to(13)},
    {"ControlFileEndsBeforeAlbedo",     kControlFile,          12,   kEndOfFile,                                Match::kPrefix, control_cut_to(11)},
    // A blank value line shifts every later step by one line: the name is then wanted
    // from line 15, which is not there.
    {"BlankLineShiftsControlFile",      kControlFile,          15,   kEndOfFile,                                Match::kPrefix, steps({control_line_before(4, ""), control_cut_to(14)})},
    {"TextBeforeWavelength",            kControlFile,          4,    real_error("about") + kLayoutHint,         Match::kExact,  control_line(4, "about 440.0")},
    {"TextBeforeLongitude",             kControlFile,          8,    real_error("E6.9") + kLayoutHint,          Match::kExact,  control_line(8, "E6.9")},
    {"RealForAlbedoSwitch",             kControlFile,          10,   integer_error("1.0") + kLayoutHint,        Match::kExact,  control_line(10, "1.0")},
    {"AlbedoSwitchBeyond32Bits",        kControlFile,          10,   integer_error("2147483648") + kLayoutHint, Match::kExact,  control_line(10, "2147483648")},
    {"NanWavelength",                   kControlFile,          4,    real_error("nan") + kLayoutHint,           Match::kExact,  control_line(4, "nan")},
    {"OverflowingLatitude",             kControlFile,          6,    real_error("1.0E+999") + kLayoutHint,      Match::kExact,  control_line(6, "1.0E+999")},
    {"BlankTimeFileName",               kControlFile,          14,   "",                                        Match::kPrefix, control_line(14, "      ")},

    // Time file: no header line, every value a number.
    {"HeaderLineInTimeFile",            kTimeFile,             1,    real_error("year") + kHeaderHint,          Match::kExact,  line_before(kTimeFile, 1, "year fractional_day\n")},
    {"WordForDayInTimeFile",            kTimeFile,             7,    real_error("noon"),                        Match::kExact,  last_token(kTimeFile, 7, "noon")},
    {"OverflowingDayInTimeFile",        kTimeFile,             3,    real_error("1e999"),                       Match::kExact,  last_token(kTimeFile, 3, "1e999")},
    {"InfinityInTimeFile",              kTimeFile,             40,   real_error("inf"),                         Match::kExact,  last_token(kTimeFile, 40, "inf")},

    // Kernel tables: 2808 lines are needed; the 2807-line file fails on the line the read
    // wanted next.
    {"SunriseTableOf2807Lines",         kSunrise,              2808, kEndOfFile,                                Match::kPrefix, file_cut_to(kSunrise, 2807)},
    {"SunsetTableOf2807Lines",          kSunset,               2808, kEndOfFile,                                Match::kPrefix, file_cut_to(kSunset, 2807)},
    {"SunsetTableOfOneBlock",           kSunset,               14,   kEndOfFile,                                Match::kPrefix, file_cut_to(kSunset, 13)},
    {"WordForKernelValue",              kSunrise,              1406, real_error("abc"),                         Match::kExact,  last_token(kSunrise, 1406, "abc")},
    {"BrokenExponentInLastKernelValue", kSunset,               2808, real_error("0.25E"),                       Match::kExact,  last_token(kSunset, 2808, "0.25E")},
    {"WordForKernelInteger",            kSunset,               2,    integer_error("x"),                        Match::kExact,  token_at(kSunset, 2, 2, "x")},
    // After the closing mark of a quoted label only a separator may follow.
    {"TextAfterTheClosingMarkOfAKernelLabel", kSunrise,        3,    "cannot read ''SR'S' as a text item",      Match::kExact,  token_at(kSunrise, 3, 1, "'SR'S")},

    // Albedo maps.
    {"TruncatedMap",                    "albedo_12_380nm.dat", 201,  kEndOfFile,                                Match::kPrefix, cut_before_token("albedo_12_380nm.dat", 200, 91)},
    {"MapOf359Lines",                   "albedo_01_380nm.dat", 360,  kEndOfFile,                                Match::kPrefix, file_cut_to("albedo_01_380nm.dat", 359)},
    {"OverflowingMapValue",             "albedo_03_380nm.dat", 10,   real_error("1D400"),                       Match::kExact,  last_token("albedo_03_380nm.dat", 10, "1D400")},
};
// clang-format on

// The program can be started in its working directory or be given the directory; the
// reports then name the files with the directory in front.
enum class Start { kInWorkingDirectory, kWithDirectoryArgument };

void PrintTo(Start start, std::ostream* out) {
  *out << (start == Start::kInWorkingDirectory ? "in the working directory"
                                               : "with the directory as argument");
}

class BadInputTest : public ::testing::TestWithParam<std::tuple<BadInput, Start>> {};

TEST_P(BadInputTest, StopsWithOneReportAndTouchesNothing) {
  const auto& [row, start] = GetParam();
  TempDir work("bad-input");
  TempDir elsewhere("bad-input-cwd");
  generate_demo(work.path(), kDefaults);

  Workspace space{work.path(), control_lines()};
  row.spoil(space);
  if (HasFatalFailure()) return;
  std::string control;
  for (const std::string& line : space.control) control += line + "\r\n";
  if (fs::exists(work / kControlFile)) write_file(work / kControlFile, control);
  write_file(work / kResultFile, old_result_with_degree_byte());

  const DirSnapshot before = snapshot(work.path());
  const bool with_argument = start == Start::kWithDirectoryArgument;
  const ProcessResult run =
      with_argument ? run_program(NO2AVK_BINARY, {work.path().string()}, elsewhere.path())
                    : run_program(NO2AVK_BINARY, {}, work.path());
  const DirSnapshot after = snapshot(work.path());

  const std::string shown = with_argument ? (work / row.file).string() : row.file;
  const std::string place = row.line > 0 ? shown + ":" + std::to_string(row.line) : shown;
  const std::string head = "no2avk: " + place + ": ";

  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, 2) << run.err;
  EXPECT_EQ(run.out, "");
  if (row.match == Match::kExact) {
    EXPECT_EQ(run.err, head + row.condition + "\n");
  } else {
    EXPECT_EQ(run.err.rfind(head + row.condition, 0), 0u)
        << "want " << head << row.condition << "...\ngot  " << run.err;
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line on standard error";
    EXPECT_GT(run.err.size(), head.size() + 1) << "the report says what went wrong";
  }
  EXPECT_EQ(first_difference(before.at(kResultFile), after.at(kResultFile)), "")
      << "old result file changed";
  EXPECT_EQ(added_files(before, after), std::vector<std::string>{}) << "files left behind";
  EXPECT_EQ(changed_files(before, after), std::vector<std::string>{}) << "files changed";
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

std::string row_name(const ::testing::TestParamInfo<std::tuple<BadInput, Start>>& info) {
  return std::get<0>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(InWorkingDirectory, BadInputTest,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::Values(Start::kInWorkingDirectory)),
                         row_name);

// With the directory as argument, one row of each kind of report is enough: the names
// come from the same place for every file.
std::vector<BadInput> rows_named(const std::vector<std::string>& names) {
  std::vector<BadInput> rows;
  for (const BadInput& row : kRows) {
    if (std::find(names.begin(), names.end(), row.name) != names.end()) rows.push_back(row);
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(
    WithDirectoryArgument, BadInputTest,
    ::testing::Combine(
        ::testing::ValuesIn(rows_named({"MissingTimeFile", "MissingJulyMap380",
                                        "ControlFileWithoutNameLine", "HeaderLineInTimeFile",
                                        "SunsetTableOf2807Lines", "WordForKernelValue"})),
        ::testing::Values(Start::kWithDirectoryArgument)),
    row_name);

// The same directories without a fault run through: the rows above fail for their fault
// and nothing else. The maps of the other wavelength are never opened, so they may be
// missing.
TEST(BadInputBaseline, IntactDirectoryReplacesTheResultFile) {
  TempDir work("intact");
  generate_demo(work.path(), kDefaults);
  std::string control;
  for (const std::string& line : control_lines()) control += line + "\r\n";
  write_file(work / kControlFile, control);
  write_file(work / kResultFile, old_result_with_degree_byte());
  for (int month = 1; month <= 12; ++month) {
    char name[32];
    std::snprintf(name, sizeof name, "albedo_%02d_494nm.dat", month);
    fs::remove(work / name);
  }
  const DirSnapshot before = snapshot(work.path());

  const ProcessResult run = run_program(NO2AVK_BINARY, {}, work.path());
  const DirSnapshot after = snapshot(work.path());

  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(added_files(before, after), std::vector<std::string>{});
  EXPECT_EQ(changed_files(before, after), std::vector<std::string>{kResultFile});
  EXPECT_EQ(after.at(kResultFile).size(), 244u + 689u * 40u);
}

}  // namespace
}  // namespace no2avk::reliability
