#include "io/list_read.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "io/error.hpp"
#include "io/number_scan.hpp"
#include "io/record_reader.hpp"

namespace no2avk::io {
namespace {

constexpr double kUnsetReal = -99.0;
constexpr std::int32_t kUnsetInteger = -99;
const std::string kUnsetText = "<unset>";
constexpr std::size_t kTextLength = 8;
constexpr const char* kUnchanged = "~";

// A read list built from one letter per item: r real, i integer, t text of kTextLength.
// Every variable starts at a marker value, so that "unchanged" is visible.
class TestList {
 public:
  explicit TestList(const std::string& kinds)
      : kinds_(kinds),
        reals_(kinds.size(), kUnsetReal),
        integers_(kinds.size(), kUnsetInteger),
        texts_(kinds.size(), kUnsetText) {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      switch (kinds[i]) {
        case 'r':
          items_.push_back(ListItem::real(reals_[i]));
          break;
        case 'i':
          items_.push_back(ListItem::integer(integers_[i]));
          break;
        default:
          items_.push_back(ListItem::text(texts_[i], kTextLength));
          break;
      }
    }
  }
  std::span<const ListItem> items() const { return items_; }

  // Item i as the test table writes it: "~" for unchanged, else the value.
  ::testing::AssertionResult holds(std::size_t i, const std::string& expected) const {
    const bool unchanged = expected == kUnchanged;
    switch (kinds_[i]) {
      case 'r': {
        const double want = unchanged ? kUnsetReal : std::strtod(expected.c_str(), nullptr);
        if (std::bit_cast<std::uint64_t>(want) == std::bit_cast<std::uint64_t>(reals_[i])) {
          return ::testing::AssertionSuccess();
        }
        char got[40];
        std::snprintf(got, sizeof got, "%.17g", reals_[i]);
        return ::testing::AssertionFailure()
               << "item " << i << ": want " << expected << ", got " << got;
      }
      case 'i': {
        const long want = unchanged ? kUnsetInteger : std::strtol(expected.c_str(), nullptr, 10);
        if (want == integers_[i]) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "item " << i << ": want " << expected << ", got " << integers_[i];
      }
      default: {
        const std::string want = unchanged ? kUnsetText : expected;
        if (want == texts_[i]) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "item " << i << ": want '" << want << "', got '" << texts_[i] << "'";
      }
    }
  }

