#include "refdata/avk_tables.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "io/error.hpp"
#include "refdata/avk_table.hpp"
#include "support/lines.hpp"
#include "support/temp_dir.hpp"

namespace no2avk::refdata {
namespace {

using no2avk::testing::split_lines;
using no2avk::testing::TempDir;

// Every table value encodes its own indices, so that a value landing in the wrong place
// shows where it came from: the digits a w ll dd kk, divided by 4 to give every value a
// fraction (exact in binary and in decimal). The sunset table has the negated values.
long index_code(int a, int w, int l, int d, int k) {
  return (((a * 10L + w) * 100 + l) * 100 + d) * 100 + k;
}
double table_value(int a, int w, int l, int d, int k, bool sunset) {
  const double v = static_cast<double>(index_code(a, w, l, d, k)) / 4.0;
  return sunset ? -v : v;
}

enum class NumberForm { kInteger, kFixed, kExponent };

// The exact decimal of code / 4 in the given form. Integer form only for codes that are a
// multiple of 4, fixed otherwise.
std::string format_value(long code, bool negative, NumberForm form, int k) {
  const long whole = code / 4;
  static const char* const kFractions[] = {"", ".25", ".5", ".75"};
  const char* fraction = kFractions[code % 4];
  std::string digits = std::to_string(whole);
  std::string text;
  if (form == NumberForm::kExponent) {
    // d.ddd followed by an exponent; the letters vary over E, D and Q in both cases.
    std::string mantissa = digits + (code % 4 ? std::string(fraction + 1) : "");
    const int exponent = static_cast<int>(digits.size()) - 1;
    static const char* const kLetters[] = {"E", "d", "Q", "e", "D", "q"};
    text = mantissa.substr(0, 1) + "." + mantissa.substr(1) + kLetters[k % 6] + (k % 2 ? "+" : "") +
           std::to_string(exponent);
  } else if (form == NumberForm::kFixed || code % 4 != 0) {
    text = digits + (code % 4 ? fraction : ".0");
  } else {
    text = digits;
  }
  if (negative) return "-" + text;
  return k % 3 == 0 ? "+" + text : text;
}

// How a table file is written. The default is the plain layout: one line per record,
// blanks between values, a text block header.
struct TableLayout {
  std::string name;
  int split_after = -1;  // level values on the first line of a record; -1: one line
  int extra_values = 0;
  bool quoted_labels = false;
  bool odd_headers = false;
  bool blank_lines_in_blocks = false;
  std::string separator = " ";
  std::string line_end = "\n";
  NumberForm form = NumberForm::kInteger;
  int trailing_lines = 0;
};

std::string block_header(const TableLayout& layout, int block) {
  if (!layout.odd_headers) return "block " + std::to_string(block);
  switch (block % 6) {
    case 0:
      return "";
    case 1:
      return "  1 2 3  45.6 7e8";
    case 2:
      return "header text with 'quotes\", a slash / and a comma,";
    case 3:
      return "'a',,7* xyz 1.2.3";
    case 4:
      return "\t";
    default: {
      std::string many = "L 1";
      for (int k = 1; k <= 70; ++k) many += " 9.5";
      return many;
    }
  }
}

std::string data_label(const TableLayout& layout, int d) {
  if (!layout.quoted_labels) return d % 2 ? "AVK" + std::to_string(d) : "A_LABEL_LONGER_THAN_13";
  return d % 2 ? "'label, with / blanks " + std::to_string(d) + "'" : "\"quoted, too\"";
}

std::string table_text(const TableLayout& layout, bool sunset) {
  std::ostringstream out;
  const std::string& sep = layout.separator;
  int block = 0;
  for (int a = 1; a <= N_ALB; ++a) {
    for (int w = 1; w <= N_WL; ++w) {
      for (int l = 1; l <= N_LAT; ++l) {
        ++block;
        out << block_header(layout, block) << layout.line_end;
        for (int d = 1; d <= N_DAY; ++d) {
          if (layout.blank_lines_in_blocks && d % 4 == 0) out << layout.line_end;
          out << data_label(layout, d) << sep << (1000 * block + d);
          for (int k = 1; k <= N_ALT; ++k) {
            out << (layout.split_after == k - 1 ? layout.line_end : sep);
            out << format_value(index_code(a, w, l, d, k), sunset, layout.form, k);
          }
          for (int e = 0; e < layout.extra_values; ++e) out << sep << "77.0e" << e;
          out << layout.line_end;
        }
      }
    }
  }
  for (int t = 0; t < layout.trailing_lines; ++t) out << "trailing junk 1.2.3 /" << layout.line_end;
  return out.str();
}

void PrintTo(const TableLayout& layout, std::ostream* out) {
  *out << layout.name;
}

// The first element that differs from the encoded value, described; nothing if all match.
std::optional<std::string> first_mismatch(const AvkTable& table, bool sunset) {
  for (int k = 1; k <= N_ALT; ++k)
    for (int d = 1; d <= N_DAY; ++d)
      for (int l = 1; l <= N_LAT; ++l)
        for (int w = 1; w <= N_WL; ++w)
          for (int a = 1; a <= N_ALB; ++a) {
            const double want = table_value(a, w, l, d, k, sunset);
            if (table(a, w, l, d, k) != want) {
              std::ostringstream msg;
              msg.precision(17);
              msg << (sunset ? "AVK_SS(" : "AVK_SR(") << a << "," << w << "," << l << "," << d
                  << "," << k << ") = " << table(a, w, l, d, k) << ", want " << want;
              return msg.str();
            }
          }
  return std::nullopt;
}

// The site latitudes whose two latitude nodes the window loads take: the first and last
// interval, a node, between nodes.
constexpr double kSiteLatitudes[] = {-85.0, -80.0, 5.0, 45.8, 84.99, 85.0};

// The tables of a run at `latitude`, loaded from `dir`.
AvkTables load_at(const TempDir& dir, double latitude) {
  AvkTables tables = tables_holding(site_latitude_nodes(latitude));
  LOAD_AVK_TABLES(dir.path(), tables);
  return tables;
}

// The tables of a run at `latitude` against the whole tables: every value they hold is
// the same double. A description of the first that is not, or nothing.
std::optional<std::string> window_mismatch(const AvkTables& whole, const AvkTables& window) {
  for (const bool sunset : {false, true}) {
    const AvkTable& w_table = sunset ? window.AVK_SS : window.AVK_SR;
    const AvkTable& table = sunset ? whole.AVK_SS : whole.AVK_SR;
    const LatitudeNodes held = w_table.held();
    for (int a = 1; a <= N_ALB; ++a)
      for (int w = 1; w <= N_WL; ++w)
        for (int l = held.l_first; l <= held.l_last; ++l)
          for (int d = 1; d <= N_DAY; ++d)
            for (int k = 1; k <= N_ALT; ++k) {
              if (std::bit_cast<std::uint64_t>(w_table(a, w, l, d, k)) !=
                  std::bit_cast<std::uint64_t>(table(a, w, l, d, k))) {
                std::ostringstream msg;
                msg << (sunset ? "AVK_SS(" : "AVK_SR(") << a << "," << w << "," << l << "," << d
                    << "," << k << ") = " << w_table(a, w, l, d, k) << ", want "
                    << table(a, w, l, d, k);
                return msg.str();
              }
            }
  }
  return std::nullopt;
}

// The error of LOAD_AVK_TABLES in `dir` (what() of it, empty for none), after checking
// that the loads of every site latitude meet the same one.
std::string error_of_every_load(const TempDir& dir) {
  auto error_of = [&](auto&& load) -> std::string {
    try {
      load();
    } catch (const io::FileError& e) {
      return e.what();
    }
    return {};
  };
  AvkTables whole;
  const std::string error = error_of([&] { LOAD_AVK_TABLES(dir.path(), whole); });
  for (const double latitude : kSiteLatitudes) {
    EXPECT_EQ(error_of([&] { load_at(dir, latitude); }), error) << "at latitude " << latitude;
  }
  return error;
}

void write_tables(const TempDir& dir, const TableLayout& layout) {
  dir.write(AVK_SR_FILE, table_text(layout, false));
  dir.write(AVK_SS_FILE, table_text(layout, true));
}

std::vector<std::string> split_blanks(const std::string& line) {
  std::vector<std::string> tokens;
  std::istringstream in(line);
  for (std::string token; in >> token;) tokens.push_back(token);
  return tokens;
}

// ---------------------------------------------------------------------------------------
// File order to memory order.

TEST(LoadAvkTables, DataLinesLandAtTheirTableIndices) {
  TempDir dir;
  const TableLayout plain{.name = "plain"};
  const std::string text = table_text(plain, false);
  dir.write(AVK_SR_FILE, text);
  dir.write(AVK_SS_FILE, table_text(plain, true));
  AvkTables tables;
  LOAD_AVK_TABLES(dir.path(), tables);

  // The values of a file line, read by an independent parser, against the table element
  // that the layout assigns to that line.
  const std::vector<std::string> lines = split_lines(text);
  ASSERT_EQ(lines.size(), 2808u);
  struct LineCase {
    int line;
    int a, w, l, d;
  };
  // clang-format off
  const LineCase cases[] = {
      {2,               1, 1, 1,  1},
      {3,               1, 1, 1,  2},
      {15,              1, 1, 2,  1},
      {1406,            2, 1, 1,  1},
      {13,              1, 1, 1,  12},
      {2808,            2, 6, 18, 12},
      {13 * 17 + 2,     1, 1, 18, 1},
      {13 * 18 + 1 + 5, 1, 2, 1,  5},
  };
  // clang-format on
  for (const LineCase& c : cases) {
    const std::vector<std::string> tokens = split_blanks(lines[c.line - 1]);
    ASSERT_EQ(tokens.size(), 62u) << "line " << c.line;
    for (int k = 1; k <= N_ALT; ++k) {
      EXPECT_EQ(tables.AVK_SR(c.a, c.w, c.l, c.d, k), std::strtod(tokens[k + 1].c_str(), nullptr))
          << "line " << c.line << " level " << k;
    }
  }
  // Memory order: the albedo index fastest, the level slowest.
  EXPECT_EQ(tables.AVK_SR.values()[0], table_value(1, 1, 1, 1, 1, false));
  EXPECT_EQ(tables.AVK_SR.values()[1], table_value(2, 1, 1, 1, 1, false));
  EXPECT_EQ(tables.AVK_SR.values()[2], table_value(1, 2, 1, 1, 1, false));
  EXPECT_EQ(tables.AVK_SR.values()[AVK_LEVEL_SIZE], table_value(1, 1, 1, 1, 2, false));
  EXPECT_EQ(tables.AVK_SR.values()[AVK_TABLE_SIZE - 1], table_value(2, 6, 18, 12, 60, false));

  EXPECT_EQ(first_mismatch(tables.AVK_SR, false), std::nullopt);
  EXPECT_EQ(first_mismatch(tables.AVK_SS, true), std::nullopt);
}

// Layouts that the free-format reading must take as the plain one.
class LoadAvkTablesLayout : public ::testing::TestWithParam<TableLayout> {};

TEST_P(LoadAvkTablesLayout, LoadsTheSameTables) {
  TempDir dir;
  write_tables(dir, GetParam());
  AvkTables tables;
  LOAD_AVK_TABLES(dir.path(), tables);
  EXPECT_EQ(first_mismatch(tables.AVK_SR, false), std::nullopt);
  EXPECT_EQ(first_mismatch(tables.AVK_SS, true), std::nullopt);
  for (const double latitude : kSiteLatitudes) {
    SCOPED_TRACE(latitude);
    EXPECT_EQ(window_mismatch(tables, load_at(dir, latitude)), std::nullopt);
  }
}

const TableLayout kEverythingAtOnce{.name = "everything_at_once",
                                    .split_after = 17,
                                    .extra_values = 3,
                                    .quoted_labels = true,
                                    .odd_headers = true,
                                    .blank_lines_in_blocks = true,
                                    .separator = ", ",
                                    .line_end = "\r\n",
                                    .form = NumberForm::kExponent,
                                    .trailing_lines = 2};

INSTANTIATE_TEST_SUITE_P(
    FreeFormat, LoadAvkTablesLayout,
    ::testing::Values(
        TableLayout{.name = "records_split_over_two_lines", .split_after = 30},
        TableLayout{.name = "label_and_integer_alone_on_first_line", .split_after = 0},
        TableLayout{.name = "last_level_alone_on_second_line", .split_after = 59},
        TableLayout{.name = "seventy_values_per_line", .extra_values = 8},
        TableLayout{.name = "quoted_labels_with_blanks_commas_slashes", .quoted_labels = true},
        TableLayout{.name = "headers_of_numbers_text_or_nothing", .odd_headers = true},
        TableLayout{.name = "blank_lines_between_data_records", .blank_lines_in_blocks = true},
        TableLayout{.name = "comma_separated", .separator = " , "},
        TableLayout{.name = "comma_without_blanks", .separator = ","},
        TableLayout{.name = "tab_separated", .separator = "\t"},
        TableLayout{.name = "crlf_line_ends", .line_end = "\r\n"},
        TableLayout{.name = "fixed_point_values", .form = NumberForm::kFixed},
        TableLayout{.name = "exponent_values_EDQ", .form = NumberForm::kExponent},
        TableLayout{.name = "further_lines_after_the_last_block", .trailing_lines = 5},
        kEverythingAtOnce),
    [](const ::testing::TestParamInfo<TableLayout>& info) { return info.param.name; });

// A generator slip that wrote no split would make the split layouts above vacuous.
TEST(LoadAvkTablesLayoutCheck, SplitLayoutsHaveTheExpectedLineCount) {
  for (int split : {0, 30, 59}) {
    EXPECT_EQ(split_lines(table_text({.name = "x", .split_after = split}, false)).size(),
              216u + 2u * 2592u);
  }
  EXPECT_EQ(split_lines(table_text({.name = "x"}, false)).size(), 2808u);
}

// ---------------------------------------------------------------------------------------
// Values a read leaves unchanged.

// Levels that a slash or a null value leaves unread keep what the table held: 0 in the
// fresh table of a run, and the earlier content of a table that was filled before.
TEST(LoadAvkTables, SlashAndNullValuesLeaveLevelsUnchanged) {
  std::vector<std::string> lines = split_lines(table_text({.name = "plain"}, false));
  // (1, 2, 3, 4): line 13 * B + 1 + d with B = 18 * 1 + 2.
  const int slash_line = 13 * 20 + 1 + 4;
  std::string cut = "L 7";
  for (int k = 1; k <= 20; ++k) {
    cut += ' ';
    cut += format_value(index_code(1, 2, 3, 4, k), false, {}, k);
  }
  lines[slash_line - 1] = cut + " / 5 5 5 5";
  // (2, 6, 18, 11): level 5 a null value between two commas.
  const int null_line = 13 * 215 + 1 + 11;
  std::string with_null = "L,7";
  for (int k = 1; k <= N_ALT; ++k) {
    with_null += ',';
    if (k != 5) with_null += format_value(index_code(2, 6, 18, 11, k), false, {}, k);
  }
  lines[null_line - 1] = with_null;

  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  TempDir dir;
  dir.write(AVK_SR_FILE, text);
  dir.write(AVK_SS_FILE, table_text({.name = "plain"}, true));
  for (const double before : {0.0, 7.25}) {
    SCOPED_TRACE(before);
    AvkTables tables;
    for (double& v : tables.AVK_SR.values()) v = before;
    LOAD_AVK_TABLES(dir.path(), tables);

    for (int k = 1; k <= N_ALT; ++k) {
      EXPECT_EQ(tables.AVK_SR(1, 2, 3, 4, k), k <= 20 ? table_value(1, 2, 3, 4, k, false) : before)
          << "level " << k;
      EXPECT_EQ(tables.AVK_SR(2, 6, 18, 11, k),
                k == 5 ? before : table_value(2, 6, 18, 11, k, false))
          << "level " << k;
    }
    // The record after the slash is read from the next line.
    for (int k = 1; k <= N_ALT; ++k) {
      EXPECT_EQ(tables.AVK_SR(1, 2, 3, 5, k), table_value(1, 2, 3, 5, k, false));
      EXPECT_EQ(tables.AVK_SR(2, 6, 18, 12, k), table_value(2, 6, 18, 12, k, false));
    }
    // Nothing else moved.
    for (int k = 21; k <= N_ALT; ++k) {
      tables.AVK_SR(1, 2, 3, 4, k) = table_value(1, 2, 3, 4, k, false);
    }
    tables.AVK_SR(2, 6, 18, 11, 5) = table_value(2, 6, 18, 11, 5, false);
    EXPECT_EQ(first_mismatch(tables.AVK_SR, false), std::nullopt);
  }
  // The tables of a run whose latitude nodes hold the cut records: 0 where they are cut.
  AvkTables fresh;
  LOAD_AVK_TABLES(dir.path(), fresh);
  for (const double latitude : {-62.0, 85.0}) {
    SCOPED_TRACE(latitude);
    EXPECT_EQ(window_mismatch(fresh, load_at(dir, latitude)), std::nullopt);
  }
}

// ---------------------------------------------------------------------------------------
// Failures: the file-layer report names the file, the line and what was being read.

std::string first_lines(const std::string& text, int count) {
  std::string out;
  const std::vector<std::string> lines = split_lines(text);
  for (int i = 0; i < count; ++i) out += lines[i] + "\n";
  return out;
}

bool ends_with(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(LoadAvkTables, ShortFilesEndWithAnEndOfFileReport) {
  struct ShortCase {
    const char* short_file;
    int lines;
    const char* reading;
  };
  // clang-format off
  const ShortCase cases[] = {
      {AVK_SR_FILE, 2807,         "the data record of day 12 in block 216"},
      {AVK_SR_FILE, 13 * 215,     "the header of block 216"},
      {AVK_SR_FILE, 1,            "the data record of day 1 in block 1"},
      {AVK_SR_FILE, 0,            "the header of block 1"},
      {AVK_SS_FILE, 2807,         "the data record of day 12 in block 216"},
      {AVK_SS_FILE, 13 * 107 + 5, "the data record of day 5 in block 108"},
  };
  // clang-format on
  for (const ShortCase& c : cases) {
    SCOPED_TRACE(std::string(c.short_file) + " of " + std::to_string(c.lines) + " lines");
    TempDir dir;
    write_tables(dir, {.name = "plain"});
    const bool sunset = std::string_view(c.short_file) == AVK_SS_FILE;
    dir.write(c.short_file, first_lines(table_text({.name = "plain"}, sunset), c.lines));
    error_of_every_load(dir);
    AvkTables tables;
    try {
      LOAD_AVK_TABLES(dir.path(), tables);
      ADD_FAILURE() << "no error";
    } catch (const io::FileError& e) {
      EXPECT_TRUE(ends_with(e.file(), c.short_file)) << e.file();
      EXPECT_EQ(e.line(), c.lines + 1) << e.what();
      EXPECT_NE(e.condition().find("end of file"), std::string::npos) << e.what();
      EXPECT_NE(e.condition().find(c.reading), std::string::npos) << e.what();
    }
    if (sunset) {
      EXPECT_EQ(first_mismatch(tables.AVK_SR, false), std::nullopt);
    }
  }
}

// A label whose opening mark nothing closes runs over every later line: the file ends
// inside the record that it begins, in a block that a site converts or one it only checks.
TEST(LoadAvkTables, ALabelLeftOpenRunsToTheEndOfTheFile) {
  struct OpenCase {
    int line;  // of the data record whose label opens
    const char* reading;
  };
  const OpenCase cases[] = {
      {2808, "the data record of day 12 in block 216"},
      {13 * 99 + 4, "the data record of day 3 in block 100"},
      {2, "the data record of day 1 in block 1"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.reading);
    TempDir dir;
    write_tables(dir, {.name = "plain"});
    std::vector<std::string> lines = split_lines(table_text({.name = "plain"}, false));
    lines[static_cast<std::size_t>(c.line - 1)].insert(0, "'");
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    dir.write(AVK_SR_FILE, text);
    const std::string error = error_of_every_load(dir);
    EXPECT_TRUE(ends_with(error, std::string(AVK_SR_FILE) +
                                     ":2809: unexpected end of file while reading " + c.reading))
        << error;
  }
}

// A label left open is closed by the opening mark of the next record's quoted label, and
// the text after that mark ends the read: the same report whether the site converts the
// block or only checks it.
TEST(LoadAvkTables, ALabelClosedByTheNextRecordsLabelIsAConversionError) {
  for (const int line : {2, 13 * 99 + 4}) {
    SCOPED_TRACE(line);
    TempDir dir;
    write_tables(dir, {.name = "plain"});
    std::vector<std::string> lines = split_lines(table_text({.name = "plain"}, false));
    std::string& open = lines[static_cast<std::size_t>(line - 1)];
    std::string& next = lines[static_cast<std::size_t>(line)];
    open.insert(0, "'");
    const std::size_t label_end = next.find(' ');
    const std::string label = next.substr(0, label_end);
    next.replace(0, label_end, "'" + label + "'");
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    dir.write(AVK_SR_FILE, text);
    const std::string error = error_of_every_load(dir);
    EXPECT_TRUE(ends_with(error, std::string(AVK_SR_FILE) + ":" + std::to_string(line + 1) +
                                     ": cannot read ''" + label + "'' as a text item"))
        << error;
  }
}

TEST(LoadAvkTables, MissingFileIsReportedAndNotCreated) {
  for (const char* missing : {AVK_SR_FILE, AVK_SS_FILE}) {
    SCOPED_TRACE(missing);
    TempDir dir;
    write_tables(dir, {.name = "plain"});
    std::filesystem::remove(dir.path() / missing);
    error_of_every_load(dir);
    AvkTables tables;
    try {
      LOAD_AVK_TABLES(dir.path(), tables);
      ADD_FAILURE() << "no error";
    } catch (const io::FileError& e) {
      EXPECT_TRUE(ends_with(e.file(), missing)) << e.what();
    }
    EXPECT_FALSE(dir.exists(missing));
    // The sunrise table is complete before the sunset file is opened.
    if (std::string_view(missing) == AVK_SS_FILE) {
      EXPECT_EQ(first_mismatch(tables.AVK_SR, false), std::nullopt);
    }
  }
}

TEST(LoadAvkTables, ValuesThatAreNotNumbersAreConversionErrors) {
  struct BadCase {
    int token;  // 0-based position in the data record: 1 the integer, 2.. the levels
    const char* text;
  };
  // clang-format off
  const BadCase cases[] = {
      {1,  "7.5"},
      {1,  "seven"},
      {1,  "99999999999"},
      {2,  "abc"},
      {30, "1.2.3"},
      {61, "1e999"},
      {61, "nan"},
      {45, "inf"},
      {10, "1.0x"},
      {20, "--1"},
  };
  // clang-format on
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> lines = split_lines(table_text({.name = "plain"}, false));
    std::vector<std::string> tokens = split_blanks(lines[1406 - 1]);
    tokens[c.token] = c.text;
    std::string line;
    for (const std::string& t : tokens) line += t + " ";
    lines[1406 - 1] = line;
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    TempDir dir;
    dir.write(AVK_SR_FILE, text);
    dir.write(AVK_SS_FILE, table_text({.name = "plain"}, true));
    // The record is one of the first latitude node: converted at -85, checked elsewhere.
    error_of_every_load(dir);
    AvkTables tables;
    try {
      LOAD_AVK_TABLES(dir.path(), tables);
      ADD_FAILURE() << "no error";
    } catch (const io::FileError& e) {
      EXPECT_TRUE(ends_with(e.file(), AVK_SR_FILE)) << e.what();
      EXPECT_EQ(e.line(), 1406) << e.what();
      EXPECT_EQ(e.offending_text(), c.text) << e.what();
    }
  }
}

}  // namespace
}  // namespace no2avk::refdata
