/*
 * Checks the text form of the result at three depths: the header and row formatters on their own,
 * the file that gathers them, and the sink that turns measurement records into rows. Expected
 * texts are built from hand-written constants, first matched against the formatters' output; the
 * file and sink tests then partly use the formatters themselves as reference. A file is opened in
 * a temporary directory, receives its rows and replaces the result only on closing, so the tests
 * read the new content after the close.
 */
#include "run/result_file.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "io/error.hpp"
#include "run/meas_loop.hpp"
#include "run/run_test_support.hpp"

namespace no2avk::run {
namespace {

using testing::TempDir;

// The header has to take its coordinates from LATITUDE_IN and LONGITUDE_IN. Were it to read
// LATITUDE and LONGITUDE instead, 1.00 and 2.00 would appear in it and the text comparisons would
// fail.
RUN_PARAMS site(double latitude, double longitude, double wavelength) {
  RUN_PARAMS params;
  params.LATITUDE_IN = latitude;
  params.LONGITUDE_IN = longitude;
  params.WAVELENGTH = wavelength;
  // Working values that differ from the ones written: the header must not show them.
  params.LATITUDE = 1.0;
  params.LONGITUDE = 2.0;
  return params;
}

constexpr const char* kTitleLine = "% NO2 column averaging kernels\r\n";
constexpr const char* kColumnsLine =
    "% Year  Fractional day    NO2 column AVK (altitude range: 0.5-59.5km/step 1km)\r\n";

// The line lengths leave out the line ends: 30 + 3 * 42 + 78 = 234 characters, and five CR LF
// pairs bring the header to 244 bytes.
TEST(ResultHeader, IsFiveLinesOf244BytesWithTheValuesAsWritten) {
  const std::string expected = std::string(kTitleLine) +
                               "% Latitude (\xB0)                    :  45.00\r\n"
                               "% Longitude (\xB0)                   : -99.99\r\n"
                               "% Wavelength (nm)                 : 430.00\r\n" +
                               kColumnsLine;
  const std::string header = result_header(site(45.0, -99.99, 430.0));

  EXPECT_EQ(header, expected);
  EXPECT_EQ(header.size(), 244u);
  const std::vector<std::string> lines = testing::crlf_lines(header);
  ASSERT_EQ(lines.size(), 5u);
  const std::array<std::size_t, 5> lengths{30, 42, 42, 42, 78};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(lines[i].size(), lengths[i]) << "line " << i + 1;
  for (std::size_t i = 1; i <= 3; ++i) {
    // The label with its colon and blank fills indices 0 to 35, so a value starts at index 36; a
    // six-character value then gives the 42 characters checked above.
    EXPECT_EQ(lines[i][34], ':');
    EXPECT_EQ(lines[i][35], ' ');
  }
  // The degree sign is one byte.
  EXPECT_EQ(static_cast<unsigned char>(lines[1][12]), 0xB0);
  EXPECT_EQ(static_cast<unsigned char>(lines[2][13]), 0xB0);
  EXPECT_EQ(lines[4].back(), ')');
}

// Values are rounded to two decimals and right-aligned in six characters. A longer text widens the
// line instead of being cut: -99.996 rounds to -100.00, which takes seven. A negative value that
// rounds to zero keeps its sign, so -0.004 gives -0.00 while 0.004 gives 0.00.
TEST(ResultHeader, ValueFields) {
  struct Case {
    double latitude, longitude, wavelength;
    const char* line2_value;
    const char* line3_value;  // after the 36-character label
    const char* line4_value;
  };
  // clang-format off
  const Case cases[] = {
      {90.0,      180.0,   550.0,  " 90.00", "180.00",  "550.00"},
      {-90.0,     -117.68, 350.0,  "-90.00", "-117.68", "350.00"},
      {0.004,     -180.0,  449.99, "  0.00", "-180.00", "449.99"},
      {-0.004,    -99.996, 430.0,  " -0.00", "-100.00", "430.00"},
      {-0.5,      -100.0,  430.0,  " -0.50", "-100.00", "430.00"},
      {12.345678, 99.999,  430.0,  " 12.35", "100.00",  "430.00"},
      {-0.0,      -0.0,    430.0,  " -0.00", " -0.00",  "430.00"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::vector<std::string> lines =
        testing::crlf_lines(result_header(site(c.latitude, c.longitude, c.wavelength)));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].substr(36), c.line2_value);
    EXPECT_EQ(lines[2].substr(36), c.line3_value);
    EXPECT_EQ(lines[2].size(), 36 + std::string(c.line3_value).size());
    EXPECT_EQ(lines[3].substr(36), c.line4_value);
  }
}

// Kernel values and their exponent(10.4) texts.
struct KernelText {
  // The texts are ten characters wide with a mantissa below one. A minus sign takes the place of
  // the leading zero, also for -0.0, and rounding may carry into the exponent: 0.99996 becomes
  // 0.1000E+01.
  double value;
  const char* text;
};
// clang-format off
constexpr std::array<KernelText, 8> kKernelTexts{{
    {0.12345,    "0.1235E+00"},
    {1.0,        "0.1000E+01"},
    {-0.12345,   "-.1235E+00"},
    {0.0,        "0.0000E+00"},
    {0.000032,   "0.3200E-04"},
    {-0.0123456, "-.1235E-01"},
    {0.99996,    "0.1000E+01"},
    {-0.0,       "-.0000E+00"},
}};
// clang-format on

std::array<double, refdata::N_ALT> example_profile() {
  // The eight sample values repeat over the levels, so signs, zeros and carries turn up at many
  // positions in a row. The last level, index 59, gets sample 59 % 8 = 3, which is 0.0.
  std::array<double, refdata::N_ALT> profile{};
  for (std::size_t k = 0; k < profile.size(); ++k)
    profile[k] = kKernelTexts[k % kKernelTexts.size()].value;
  return profile;
}

// Builds the row without its line end. The year text must already be padded to 6 characters and
// the day text to 12. The eight blanks here and the separator before the first value together form
// the gap of nine.
std::string expected_row(const char* year, const char* day) {
  std::string row = std::string(year) + " " + day + std::string(8, ' ');
  for (std::size_t k = 0; k < refdata::N_ALT; ++k) {
    row += ' ';
    row += kKernelTexts[k % kKernelTexts.size()].text;
  }
  return row;
}

TEST(ResultRow, LayoutOfYearDayAndSixtyKernelValues) {
  const std::array<double, refdata::N_ALT> profile = example_profile();
  std::array<char, RESULT_ROW_LENGTH + 16> buffer{};
  // The filler makes a write past the row visible: the character just after the row must still be
  // '#', which also shows that no terminating zero is added.
  buffer.fill('#');

  char* end = format_result_row(buffer.data(), 2012, 100.5, profile);

  // The length is 6 for the year, 1 blank, 12 for the day, 8 blanks and 60 times 11 for the values
  // with their separators: 27 + 660 = 687.
  ASSERT_EQ(end - buffer.data(), 687);
  EXPECT_EQ(buffer[687], '#');
  const std::string row(buffer.data(), end);
  EXPECT_EQ(row, expected_row("  2012", "   100.50000"));
  // Nine blanks between the day and the first value; the first value in columns 29..38.
  EXPECT_EQ(row.substr(19, 9), std::string(9, ' '));
  EXPECT_EQ(row.substr(28, 10), "0.1235E+00");
  // The last value starts at 28 + 59 * 11 = 677 and ends with the row.
  EXPECT_EQ(row.substr(677, 10), kKernelTexts[59 % kKernelTexts.size()].text);
}

// A number too wide for its field is replaced by asterisks, so the columns after it stay in place.
// The year has six characters: -99999 fits, -100000 does not. The day has twelve with five
// decimals: 999999.99999 just fits, while 1e7 would need fourteen. Year and day overflow
// independently of each other.
TEST(ResultRow, YearAndDayFields) {
  struct Case {
    std::int32_t year;
    double day;
    const char* year_text;
    const char* day_text;
  };
  const std::array<double, refdata::N_ALT> profile = example_profile();
  // clang-format off
  const Case cases[] = {
      {2012,            100.5,         "  2012", "   100.50000"},
      {999999,          5.25,          "999999", "     5.25000"},
      {1000000,         360.75,        "******", "   360.75000"},
      {-99999,          0.5,           "-99999", "     0.50000"},
      {-100000,         -0.25,         "******", "    -0.25000"},
      {0,               1.0025e2,      "     0", "   100.25000"},
      {7,               15.0,          "     7", "    15.00000"},
      {-1,              999999.999994, "    -1", "999999.99999"},
      {2147483647,      1e7,           "******", "************"},
      {-2147483647 - 1, 300000.123456, "******", "300000.12346"},
      {0,               -0.0,          "     0", "    -0.00000"},
      {0,               -1e-300,       "     0", "    -0.00000"},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::array<char, RESULT_ROW_LENGTH + 16> buffer{};
    char* end = format_result_row(buffer.data(), c.year, c.day, profile);
    ASSERT_EQ(end - buffer.data(), 687);
    EXPECT_EQ(std::string(buffer.data(), end), expected_row(c.year_text, c.day_text))
        << c.year << " " << c.day;
  }
}

// result_year_shown says which years the line's year field shows in digits, as the
// formatted field has them.
TEST(ResultRow, YearShownExactlyWhereTheFieldHasDigits) {
  const std::array<double, refdata::N_ALT> profile{};
  // The years lie on both sides of the two limits, -99999 and 999999, with the extremes of the
  // 32-bit type. The lowest is written as a difference because 2147483648 does not fit a 32-bit
  // int before the minus is applied.
  for (const std::int32_t year :
       {-2147483647 - 1, -100000, -99999, -1, 0, 2013, 999999, 1000000, 2147483647}) {
    std::array<char, RESULT_ROW_LENGTH> line{};
    format_result_row(line.data(), year, 100.5, profile);
    const bool asterisks = std::string(line.data(), 6) == "******";
    EXPECT_EQ(result_year_shown(year), !asterisks) << year;
  }
}

TEST(ResultFile, HeaderOnlyFileIs244Bytes) {
  const TempDir dir;
  const RUN_PARAMS params = site(45.0, -99.99, 430.0);
  ResultFile file = OPEN_RESULT_FILE(dir.path(), params);
  CLOSE_RESULT_FILE(file);

  // The directory holds nothing but the result, so no temporary file outlives the close.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{RESULT_FILE});
  EXPECT_EQ(dir.read(RESULT_FILE), result_header(params));
}

TEST(ResultFile, ReplacesALongerOldFileOnlyAtClose) {
  const TempDir dir;
  // The old file is far longer than the 1622 bytes that replace it, so a tail left by overwriting
  // in place would show in the comparison.
  const std::string old_content(100000, 'x');
  dir.write(RESULT_FILE, old_content);
  const RUN_PARAMS params = site(45.0, 10.0, 430.0);
  const std::array<double, refdata::N_ALT> profile = example_profile();

  ResultFile file = OPEN_RESULT_FILE(dir.path(), params);
  WRITE_RESULT_ROW(file, 2012, 100.5, profile);
  WRITE_RESULT_ROW(file, 2013, 5.25, profile);
  // Until the close a reader still sees the complete old result, even with rows already handed
  // over.
  EXPECT_EQ(dir.read(RESULT_FILE), old_content);
  CLOSE_RESULT_FILE(file);

  const std::string expected = result_header(params) + expected_row("  2012", "   100.50000") +
                               "\r\n" + expected_row("  2013", "     5.25000") + "\r\n";
  EXPECT_EQ(dir.read(RESULT_FILE), expected);
  EXPECT_EQ(expected.size(), 244u + 2 * 689u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{RESULT_FILE});
}

TEST(ResultFile, FileAbandonedBeforeCloseLeavesTheOldFileAndNoTemporary) {
  const TempDir dir;
  const std::string old_content = "old result\r\n";
  dir.write(RESULT_FILE, old_content);
  const std::array<double, refdata::N_ALT> profile = example_profile();
  {
    // An error between open and close unwinds through the open file.
    ResultFile file = OPEN_RESULT_FILE(dir.path(), site(45.0, 10.0, 430.0));
    // These rows come to about 2 MB, more than the output buffer holds, so the file is given up
    // after output has already left the buffer. The inner scope ends its lifetime before the
    // directory is examined.
    for (int i = 0; i < 3000; ++i) WRITE_RESULT_ROW(file, 2012, 100.5, profile);
  }
  EXPECT_EQ(dir.read(RESULT_FILE), old_content);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{RESULT_FILE});
}