 private:
  std::string kinds_;
  std::vector<double> reals_;
  std::vector<std::int32_t> integers_;
  std::vector<std::string> texts_;
  std::vector<ListItem> items_;
};

struct ListCase {
  const char* rule;
  std::string text;
  std::string kinds;
  std::vector<std::string> expected;
  ListReadInfo info;
  const char* next_record;  // what the next record holds after the read; nullptr: none
};

constexpr ListEnd kFilled = ListEnd::kFilled;
constexpr ListEnd kSlash = ListEnd::kSlash;
constexpr ListEnd kEof = ListEnd::kEndOfFile;

// clang-format off
const std::vector<ListCase> kListCases = {
    {"blanks separate", "1.5 2.5  3\nnext", "rrr", {"1.5", "2.5", "3"}, {kFilled, 1, 1, 3, 0, false}, "next"},
    {"tabs separate", "\t1.5\t2.5\t\t3\t\nnext", "rrr", {"1.5", "2.5", "3"}, {kFilled, 1, 1, 3, 0, false}, "next"},
    {"comma with optional blanks", "1.5 , 2.5,3\nnext", "rrr", {"1.5", "2.5", "3"}, {kFilled, 1, 1, 3, 0, false}, "next"},
    {"end of record separates and the read goes on", "1.5\n2.5\n3 4\nnext", "rrr", {"1.5", "2.5", "3"}, {kFilled, 1, 3, 3, 0, true}, "next"},
    {"blank records are passed over", "\n   \n\t\n1 2 3\nnext", "rrr", {"1", "2", "3"}, {kFilled, 4, 4, 3, 0, false}, "next"},
    {"rest of the record discarded", "1 2 3 4 5\n6", "rrr", {"1", "2", "3"}, {kFilled, 1, 1, 3, 0, true}, "6"},
    {"label after the value", "430.0     wavelength (nm)\nnext", "r", {"430"}, {kFilled, 1, 1, 1, 0, true}, "next"},
    {"second value after a comma discarded", "430,45\nnext", "r", {"430"}, {kFilled, 1, 1, 1, 0, true}, "next"},
    {"trailing comma is no surplus", "1,2,3,\nnext", "rrr", {"1", "2", "3"}, {kFilled, 1, 1, 3, 0, false}, "next"},
    {"exponent letters E D Q in either case", "1e2 1E-2 1d2 1D+2 1q2 1Q-2", "rrrrrr", {"100", "0.01", "100", "100", "100", "0.01"}, {kFilled, 1, 1, 6, 0, false}, nullptr},
    {"point optional, signs", ".5 5. -0.0 +7 -3 1.0025E2", "rrrrrr", {"0.5", "5", "-0.0", "7", "-3", "100.25"}, {kFilled, 1, 1, 6, 0, false}, nullptr},
    {"slash ends the read", "1 2 / 3\n9", "rrr", {"1", "2", kUnchanged}, {kSlash, 1, 1, 2, 0, false}, "9"},
    {"slash right after a value", "1 2/3\n9", "rrr", {"1", "2", kUnchanged}, {kSlash, 1, 1, 2, 0, false}, "9"},
    {"slash first", "\n / 1 2 3\n9", "rrr", {kUnchanged, kUnchanged, kUnchanged}, {kSlash, 2, 2, 0, 0, false}, "9"},
    {"slash on a continuation record", "1\n/\n9", "rrr", {"1", kUnchanged, kUnchanged}, {kSlash, 1, 2, 1, 0, false}, "9"},
    {"null between two commas", "1,,3\nnext", "rrr", {"1", kUnchanged, "3"}, {kFilled, 1, 1, 3, 1, false}, "next"},
    {"null between commas with blanks", "1 , , 3", "rrr", {"1", kUnchanged, "3"}, {kFilled, 1, 1, 3, 1, false}, nullptr},
    {"comma before the first value is a null", " ,2,3", "rrr", {kUnchanged, "2", "3"}, {kFilled, 1, 1, 3, 1, false}, nullptr},
    {"leading null after blank records", "\n\n,2,3", "rrr", {kUnchanged, "2", "3"}, {kFilled, 3, 3, 3, 1, false}, nullptr},
    {"end of record after a comma is no null", "1,\n2,3", "rrr", {"1", "2", "3"}, {kFilled, 1, 2, 3, 0, false}, nullptr},
    {"commas on both sides of a record end", "1,\n,3", "rrr", {"1", kUnchanged, "3"}, {kFilled, 1, 2, 3, 1, false}, nullptr},
    {"end of record alone is never a null", "1\n\n3\n4", "rrr", {"1", "3", "4"}, {kFilled, 1, 4, 3, 0, false}, nullptr},
    {"last item reached by a null", "1,,\nnext", "rr", {"1", kUnchanged}, {kFilled, 1, 1, 2, 1, false}, "next"},
    {"all nulls", ",,,", "rrr", {kUnchanged, kUnchanged, kUnchanged}, {kFilled, 1, 1, 3, 3, false}, nullptr},
    {"r*v repeats", "3*2.5\nnext", "rrr", {"2.5", "2.5", "2.5"}, {kFilled, 1, 1, 3, 0, false}, "next"},
    {"r*v then more values", "2*1 5", "rrr", {"1", "1", "5"}, {kFilled, 1, 1, 3, 0, false}, nullptr},
    {"r* gives r nulls", "2* 5", "rrr", {kUnchanged, kUnchanged, "5"}, {kFilled, 1, 1, 3, 2, false}, nullptr},
    {"r* before a comma", "2*,5", "rrr", {kUnchanged, kUnchanged, "5"}, {kFilled, 1, 1, 3, 2, false}, nullptr},
    {"repeat past the last item fills the list", "5*1 9\nnext", "rrr", {"1", "1", "1"}, {kFilled, 1, 1, 3, 0, true}, "next"},
    {"huge repeat count", "99999999999999999999999*7", "rr", {"7", "7"}, {kFilled, 1, 1, 2, 0, false}, nullptr},
    {"repeat over mixed kinds", "3*12", "tir", {"12      ", "12", "12"}, {kFilled, 1, 1, 3, 0, false}, nullptr},
    {"unquoted text ends at a blank", "abc 1 2", "trr", {"abc     ", "1", "2"}, {kFilled, 1, 1, 3, 0, false}, nullptr},
    {"unquoted text ends at a comma", "ab,1,2", "trr", {"ab      ", "1", "2"}, {kFilled, 1, 1, 3, 0, false}, nullptr},
    {"unquoted text ends at a tab", "ab\t1\t2", "trr", {"ab      ", "1", "2"}, {kFilled, 1, 1, 3, 0, false}, nullptr},
    {"unquoted text ends at a slash", "ab/cd 1 2\n9", "trr", {"ab      ", kUnchanged, kUnchanged}, {kSlash, 1, 1, 1, 0, false}, "9"},
    {"text is cut to its length", "abcdefghijk 1 2", "trr", {"abcdefgh", "1", "2"}, {kFilled, 1, 1, 3, 0, false}, nullptr},
    {"apostrophes keep blanks and commas", "'a b,c' 1 2", "trr", {"a b,c   ", "1", "2"}, {kFilled, 1, 1, 3, 0, false}, nullptr},
    {"quotation marks keep blanks", "\"x y\" 1 2", "trr", {"x y     ", "1", "2"}, {kFilled, 1, 1, 3, 0, false}, nullptr},
    {"closing mark before a comma, a tab, a slash", "'a',\"b\"\t'c'/", "ttt", {"a       ", "b       ", "c       "}, {kFilled, 1, 1, 3, 0, false}, nullptr},
    {"closing mark before a slash", "'a'/ 'b'\n9", "tt", {"a       ", kUnchanged}, {kSlash, 1, 1, 1, 0, false}, "9"},
    {"doubled apostrophe is one apostrophe", "'SR''S A LABEL, X' 12 1.5", "tir", {"SR'S A L", "12", "1.5"}, {kFilled, 1, 1, 3, 0, false}, nullptr},
    {"doubled quotation mark is one mark", "\"say \"\"hi\"\"\" 1", "tr", {"say \"hi\"", "1"}, {kFilled, 1, 1, 2, 0, false}, nullptr},
    {"the other mark doubled is two marks", "'a\"\"b' \"c''d\"", "tt", {"a\"\"b    ", "c''d    "}, {kFilled, 1, 1, 2, 0, false}, nullptr},
    {"a text of one doubled mark", "'''' \"\"\"\"", "tt", {"'       ", "\"       "}, {kFilled, 1, 1, 2, 0, false}, nullptr},
    {"doubled marks before the cut", "'a''''b''c''d''e''f' 1", "tr", {"a''b'c'd", "1"}, {kFilled, 1, 1, 2, 0, false}, nullptr},
    {"repeated text with a doubled mark", "2*'a''b' 3", "ttr", {"a'b     ", "a'b     ", "3"}, {kFilled, 1, 1, 3, 0, false}, nullptr},
    {"the other mark inside quotes", "'say \"hi\"' 1", "tr", {"say \"hi\"", "1"}, {kFilled, 1, 1, 2, 0, false}, nullptr},
    {"quoted text runs on over a line end, which adds nothing", "'ab\ncd' 12 1.5\nnext", "tir", {"abcd    ", "12", "1.5"}, {kFilled, 1, 2, 3, 0, false}, "next"},
    {"quoted text over three lines keeps its blanks", "\"a\n b \nc\" 7", "ti", {"a b c   ", "7"}, {kFilled, 1, 3, 2, 0, false}, nullptr},
    {"quoted text over a blank line and CR LF ends", "'ab\r\n\r\ncd' 1\r\nnext\r\n", "tr", {"abcd    ", "1"}, {kFilled, 1, 3, 2, 0, false}, "next"},
    {"quoted text closed by the next record's opening mark", "'ab 1 2\n' 3 4\nnext", "tir", {"ab 1 2  ", "3", "4"}, {kFilled, 1, 2, 3, 0, false}, "next"},
    {"a slash and a comma inside a quoted text over lines", "'a/b\nc,d' 5", "ti", {"a/bc,d  ", "5"}, {kFilled, 1, 2, 2, 0, false}, nullptr},
    {"a doubled mark within a line of a text over lines", "'it''s\na''b' 5", "ti", {"it'sa'b ", "5"}, {kFilled, 1, 2, 2, 0, false}, nullptr},
    {"a mark at a line end and one at the next line's start are no doubled mark", "'ab'\n'cd' 1", "ttr", {"ab      ", "cd      ", "1"}, {kFilled, 1, 2, 3, 0, false}, nullptr},
    {"a repeated text over lines", "2*'a\nb' 3", "ttr", {"ab      ", "ab      ", "3"}, {kFilled, 1, 2, 3, 0, false}, nullptr},
    {"quoted text left open to the end of the file", "'abc def\n1 2", "trr", {kUnchanged, kUnchanged, kUnchanged}, {kEof, 1, 2, 0, 0, false}, nullptr},
    {"quoted text with a doubled mark left open to the end of the file", "1 'it''s, 1\n2\n", "rtr", {"1", kUnchanged, kUnchanged}, {kEof, 1, 2, 1, 0, false}, nullptr},
    {"empty quoted text", "'' 1", "tr", {"        ", "1"}, {kFilled, 1, 1, 2, 0, false}, nullptr},
    {"repeated text", "2*xy 3", "ttr", {"xy      ", "xy      ", "3"}, {kFilled, 1, 1, 3, 0, false}, nullptr},
    {"a star inside text is no repeat", "a*b 3", "tr", {"a*b     ", "3"}, {kFilled, 1, 1, 2, 0, false}, nullptr},
    {"zero before a star in text is text", "0*b 3", "tr", {"0*b     ", "3"}, {kFilled, 1, 1, 2, 0, false}, nullptr},
    {"label, integer and reals", "JAN-85 12 0.5 6.0E-01", "tirr", {"JAN-85  ", "12", "0.5", "0.6"}, {kFilled, 1, 1, 4, 0, false}, nullptr},
    {"integers with signs and 32-bit limits", "42 -7 +3 2147483647 -2147483648", "iiiii", {"42", "-7", "3", "2147483647", "-2147483648"}, {kFilled, 1, 1, 5, 0, false}, nullptr},
    {"end of file before the last item", "1 2\n\n", "rrr", {"1", "2", kUnchanged}, {kEof, 1, 2, 2, 0, false}, nullptr},
    {"empty file", "", "rr", {kUnchanged, kUnchanged}, {kEof, 0, 0, 0, 0, false}, nullptr},
    {"only blank records", "\n  \n\t\n", "r", {kUnchanged}, {kEof, 0, 3, 0, 0, false}, nullptr},
    {"carriage return before line feed", "1\r\n2\r\n3\r\nnext\r\n", "rrr", {"1", "2", "3"}, {kFilled, 1, 3, 3, 0, false}, "next"},
    {"last line without line feed", "1 2\n3", "rrr", {"1", "2", "3"}, {kFilled, 1, 2, 3, 0, false}, nullptr},
    {"underflow gives the rounded tiny value", "1e-400 -1e-400 4.9e-324 2.5e-324", "rrrr", {"0", "-0.0", "4.9406564584124654e-324", "4.9406564584124654e-324"}, {kFilled, 1, 1, 4, 0, false}, nullptr},
    {"zero with a huge exponent", "0e999999 0.000e-99999999999", "rr", {"0", "0"}, {kFilled, 1, 1, 2, 0, false}, nullptr},
    {"long mantissa rounds correctly", "0.1000000000000000055511151231257827 9007199254740993 1.7976931348623157e308", "rrr", {"0.1", "9007199254740992", "1.7976931348623157e308"}, {kFilled, 1, 1, 3, 0, false}, nullptr},
    {"null then slash", ",/\n9", "rrr", {kUnchanged, kUnchanged, kUnchanged}, {kSlash, 1, 1, 1, 1, false}, "9"},
};
// clang-format on

TEST(ListRead, FollowsTheFreeFormatRules) {
  for (const ListCase& c : kListCases) {
    SCOPED_TRACE(c.rule);
    RecordReader reader = RecordReader::from_text(c.text, "list.dat");
    TestList list(c.kinds);
    const ListReadInfo info = read_list(reader, list.items());
    ASSERT_EQ(c.expected.size(), c.kinds.size());
    for (std::size_t i = 0; i < c.kinds.size(); ++i) EXPECT_TRUE(list.holds(i, c.expected[i]));
    EXPECT_EQ(info, c.info);
    const std::optional<std::string_view> next = reader.next_record();
    if (c.next_record == nullptr) {
      EXPECT_FALSE(next.has_value()) << "next record: " << *next;
    } else {
      ASSERT_TRUE(next.has_value());
      EXPECT_EQ(*next, c.next_record);
    }
  }
}

// The reals-only read follows the same rules wherever a list of reals can meet them.
TEST(ListRead, RealsOnlyReadAgreesWithTheGeneralRead) {
  for (const ListCase& c : kListCases) {
    if (c.kinds.find_first_not_of('r') != std::string::npos) continue;
    SCOPED_TRACE(c.rule);
    RecordReader general_reader = RecordReader::from_text(c.text, "list.dat");
    RecordReader reals_reader = RecordReader::from_text(c.text, "list.dat");
    TestList list(c.kinds);
    std::vector<double> reals(c.kinds.size(), kUnsetReal);
    const ListReadInfo general = read_list(general_reader, list.items());
    const ListReadInfo only_reals = read_reals(reals_reader, reals);
    for (std::size_t i = 0; i < reals.size(); ++i) {
      EXPECT_TRUE(list.holds(i, c.expected[i]));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(reals[i]),
                std::bit_cast<std::uint64_t>(std::strtod(
                    c.expected[i] == kUnchanged ? "-99" : c.expected[i].c_str(), nullptr)))
          << "item " << i;
    }
    EXPECT_EQ(only_reals, general);
    EXPECT_EQ(reals_reader.line_number(), general_reader.line_number());
  }
}

