/*
 * Tests how a run's control file is read and how its wavelength and site are checked. The layout
 * and fault tables each put a text into a fresh directory and pass it to READ_CONTROL_FILE,
 * expecting either exact values or an io::FileError with file and line. The range tests fill
 * RUN_PARAMS directly, without a file: CHECK_RUN_PARAMS returns the first failure in the order
 * wavelength, latitude, longitude, or sets the working site, clamped near the poles and the date
 * line. The last test pins the message bytes.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "io/error.hpp"
#include "run/run_params.hpp"
#include "run/run_test_support.hpp"

namespace no2avk::run {
namespace {

using testing::ControlValues;
using testing::TempDir;

std::string padded_name(std::string name) {
  // Pads a short name with blanks and would cut a longer one, so the result has the field's width
  // either way.
  name.resize(TIME_FILE_WIDTH, ' ');
  return name;
}

// One control file and what reading it must give. The label becomes part of the test's name, so it
// must be unique and hold just letters, digits and underscores.
struct ControlCase {
  const char* label;
  double wavelength;
  double latitude;
  double longitude;
  std::int32_t albedo_switch;
  double albedo;
  std::string time_file;  // the 30-character field without its trailing blanks
  std::string text;       // the control file
};

class ControlLayout : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlLayout, ReadsTheFiveValuesAndTheNameField) {
  const ControlCase& c = GetParam();
  const TempDir dir;
  dir.write(CONTROL_FILE, c.text);

  const RUN_PARAMS params = READ_CONTROL_FILE(dir.path());

  // The values are compared without tolerance: a number in the file must become the same double as
  // the literal in the table, so "4.5E1" has to give exactly 45.0.
  EXPECT_EQ(params.WAVELENGTH, c.wavelength);
  EXPECT_EQ(params.LATITUDE_IN, c.latitude);
  EXPECT_EQ(params.LONGITUDE_IN, c.longitude);
  EXPECT_EQ(params.ALBEDO_SWITCH, c.albedo_switch);
  EXPECT_EQ(params.ALBEDO, c.albedo);
  EXPECT_EQ(params.TIME_FILE, padded_name(c.time_file));
  // The literal 30 pins the width itself; padded_name uses TIME_FILE_WIDTH and would follow a
  // change of that constant unnoticed.
  EXPECT_EQ(params.TIME_FILE.size(), 30u);
}

// A control file in the usual layout.
std::string control(const ControlValues& values = {}) {
  // With no arguments the file holds 430, 45, 0, switch 1, albedo 0.05 and times.dat. The fields
  // are text, so a case can also write a malformed value such as "1.0" for the switch.
  return testing::control_text(values);
}

const std::string kShiftedByBlankLine4 =
    "h1\nh2\nh3\n"
    "\n"              // line 4 blank: the wavelength read goes on to line 5
    "430\n"           // 5
    "label\n"         // 6, skipped by the step meant for line 5
    "45\n"            // 7 latitude
    "label\n"         // 8
    "-117.68\n"       // 9
    "label\n"         // 10
    "0\n"             // 11
    "label\n"         // 12
    "0.3\n"           // 13
    "label\n"         // 14
    "shifted.dat\n";  // 15

// Text after a number is ignored, with or without a comma, and an exponent may be written with E
// or d: "-1.1768d2 east" gives -117.68.
const std::string kLabelsCommasAndExponents =
    "h\nh\nh\n430.0      wavelength in nm\nlabel\n4.5E1, north\nlabel\n-1.1768d2 east\nlabel\n"
    "2 switch\nlabel\n.5\nlabel\ntimes.dat\n";
const std::string kTwoValuesOnLine4 =
    "h\nh\nh\n430,45\nlabel\n12\nlabel\n7\nlabel\n1\nlabel\n0.1\nlabel\nt\n";
// The carriage return must not become part of the name field. The case also shows that reading
// checks no ranges: switch -1 and albedo 1.5 are taken as they stand.
const std::string kCrLf =
    "h\r\nh\r\nh\r\n350\r\nl\r\n-90\r\nl\r\n180\r\nl\r\n-1\r\nl\r\n1.5\r\nl\r\ntimes.dat\r\n";
const std::string kNoLineFeedAtTheEnd = "h\nh\nh\n430\nl\n45\nl\n0\nl\n1\nl\n0.05\nl\ntimes.dat";

// clang-format off
const ControlCase kControlCases[] = {
    {"usual",                                           430.0, 45.0,  -117.68, 1,  0.05, "times.dat",                      control({.longitude = "-117.68"})},
    {"trailing_labels_commas_and_exponents",            430.0, 45.0,  -117.68, 2,  0.5,  "times.dat",                      kLabelsCommasAndExponents},
    {"second_value_on_a_line_is_discarded",             430.0, 12.0,  7.0,     1,  0.1,  "t",                              kTwoValuesOnLine4},
    {"blank_line_4_shifts_every_later_step",            430.0, 45.0,  -117.68, 0,  0.3,  "shifted.dat",                    kShiftedByBlankLine4},
    {"crlf_line_ends",                                  350.0, -90.0, 180.0,   -1, 1.5,  "times.dat",                      kCrLf},
    {"name_of_35_characters_keeps_30",                  430.0, 45.0,  0.0,     1,  0.05, "abcdefghijklmnopqrstuvwxyz0123", control({.time_file = "abcdefghijklmnopqrstuvwxyz0123456789"})},
    {"name_with_blanks_around_it_is_kept_as_it_stands", 430.0, 45.0,  0.0,     1,  0.05, "   times.dat",                   control({.time_file = "   times.dat   "})},
    {"lines_after_the_name_are_never_read",             430.0, 45.0,  0.0,     1,  0.05, "times.dat",                      control() + "abc not a number\n1.0\n"},
    {"last_line_without_line_feed",                     430.0, 45.0,  0.0,     1,  0.05, "times.dat",                      kNoLineFeedAtTheEnd},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Layouts, ControlLayout, ::testing::ValuesIn(kControlCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Blanks around the name are dropped and blanks inside it are kept. The second name fills all 30
// characters, so there is no trailing blank to mark its end.
TEST(ControlFile, NameWithLeadingBlanksNamesTheSameFile) {
  RUN_PARAMS params;
  params.TIME_FILE = padded_name("   times.dat");
  EXPECT_EQ(time_file_name(params), "times.dat");
  params.TIME_FILE = "abcdefghijklmnopqrstuvwxyz0123";
  EXPECT_EQ(time_file_name(params), "abcdefghijklmnopqrstuvwxyz0123");
  params.TIME_FILE = padded_name("my times.dat");
  EXPECT_EQ(time_file_name(params), "my times.dat");
}

struct ControlFault {
  const char* label;
  long line;
  const char* condition_part;  // must appear in the condition
  std::string text;            // the control file
};

class ControlFaults : public ::testing::TestWithParam<ControlFault> {};

TEST_P(ControlFaults, EndTheRunWithAReportNamingFileAndLine) {
  const ControlFault& c = GetParam();
  const TempDir dir;
  dir.write(CONTROL_FILE, c.text);
  try {
    READ_CONTROL_FILE(dir.path());
    FAIL() << "no error for " << c.label;
  } catch (const io::FileError& error) {
    // The report carries the path including the directory, not the bare file name.
    EXPECT_EQ(error.file(), (dir / CONTROL_FILE).string());
    EXPECT_EQ(error.line(), c.line);
    EXPECT_NE(error.condition().find(c.condition_part), std::string::npos) << error.what();
  }
}

// clang-format off
const ControlFault kControlFaults[] = {
    {"empty_file",                     1,  "end of file",        ""},
    {"only_the_header",                4,  "the wavelength",     "h\nh\nh\n"},
    {"ends_before_the_name",           14, "the time-file name", "h\nh\nh\n430\nl\n45\nl\n0\nl\n1\nl\n0.05\nl\n"},
    {"values_spread_over_extra_lines", 16, "end of file",        "h\nh\nh\n\n430\nl\n\n45\nl\n0\nl\n1\nl\n0.05\nl\n"},
    {"switch_written_as_real",         10, "1.0",                control({.albedo_switch = "1.0"})},
    {"text_before_the_value",          4,  "wl=",                "h\nh\nh\nwl= 430\nl\n45\n"},
    {"blank_name",                     14, "blank",              control({.time_file = "     "})},
    {"empty_name_line",                14, "blank",              control({.time_file = ""})},
    {"name_beyond_column_30",          14, "blank",              control({.time_file = std::string(30, ' ') + "times.dat"})},
    {"name_with_a_nul_byte",           14, "NUL byte",           control({.time_file = std::string("meas\0times.dat", 14)})},
    {"blank_name_on_a_shifted_line",   15, "blank",              "h\nh\nh\n\n430\nl\n45\nl\n0\nl\n1\nl\n0.05\nl\n\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Faults, ControlFaults, ::testing::ValuesIn(kControlFaults),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ControlFile, MissingFileIsAnErrorAndIsNotCreated) {
  const TempDir dir;
  EXPECT_THROW(READ_CONTROL_FILE(dir.path()), io::FileError);
  // Opening the file for reading must not leave an empty one behind.
  EXPECT_TRUE(dir.entries().empty());
}

// The working values count just for rows without a message; the other rows hold 0 there as filler.
struct CheckCase {
  double wavelength;
  double latitude;
  double longitude;
  RangeMessage message;
  double working_latitude;   // when no message
  double working_longitude;  // when no message
};

class RangeChecks : public ::testing::TestWithParam<CheckCase> {};

// The limits themselves pass: 350 and 550, latitude 90, longitude 180. A latitude beyond 85 either
// way then becomes 84.99 with its sign, while 85.0 itself stays, so 85.5 ends up below 85.0.
// Longitudes beyond 179.5 become 179.5 with their sign.
TEST_P(RangeChecks, FirstFailingTestDecidesOtherwiseClamps) {
  const CheckCase& c = GetParam();
  RUN_PARAMS params;
  params.WAVELENGTH = c.wavelength;
  params.LATITUDE_IN = c.latitude;
  params.LONGITUDE_IN = c.longitude;

  EXPECT_EQ(CHECK_RUN_PARAMS(params), c.message);
  if (c.message == RangeMessage::kNone) {
    EXPECT_EQ(params.LATITUDE, c.working_latitude);
    EXPECT_EQ(params.LONGITUDE, c.working_longitude);
  }
  // The values as read must survive the check, since the clamped ones go to LATITUDE and
  // LONGITUDE.
  EXPECT_EQ(params.LATITUDE_IN, c.latitude);
  EXPECT_EQ(params.LONGITUDE_IN, c.longitude);
}

constexpr RangeMessage kOk = RangeMessage::kNone;
constexpr RangeMessage kW = RangeMessage::kWavelength;
constexpr RangeMessage kA = RangeMessage::kLatitude;
constexpr RangeMessage kO = RangeMessage::kLongitude;

// clang-format off
const CheckCase kCheckCases[] = {
    {350.0,  45.0,       0.0,     kOk, 45.0,   0.0},
    {550.0,  45.0,       0.0,     kOk, 45.0,   0.0},
    {349.99, 45.0,       0.0,     kW,  0,      0},
    {550.01, 45.0,       0.0,     kW,  0,      0},
    {430.0,  90.0,       0.0,     kOk, 84.99,  0.0},
    {430.0,  -90.0,      0.0,     kOk, -84.99, 0.0},
    {430.0,  85.0,       0.0,     kOk, 85.0,   0.0},
    {430.0,  -85.0,      0.0,     kOk, -85.0,  0.0},
    {430.0,  85.5,       0.0,     kOk, 84.99,  0.0},
    {430.0,  -85.000001, 0.0,     kOk, -84.99, 0.0},
    {430.0,  -90.5,      0.0,     kA,  0,      0},
    {430.0,  90.01,      0.0,     kA,  0,      0},
    {430.0,  45.0,       -180.0,  kOk, 45.0,   -179.5},
    {430.0,  45.0,       180.0,   kOk, 45.0,   179.5},
    {430.0,  45.0,       179.6,   kOk, 45.0,   179.5},
    {430.0,  45.0,       -179.5,  kOk, 45.0,   -179.5},
    {430.0,  45.0,       -117.68, kOk, 45.0,   -117.68},
    {430.0,  45.0,       180.5,   kO,  0,      0},
    {430.0,  45.0,       -180.01, kO,  0,      0},
    // The first failing test decides.
    {600.0,  95.0,       0.0,     kW,  0,      0},
    {100.0,  45.0,       200.0,   kW,  0,      0},
    {430.0,  -95.0,      200.0,   kA,  0,      0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Bounds, RangeChecks, ::testing::ValuesIn(kCheckCases));

TEST(RangeChecks, ClampValueIsTheDoubleNearest8499) {
  RUN_PARAMS params;
  params.WAVELENGTH = 430.0;
  params.LATITUDE_IN = 89.0;
  ASSERT_EQ(CHECK_RUN_PARAMS(params), RangeMessage::kNone);
  EXPECT_EQ(params.LATITUDE, 84.99);
  // A single-precision 84.99f is about 0.000002 off the double, so a clamp written with it would
  // fail here.
  EXPECT_NE(params.LATITUDE, static_cast<double>(84.99f));
}

// Each range test on its own: all three may fail at once, which is what a check of the
// control file reports; the run stops at the first.
TEST(RangeChecks, EachFailureIsKnownOnItsOwn) {
  struct Case {
    double wavelength, latitude, longitude;
    bool wavelength_fails, latitude_fails, longitude_fails;
    RangeMessage first;
  };
  // clang-format off
  const Case cases[] = {
      {430.0,   45.0,    0.0, false, false, false, RangeMessage::kNone},
      {600.0,   95.0, -200.0, true,  true,  true,  RangeMessage::kWavelength},
      {430.0,   95.0, -200.0, false, true,  true,  RangeMessage::kLatitude},
      {349.99,  45.0,  180.5, true,  false, true,  RangeMessage::kWavelength},
      {550.0,  -90.0,  180.5, false, false, true,  RangeMessage::kLongitude},
  };
  // clang-format on
  for (const Case& c : cases) {
    RUN_PARAMS params;
    params.WAVELENGTH = c.wavelength;
    params.LATITUDE_IN = c.latitude;
    params.LONGITUDE_IN = c.longitude;
    // Three separate flags are reduced by first() to one message, which must agree with
    // CHECK_RUN_PARAMS. With 550, -90 and 180.5 just the longitude flag is set, as the other two
    // lie on their limits.
    const RangeFailures failures = range_failures(params);
    EXPECT_EQ(failures.wavelength, c.wavelength_fails) << c.wavelength;
    EXPECT_EQ(failures.latitude, c.latitude_fails) << c.latitude;
    EXPECT_EQ(failures.longitude, c.longitude_fails) << c.longitude;
    EXPECT_EQ(failures.first(), c.first);
    EXPECT_EQ(CHECK_RUN_PARAMS(params), c.first);
  }
  // The clamp can also be had without the checks: -89 becomes -84.99 and -180 becomes -179.5.
  const WorkingSite site = working_site(-89.0, -180.0);
  EXPECT_EQ(site.LATITUDE, -84.99);
  EXPECT_EQ(site.LONGITUDE, -179.5);
}

TEST(RangeMessages, AreOneRecordOfABlankTheTextAndCrLf) {
  EXPECT_EQ(range_message_record(RangeMessage::kWavelength),
            "  !! PLEASE CHOOSE WAVELENGTH IN THE 350-550 NM RANGE !!\r\n");
  EXPECT_EQ(range_message_record(RangeMessage::kLatitude),
            "  !! PLEASE CHOOSE LATITUDE IN THE -90deg - +90deg RANGE !!\r\n");
  EXPECT_EQ(range_message_record(RangeMessage::kLongitude),
            "  !! PLEASE CHOOSE LONGITUDE IN THE -180deg - +180deg RANGE !!\r\n");
  // Without a failure the record is empty, with no line end either.
  EXPECT_EQ(range_message_record(RangeMessage::kNone), "");
}

}  // namespace
}  // namespace no2avk::run