TEST(ResultFile, ManyRowsPassThroughTheBufferUnchanged) {
  const TempDir dir;
  const RUN_PARAMS params = site(45.0, 10.0, 430.0);
  const std::array<double, refdata::N_ALT> profile = example_profile();
  const int rows = 4000;  // several times the output buffer
  ResultFile file = OPEN_RESULT_FILE(dir.path(), params);
  // A different year in each row makes a lost, repeated or swapped row show up at the buffer's
  // boundaries.
  for (int i = 0; i < rows; ++i) WRITE_RESULT_ROW(file, 1000 + i, 100.5, profile);
  CLOSE_RESULT_FILE(file);

  const std::string content = dir.read(RESULT_FILE);
  ASSERT_EQ(content.size(), 244u + rows * 689u);
  const std::vector<std::string> lines = testing::crlf_lines(content);
  // This must stop the test on failure, since the loop below indexes the lines without a check of
  // its own.
  ASSERT_EQ(lines.size(), 5u + rows);
  for (int i = 0; i < rows; ++i) {
    // Two blanks suffice for the six-character field because the years run from 1000 to 4999.
    const std::string year = "  " + std::to_string(1000 + i);
    ASSERT_EQ(lines[5 + i], expected_row(year.c_str(), "   100.50000")) << "row " << i;
  }
}