struct BadValueCase {
  std::string text;
  std::string kinds;
  std::string report;
  std::string token;
};

TEST(ListRead, RejectsWhatIsNoNumberOfItsType) {
  // clang-format off
  const std::vector<BadValueCase> cases = {
      {"abc", "r", "bad.dat:1: cannot read 'abc' as a real number", "abc"},
      {"nan", "r", "bad.dat:1: cannot read 'nan' as a real number", "nan"},
      {"inf", "r", "bad.dat:1: cannot read 'inf' as a real number", "inf"},
      {"-Infinity", "r", "bad.dat:1: cannot read '-Infinity' as a real number", "-Infinity"},
      {"1.5e", "r", "bad.dat:1: cannot read '1.5e' as a real number", "1.5e"},
      {"1.5e+", "r", "bad.dat:1: cannot read '1.5e+' as a real number", "1.5e+"},
      {"1.2.3", "r", "bad.dat:1: cannot read '1.2.3' as a real number", "1.2.3"},
      {"0x10", "r", "bad.dat:1: cannot read '0x10' as a real number", "0x10"},
      {"1.0+5", "r", "bad.dat:1: cannot read '1.0+5' as a real number", "1.0+5"},
      {"1e5.0", "r", "bad.dat:1: cannot read '1e5.0' as a real number", "1e5.0"},
      {"--1", "r", "bad.dat:1: cannot read '--1' as a real number", "--1"},
      {"+", "r", "bad.dat:1: cannot read '+' as a real number", "+"},
      {".", "r", "bad.dat:1: cannot read '.' as a real number", "."},
      {"e5", "r", "bad.dat:1: cannot read 'e5' as a real number", "e5"},
      {"1.5abc,2", "rr", "bad.dat:1: cannot read '1.5abc' as a real number", "1.5abc"},
      {"'1.5'", "r", "bad.dat:1: cannot read ''1.5'' as a real number", "'1.5'"},
      {"1e999", "r", "bad.dat:1: cannot read '1e999' as a real number", "1e999"},
      {"-1.8e308", "r", "bad.dat:1: cannot read '-1.8e308' as a real number", "-1.8e308"},
      {"1 2\n\n 3 x 5", "rrrr", "bad.dat:3: cannot read 'x' as a real number", "x"},
      {"0*5", "r", "bad.dat:1: cannot read '0*5' as a real number", "0*5"},
      {"3*abc", "rr", "bad.dat:1: cannot read 'abc' as a real number", "abc"},
      {"1.0", "i", "bad.dat:1: cannot read '1.0' as an integer", "1.0"},
      {"1e3", "i", "bad.dat:1: cannot read '1e3' as an integer", "1e3"},
      {"2147483648", "i", "bad.dat:1: cannot read '2147483648' as an integer", "2147483648"},
      {"-2147483649", "i", "bad.dat:1: cannot read '-2147483649' as an integer", "-2147483649"},
      {"99999999999999999999", "i", "bad.dat:1: cannot read '99999999999999999999' as an integer", "99999999999999999999"},
      {"-", "i", "bad.dat:1: cannot read '-' as an integer", "-"},
      {"LABEL x 1", "tir", "bad.dat:1: cannot read 'x' as an integer", "x"},
      {"'AB'C", "t", "bad.dat:1: cannot read ''AB'C' as a text item", "'AB'C"},
      {"\"x y\"tail 1 2", "trr", "bad.dat:1: cannot read '\"x y\"tail' as a text item", "\"x y\"tail"},
      {"'SR'S A LABEL, X' 12", "tir", "bad.dat:1: cannot read ''SR'S' as a text item", "'SR'S"},
      {"'a'''b", "t", "bad.dat:1: cannot read ''a'''b' as a text item", "'a'''b"},
      {"1\n''''x", "it", "bad.dat:2: cannot read '''''x' as a text item", "''''x"},
      {"2*'a'b", "tt", "bad.dat:1: cannot read ''a'b' as a text item", "'a'b"},
      {"'ab 1 2\n'cd' 3 4", "tir", "bad.dat:2: cannot read ''cd'' as a text item", "'cd'"},
      {"'a\nb\nc'd 3", "ti", "bad.dat:3: cannot read 'c'd' as a text item", "c'd"},
      {"2*'a\nb' 3", "tir", "bad.dat:2: cannot read 'b'' as an integer", "b'"},
  };
  // clang-format on
  for (const BadValueCase& c : cases) {
    SCOPED_TRACE(c.text);
    RecordReader reader = RecordReader::from_text(c.text, "bad.dat");
    TestList list(c.kinds);
    try {
      read_list(reader, list.items());
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), c.report);
      EXPECT_EQ(e.offending_text(), c.token);
      EXPECT_EQ(e.file(), "bad.dat");
    }
    if (c.kinds.find_first_not_of('r') == std::string::npos) {
      RecordReader reals_reader = RecordReader::from_text(c.text, "bad.dat");
      std::vector<double> reals(c.kinds.size());
      try {
        read_reals(reals_reader, reals);
        ADD_FAILURE() << "no error from read_reals";
      } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()), c.report);
      }
    }
  }
}

// Whatever a record holds, a report shows only the start of the token: a token of
// millions of characters as a real, an integer and a text item that text follows.
TEST(ListRead, ReportsOfHugeTokensStayShort) {
  const std::string huge(std::size_t{1} << 22, '9');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"r", huge + "x"}, {"i", huge}, {"t", "'" + huge + "'x"}};
  for (const auto& [kinds, record] : cases) {
    RecordReader reader = RecordReader::from_text("1\n" + record, "huge.dat");
    TestList list("i" + kinds);
    try {
      read_list(reader, list.items());
      ADD_FAILURE() << "no error for " << kinds;
    } catch (const FileError& e) {
      const std::string what = e.what();
      EXPECT_LT(what.size(), 150u) << what;
      EXPECT_EQ(
          what.rfind("huge.dat:2: cannot read '" + record.substr(0, kShownTextLength) +
                         "...' (a token of " + std::to_string(record.size()) + " characters) as ",
                     0),
          0u)
          << what;
      EXPECT_EQ(e.offending_text(), record.substr(0, kShownTextLength) + "...");
    }
  }
}

TEST(ListRead, EndOfFileReportNamesTheRecordThatWasWanted) {
  RecordReader reader = RecordReader::from_text("2012 100.5\n2013\n", "times.dat");
  double year = 0.0;
  double day = 0.0;
  const ListItem pair[] = {ListItem::real(year), ListItem::real(day)};
  EXPECT_EQ(read_list_or_throw(reader, pair, "a time pair").end, ListEnd::kFilled);
  try {
    read_list_or_throw(reader, pair, "a time pair");
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "times.dat:3: unexpected end of file while reading a time pair");
    EXPECT_EQ(e.line(), 3);
  }
  EXPECT_EQ(year, 2013.0);  // assigned before the end was met
  EXPECT_EQ(day, 100.5);
}