// The text result as a sink, fed records of one year and day, and the line each profile
// gives on its own.
class ResultRowsTest : public ::testing::Test {
 protected:
  using Profile = std::array<double, refdata::N_ALT>;

  // Uses the same year and day as take(), so that a row from the sink can differ from this one
  // only in its kernel fields.
  static std::string row(const Profile& profile) {
    std::array<char, RESULT_ROW_LENGTH> line{};
    format_result_row(line.data(), 2013, 100.5, profile);
    return std::string(line.data(), line.size());
  }
  void take(const Profile& profile, std::size_t place, bool fresh) {
    rows_.take(MeasurementRecord{2013, 100.5, 8.0, 0, 0.1, 90.0, profile, place, fresh});
  }
  // The data lines written, once the file is closed.
  std::vector<std::string> data_lines() {
    // The rows reach the result's name only by this close, so call it once, after the last take().
    // The five header lines are then skipped.
    CLOSE_RESULT_FILE(file_);
    const std::vector<std::string> lines = testing::crlf_lines(dir_.read(RESULT_FILE));
    return {lines.begin() + 5, lines.end()};
  }

  // The order of these members matters: the file is opened in the directory and the sink is built
  // on the file, and destruction runs the other way round.
  TempDir dir_;
  ResultFile file_ = OPEN_RESULT_FILE(dir_.path(), site(45.0, 10.0, 430.0));
  ResultRows rows_{file_};
};