// A random number in the free format: optional sign, up to `max_digits` digits before and
// after an optional point, often leading or trailing zeros, and an optional exponent of any
// letter. Short numbers take the exact fast path, long ones the library.
std::string random_real_token(std::mt19937_64& rng, std::uint64_t max_digits) {
  auto pick = [&](std::uint64_t n) { return rng() % n; };
  std::string token;
  const char* const signs[] = {"", "", "-", "+"};
  token += signs[pick(4)];
  auto digits = [&](std::size_t count) {
    const bool zeros = pick(4) == 0;
    for (std::size_t k = 0; k < count; ++k) {
      token += static_cast<char>('0' + (zeros && pick(3) != 0 ? 0 : pick(10)));
    }
  };
  const std::size_t int_digits = pick(3) == 0 ? 0 : pick(max_digits + 1);
  digits(int_digits);
  if (int_digits == 0 || pick(3) != 0) {
    token += '.';
    digits(int_digits == 0 ? 1 + pick(max_digits) : pick(max_digits + 1));
  }
  if (pick(2) == 0) {
    token += "eEdDqQ"[pick(6)];
    token += signs[pick(4)];
    const int exponent = pick(8) == 0 ? static_cast<int>(pick(700)) : static_cast<int>(pick(31));
    token += std::to_string(exponent);
  }
  return token;
}