// The text result as a sink formats a profile when its record comes fresh and shows those
// fields for every later record of the same place that does not, whatever the values it
// points to then (the loop hands the same values); another place has fields of its own.
TEST_F(ResultRowsTest, FormatsAFreshProfileAndReusesItsFieldsUntilThePlaceIsFreshAgain) {
  Profile first{};
  Profile second{};
  first.fill(0.25);
  second.fill(0.5);
  take(first, 7, true);
  // The record carries 0.5 but is not fresh, so the line must repeat the 0.25 fields stored for
  // place 7.
  take(second, 7, false);
  take(second, 8, true);
  take(first, 8, false);
  // Place 7 is fresh again, so its stored 0.25 fields have to give way to those of 0.5.
  take(second, 7, true);
  // The highest place index there is, to cover the end of the range.
  take(first, record::kProfilePlaces - 1, true);

  const std::vector<std::string> expected{row(first),  row(first),  row(second),
                                          row(second), row(second), row(first)};
  EXPECT_EQ(data_lines(), expected);
}

// Fields formatted ahead serve the fresh record of the same doubles; a fresh record of other
// doubles at that place (here -0.0 where 0.0 was formatted, which prints differently) is
// formatted anew.
TEST_F(ResultRowsTest, FieldsFormattedAheadServeOnlyTheVeryDoubles) {
  Profile ahead{};
  ahead.fill(0.125);
  ahead[3] = 0.0;
  Profile signed_zero = ahead;
  // The two zeros compare equal with ==, so a comparison by value would wrongly reuse the fields
  // made ahead. Level 3 must print -.0000E+00 instead of 0.0000E+00.
  signed_zero[3] = -0.0;
  rows_.take_ahead(3, ahead);
  rows_.take_ahead(4, ahead);
  take(ahead, 3, true);
  take(ahead, 3, false);
  take(signed_zero, 4, true);
  // After the mismatch the place must hold the newly formatted fields, not the ones made ahead.
  take(signed_zero, 4, false);

  const std::vector<std::string> expected{row(ahead), row(ahead), row(signed_zero),
                                          row(signed_zero)};
  EXPECT_EQ(data_lines(), expected);
  // Guards the test itself: if both profiles printed alike, the comparison above could not tell
  // reused fields from new ones.
  EXPECT_NE(row(ahead), row(signed_zero));
}

}  // namespace
}  // namespace no2avk::run