// The token as the C library reads it, after the letter and the plus sign that it does
// not know are replaced. strtod rounds correctly and gives zero on underflow, infinity on
// overflow.
std::optional<double> library_value(std::string token) {
  if (!token.empty() && token[0] == '+') token.erase(0, 1);
  for (char& c : token) {
    if (c == 'd' || c == 'D' || c == 'q' || c == 'Q') c = 'e';
  }
  const double value = std::strtod(token.c_str(), nullptr);
  if (std::isinf(value)) return std::nullopt;
  double by_from_chars = 0.0;
  const auto result = std::from_chars(token.data(), token.data() + token.size(), by_from_chars);
  if (result.ec == std::errc()) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(by_from_chars), std::bit_cast<std::uint64_t>(value))
        << token;
  }
  return value;
}

TEST(ListRead, RealsAreRoundedCorrectly) {
  std::mt19937_64 rng(97);
  std::string text;
  std::vector<std::string> tokens;
  for (int i = 0; i < 400000; ++i) tokens.push_back(random_real_token(rng, i % 2 ? 8 : 22));
  // Exact integers around 2^53 and exact powers around 10^22 at the edge of the exact path.
  for (const char* t :
       {"9007199254740992", "9007199254740993", "9007199254740991e22", "9007199254740993e-22",
        "1e22", "1e23", "1e-22", "1e-23", "4.9406564584124654e-324", "2.4703282292062327e-324",
        "2.4703282292062328e-324", "2.2250738585072011e-308", "1.7976931348623157e308",
        "1.7976931348623158e308", "1.7976931348623159e308", "0.1e-999999999999"}) {
    tokens.emplace_back(t);
  }
  for (const std::string& token : tokens) {
    const std::optional<double> want = library_value(token);
    const std::optional<double> got = real_from_token(token);
    ASSERT_EQ(got.has_value(), want.has_value()) << token;
    if (want) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(*want))
          << token << ": got " << *got << ", want " << *want;
    }
  }
  // And through the list read, many values to a record.
  std::vector<std::string> valid;
  for (const std::string& token : tokens) {
    if (library_value(token)) valid.push_back(token);
  }
  for (std::size_t i = 0; i < valid.size(); ++i) text += valid[i] + (i % 7 == 6 ? "\n" : " ");
  RecordReader reader = RecordReader::from_text(text, "many.dat");
  std::vector<double> values(valid.size());
  ASSERT_EQ(read_reals(reader, values).end, ListEnd::kFilled);
  for (std::size_t i = 0; i < valid.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>(values[i]),
              std::bit_cast<std::uint64_t>(*library_value(valid[i])))
        << valid[i];
  }
}

TEST(ListRead, SingleTokens) {
  EXPECT_EQ(real_from_token("1.0025E2"), 100.25);
  EXPECT_EQ(real_from_token("-2.5d-1"), -0.25);
  EXPECT_FALSE(real_from_token("1.0 "));
  EXPECT_FALSE(real_from_token(""));
  EXPECT_FALSE(real_from_token("3*1.0"));
  EXPECT_EQ(integer_from_token("+12"), 12);
  EXPECT_EQ(integer_from_token("-2147483648"), -2147483648LL);
  EXPECT_FALSE(integer_from_token("2147483648"));
  EXPECT_FALSE(integer_from_token("12 "));
  EXPECT_FALSE(integer_from_token(""));
}

// Records of plain numbers (the common case, which the reals-only read takes in one pass)
// mixed with every kind of irregularity, read in sequence by the reals-only read and the
// general read: the same values to the bit, the same account of the read, the same record
// next and the same error reports, whether a record is plain, turns irregular after some
// numbers, or is irregular from the start.
TEST(ListRead, PlainRecordsAndTheirIrregularNeighboursReadAlike) {
  std::mt19937_64 rng(2718);
  auto pick = [&](std::uint64_t n) { return rng() % n; };
  const char* const irregular[] = {",",
                                   " , ",
                                   ",,",
                                   "/",
                                   "2*",
                                   "3*1.5",
                                   "1.5e3",
                                   "1.5D-2",
                                   "abc",
                                   "1.5x",
                                   ".",
                                   "-",
                                   "+.5",
                                   "5.",
                                   "'q'",
                                   "\r",
                                   "12345678901234567890",
                                   "9007199254740993",
                                   "0.1234567890123456789012",
                                   "-0.0",
                                   "+0",
                                   "00000000000000000001.5"};
  auto plain = [&] {
    std::string token = pick(5) == 0 ? (pick(2) ? "-" : "+") : "";
    token += std::to_string(pick(3) == 0 ? pick(100000) : 1990 + pick(40));
    if (pick(4) != 0) {
      token += '.';
      for (std::uint64_t d = pick(9); d > 0; --d) token += static_cast<char>('0' + pick(10));
    }
    return token;
  };
  auto blanks = [&](bool at_least_one) {
    std::string gap(at_least_one ? 1 + pick(3) : pick(3), ' ');
    if (pick(4) == 0) gap[0] = '\t';
    return gap;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int line = 0, lines = 1 + static_cast<int>(pick(6)); line < lines; ++line) {
      text += blanks(false);
      for (int t = 0, tokens = static_cast<int>(pick(5)); t < tokens; ++t) {
        text += pick(8) == 0 ? irregular[pick(std::size(irregular))] : plain();
        text += t + 1 < tokens ? blanks(true) : blanks(false);
      }
      text += pick(3) == 0 ? "\r\n" : "\n";
    }
    if (pick(2) == 0) text.pop_back();  // a last line without its line feed
    SCOPED_TRACE(text);
    const std::string kinds(1 + pick(3), 'r');
    RecordReader general_reader = RecordReader::from_text(text, "times.dat");
    RecordReader reals_reader = RecordReader::from_text(text, "times.dat");
    for (int read = 0; read < 8; ++read) {
      TestList list(kinds);
      std::vector<double> reals(kinds.size(), kUnsetReal);
      std::string general_error, reals_error;
      ListReadInfo general, only_reals;
      try {
        general = read_list(general_reader, list.items());
      } catch (const FileError& e) {
        general_error = e.what();
      }
      try {
        only_reals = read_reals(reals_reader, reals);
      } catch (const FileError& e) {
        reals_error = e.what();
      }
      ASSERT_EQ(reals_error, general_error);
      for (std::size_t i = 0; i < reals.size(); ++i) {
        char want[40];
        std::snprintf(want, sizeof want, "%.17g", reals[i]);
        ASSERT_TRUE(list.holds(i, want));  // bit for bit, signed zeros included
      }
      if (!general_error.empty()) break;
      ASSERT_EQ(only_reals, general);
      ASSERT_EQ(reals_reader.line_number(), general_reader.line_number());
      if (general.end == ListEnd::kEndOfFile) break;
    }
  }
}

// Whatever the bytes, a read either fills, stops or raises FileError, and it never moves
// backwards in the file nor reports more items than it has.
TEST(ListRead, ArbitraryTextEndsInAResultOrAFileError) {
  std::mt19937_64 rng(5);
  const std::string alphabet = " \t,/*'\"0123456789.eEdDqQ+-xn\r\n\n";
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 40, ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    RecordReader reader = RecordReader::from_text(text, "noise.dat");
    const std::string kinds = round % 2 ? "rrr" : "tirr";
    long line = 0;
    for (int read = 0; read < 4; ++read) {
      TestList list(kinds);
      try {
        const ListReadInfo info = read_list(reader, list.items());
        EXPECT_LE(info.items_reached, kinds.size()) << text;
        EXPECT_LE(info.null_values, info.items_reached) << text;
        EXPECT_GE(reader.line_number(), line) << text;
        if (info.first_line != 0) {
          EXPECT_LE(info.first_line, info.last_line) << text;
        }
        if (info.end == ListEnd::kEndOfFile) break;
      } catch (const FileError& e) {
        EXPECT_EQ(e.file(), "noise.dat");
        EXPECT_GT(e.line(), line) << text;
        break;
      }
      line = reader.line_number();
    }
  }
}

}  // namespace
}  // namespace no2avk::io
