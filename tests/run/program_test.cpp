/*
 * Runs the no2avk program in temporary directories and checks its exit status, both output streams
 * and the files it leaves. Status 0 means a finished run, 1 a value outside its range, and 2 a
 * wrong command line, faulty input or failed write. A test usually writes a control file and a
 * time file, links the reference data where the run has to get as far as a result, and starts the
 * program there or from elsewhere with the directory as DIR. Refusals are checked by comparing
 * directory listings or the text of an old result file. NO2AVK_TEST_NETCDF decides what is
 * expected of --netcdf.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "run/result_file.hpp"
#include "run/run_params.hpp"
#include "run/run_test_support.hpp"
#include "support/lines.hpp"

#if NO2AVK_TEST_NETCDF
#include <netcdf.h>
#endif

namespace no2avk::run {
namespace {

using testing::ControlValues;
using testing::ProcessResult;
using testing::run_no2avk;
using testing::TempDir;

// The first line feed must also be the last character. "a\nb\n" fails, since the first line feed
// is at 1 and the last position is 3; text without a final line feed and empty text fail too. The
// empty check comes first because back() on an empty string is undefined.
bool is_one_line(const std::string& text) {
  return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

TEST(Program, HelpAndVersionTouchNoFile) {
  const TempDir cwd;
  const ProcessResult help = run_no2avk(cwd.path(), {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.err, "");
  // Some parts hold a line feed and the blanks after it, so they pin the line breaks and the
  // indentation of the help text as well as its words.
  for (const char* part :
       {"Usage: no2avk [--unreduced-local-time] [DIR]",
        "--netcdf [--station NAME] [--attribute NAME=VALUE]...\n"
        "                       [--unreduced-local-time] [DIR]",
        "--station NAME", "--attribute NAME=VALUE", "local time of day",
        "outside\n1900 ... 2100 (a typo", "input_file_no2_avk.dat", "no2_avk_sr.dat",
        "no2_avk_ss.dat", "albedo_MM_380nm.dat", "no2_avk_output.dat", "Exit status: 0"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }

  const ProcessResult version = run_no2avk(cwd.path(), {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  // The version is joined to the text around it as adjacent literals, so NO2AVK_VERSION has to be
  // defined as a quoted string. The whole output is compared, not a part of it.
  EXPECT_EQ(version.out, "no2avk " NO2AVK_VERSION "\n");
  EXPECT_EQ(version.err, "");
  // Checked once after both runs: a file made by either of them would still be here.
  EXPECT_TRUE(cwd.entries().empty());
}

TEST(Program, WrongCommandLinesAreUsageErrors) {
  const TempDir cwd;
  // Each list needs at least one argument, because args[0] labels the failures below. The rows
  // cover unknown options, a lone "-", an empty argument, two directories, a repeated option and
  // pairs that exclude each other in both orders.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-x"},
                                             {"--helpme"},
                                             {"-"},
                                             {""},
                                             {"a", "b"},
                                             {"--help", "--version"},
                                             {"--netcdf", "a", "b"},
                                             {"--netcdf", "--check"},
                                             {"--check", "--netcdf"},
                                             {"--check", "--unreduced-local-time"},
                                             {"--unreduced-local-time", "--check", "a"},
                                             {"--unreduced-local-time", "--unreduced-local-time"},
                                             {"--unreduced-local-time", "--help"},
                                             {"--netcdf", "--unreduced-local-time", "a", "b"},
                                             {"--unreduced-local"}}) {
    const ProcessResult result = run_no2avk(cwd.path(), args);
    EXPECT_EQ(result.exit_status, 2) << args[0];
    EXPECT_EQ(result.out, "") << args[0];
    EXPECT_TRUE(is_one_line(result.err)) << result.err;
    // rfind with start 0 can match only at the beginning, so a result of 0 means that the text
    // starts with the prefix. The same form is used in the other tests here.
    EXPECT_EQ(result.err.rfind("no2avk: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("usage: no2avk"), std::string::npos) << result.err;
  }
  EXPECT_TRUE(cwd.entries().empty());
}

// The options of the NetCDF result, refused before anything is read, in a directory where
// a run would succeed: one line, status 2, no file written.
TEST(Program, WrongNetcdfOptionsAreUsageErrorsAndWriteNothing) {
  const TempDir dir;
  testing::link_reference_data(dir);
  dir.write(CONTROL_FILE, testing::control_text(ControlValues{}));
  dir.write("times.dat", "2013 100.5\n");
  // Taken after the input is in place, so that the comparison after each row shows only what the
  // program added or removed.
  const std::vector<std::string> before = dir.entries();
  struct Case {
    std::vector<std::string> args;
    std::string error;  // the line before "; usage: ..."
  };
  // The greatest length allowed for an attribute name. The row that uses it appends one more k,
  // which makes 257 bytes and is refused.
  const std::string longest(256, 'k');
  // The name with \xDF is split into two literals because a hexadecimal escape takes all hex
  // digits that follow, and the e after it would become part of the number. The byte DF opens a
  // two-byte UTF-8 sequence and needs a continuation byte, which e is not. The row with "." before
  // --station shows that an option after the directory counts as a surplus argument.
  for (const Case& row : std::vector<Case>{
           {{"--station", "X"}, "--station: only with --netcdf"},
           {{"--attribute", "institution=X"}, "--attribute: only with --netcdf"},
           {{"--check", "--attribute", "institution=X"}, "--attribute: only with --netcdf"},
           {{"--station", "X", "--unreduced-local-time", "."}, "--station: only with --netcdf"},
           {{"--netcdf", ".", "--station", "X"}, "too many arguments"},
           {{"--netcdf", "--station"}, "--station: no NAME follows"},
           {{"--netcdf", "--attribute"}, "--attribute: no NAME=VALUE follows"},
           {{"--netcdf", "--station", ""}, "--station: an empty name"},
           {{"--netcdf", "--station", "A", "--station", "B"}, "--station given twice"},
           {{"--netcdf", "--station",
             "Hohenpei\xDF"
             "enberg"},
            "--station 'Hohenpei\xDF"
            "enberg': not UTF-8 text"},
           {{"--netcdf", "--attribute", "institution"},
            "--attribute 'institution': not NAME=VALUE"},
           {{"--netcdf", "--attribute", "=X"}, "--attribute '=X': no name before '='"},
           {{"--netcdf", "--attribute", "a/b=X"},
            "--attribute 'a/b=X': a netCDF name holds no control character and no '/'"},
           {{"--netcdf", "--attribute", "-x=X"},
            "--attribute '-x=X': a netCDF name begins with a letter, a digit or '_'"},
           {{"--netcdf", "--attribute", longest + "k=X"},
            "--attribute '" + longest + "k=X': the name is longer than 256 bytes"},
           {{"--netcdf", "--attribute", "_FillValue=0"},
            "--attribute '_FillValue=0': names beginning with '_' are reserved for the netCDF "
            "library"},
           {{"--netcdf", "--attribute", "Conventions=CF-1.11"},
            "--attribute 'Conventions=CF-1.11': Conventions is written by the program itself"},
           {{"--netcdf", "--attribute", "history=none"},
            "--attribute 'history=none': history is written by the program itself"},
           {{"--netcdf", "--attribute", "source=me"},
            "--attribute 'source=me': source is written by the program itself"},
           {{"--netcdf", "--attribute", "comment=a", "--attribute", "comment=b"},
            "--attribute 'comment=b': comment given twice"},
           {{"--netcdf", "--station", "X", "a", "b"}, "too many arguments"},
       }) {
    const ProcessResult result = run_no2avk(dir.path(), row.args);
    EXPECT_EQ(result.exit_status, 2) << row.error;
    EXPECT_EQ(result.out, "") << row.error;
    // Cuts off the usage part and compares the rest in full, so the wording of each error is fixed
    // to the letter. Were "; usage: " absent, find would give npos, the whole text would be kept
    // and the comparison would fail.
    EXPECT_EQ(result.err.substr(0, result.err.find("; usage: ")), "no2avk: " + row.error);
    EXPECT_TRUE(is_one_line(result.err)) << result.err;
    EXPECT_NE(result.err.find("; usage: no2avk"), std::string::npos) << result.err;
    EXPECT_EQ(dir.entries(), before) << row.error;
  }
}

// The options in any order before the directory, a value of any text (an '=' in it, or
// none at all); the file is written.
TEST(Program, NetcdfOptionsAreTakenInAnyOrderBeforeTheDirectory) {
  // The macro is used here as an expression and elsewhere in #if, so it has to be defined as a
  // number, 0 included, in each build.
  if (!NO2AVK_TEST_NETCDF) GTEST_SKIP() << "no NetCDF support in this build";
  const TempDir cwd;
  const TempDir dir;
  testing::link_reference_data(dir);
  dir.write(CONTROL_FILE, testing::control_text(ControlValues{}));
  dir.write("times.dat", "2013 100.25\n");  // 06:00 UT at 0 E, 45 N: twilight
  // Only the first '=' divides name and value: "comment=a=b" sets comment to "a=b", and "title="
  // sets an empty text. In the last row the word after --station is its value even though it looks
  // like an option, so the station is named "--attribute" and the next word is the option.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--netcdf", "--attribute", "comment=a=b", "--station", "S", dir.path().string()},
           {"--attribute", "title=", "--unreduced-local-time", "--netcdf", "--attribute", "a.b-c=x",
            dir.path().string()},
           {"--netcdf", "--station", "--attribute", "--attribute", "x=y", dir.path().string()},
       }) {
    const ProcessResult result = run_no2avk(cwd.path(), args);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // The time lies in twilight, so not even the twilight warning that other tests strip is
    // accepted here.
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(dir.exists("no2_avk_output.nc"));
  }
}

TEST(Program, MissingControlFileIsAnErrorAndCreatesNothing) {
  const TempDir cwd;
  const ProcessResult here = run_no2avk(cwd.path(), {});
  EXPECT_EQ(here.exit_status, 2);
  EXPECT_EQ(here.out, "");
  EXPECT_TRUE(is_one_line(here.err)) << here.err;
  // Without DIR the message names the control file alone; with DIR, as below, it names the file
  // with the directory in front.
  EXPECT_EQ(here.err.rfind("no2avk: input_file_no2_avk.dat: ", 0), 0u) << here.err;

  const TempDir dir;
  const ProcessResult there = run_no2avk(cwd.path(), {dir.path().string()});
  EXPECT_EQ(there.exit_status, 2);
  EXPECT_EQ(there.err.rfind("no2avk: " + (dir / CONTROL_FILE).string() + ": ", 0), 0u) << there.err;
  EXPECT_TRUE(cwd.entries().empty());
  EXPECT_TRUE(dir.entries().empty());
}

TEST(Program, InputFaultsEndWithFileAndLineOnStandardError) {
  // The two inputs of a run and the beginning of the report it must give. Only the file and, where
  // there is one, the line number are fixed; the words after them are left open.
  struct Case {
    const char* label;
    ControlValues control;
    const char* times;  // nullptr: no time file
    std::string report_start;
  };
  // clang-format off
  const std::vector<Case> cases{
      {"missing time file",            ControlValues{},                       nullptr,                  "no2avk: times.dat: "},
      {"blank name",                   ControlValues{.time_file = "  "},      nullptr,                  "no2avk: input_file_no2_avk.dat:14: "},
      {"header line in the time file", ControlValues{},                       "year day\n2013 100.5\n", "no2avk: times.dat:1: "},
      {"switch as a real",             ControlValues{.albedo_switch = "1.0"}, "2013 100.5\n",           "no2avk: input_file_no2_avk.dat:10: "},
  };
  // clang-format on
  for (const Case& c : cases) {
    // No reference data are linked, so these reports also show that faults of the control and time
    // files are found before the missing tables matter.
    const TempDir dir;
    dir.write(CONTROL_FILE, testing::control_text(c.control));
    if (c.times != nullptr) dir.write("times.dat", c.times);
    // An earlier result that the failing run must neither remove nor change.
    dir.write(RESULT_FILE, "old");
    const std::vector<std::string> before = dir.entries();

    const ProcessResult result = run_no2avk(dir.path(), {});

    EXPECT_EQ(result.exit_status, 2) << c.label;
    EXPECT_EQ(result.out, "") << c.label;
    EXPECT_TRUE(is_one_line(result.err)) << c.label << ": " << result.err;
    EXPECT_EQ(result.err.rfind(c.report_start, 0), 0u) << c.label << ": " << result.err;
    // The equal listing shows that no temporary file stays behind; the old content is checked
    // separately, since a listing would not show an overwrite.
    EXPECT_EQ(dir.entries(), before) << c.label;
    EXPECT_EQ(dir.read(RESULT_FILE), "old") << c.label;
  }
}

// A long time file is read on several threads while the reference data are loaded: a
// fault in it, far down, still comes before the range message and before any fault of the
// reference data (here: there are none), and the range message before those.
TEST(Program, LongTimeFileKeepsTheOrderOfReports) {
  std::string times;
  for (int i = 0; i < 40000; ++i) times += "2013 " + std::to_string(100 + i % 200) + ".25\n";
  // Status, standard output and the start of standard error are given per row because the rows end
  // in different ways: status 2 with a report on standard error, or status 1 with a record on
  // standard output.
  struct Case {
    const char* label;
    ControlValues control;
    std::string times;
    int status;
    std::string out;
    std::string err_start;
  };
  // clang-format off
  const std::vector<Case> cases{
      {"fault far down the time file", ControlValues{.wavelength = "349"}, times + "2013 noon\n", 2, "",
       "no2avk: times.dat:40001: "},
      {"range message",                ControlValues{.wavelength = "349"}, times,                  1,
       "  !! PLEASE CHOOSE WAVELENGTH IN THE 350-550 NM RANGE !!\r\n", ""},
      {"then the tables",              ControlValues{},                    times,                  2, "",
       "no2avk: no2_avk_sr.dat: "},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The tables are left out on purpose. The first row thus has three faults at once, a bad time
    // line, a wavelength out of range and missing tables, and must report the time line. The
    // second drops the bad line, and the third also the wavelength, which brings the next fault to
    // the front.
    const TempDir dir;
    dir.write(CONTROL_FILE, testing::control_text(c.control));
    dir.write("times.dat", c.times);

    const ProcessResult result = run_no2avk(dir.path(), {});

    EXPECT_EQ(result.exit_status, c.status) << c.label;
    EXPECT_EQ(result.out, c.out) << c.label;
    // An empty err_start matches any text, so the range message row puts no condition on standard
    // error here or in the next check.
    EXPECT_EQ(result.err.rfind(c.err_start, 0), 0u) << c.label << ": " << result.err;
    EXPECT_TRUE(c.err_start.empty() || is_one_line(result.err)) << c.label << ": " << result.err;
  }
}

TEST(Program, RangeMessagesAreOneRecordOnStandardOutput) {
  // Two of the rows have two values out of range. They fix the order of the checks: wavelength
  // before latitude, and latitude before longitude.
  struct Case {
    ControlValues control;
    std::string record;
  };
  // The records end in CR LF and are compared whole, so a second message or another line end would
  // fail.
  const std::string wavelength_record =
      "  !! PLEASE CHOOSE WAVELENGTH IN THE 350-550 NM RANGE !!\r\n";
  const std::string latitude_record =
      "  !! PLEASE CHOOSE LATITUDE IN THE -90deg - +90deg RANGE !!\r\n";
  const std::string longitude_record =
      "  !! PLEASE CHOOSE LONGITUDE IN THE -180deg - +180deg RANGE !!\r\n";
  // clang-format off
  const std::vector<Case> cases{
      {ControlValues{.wavelength = "349.99"},                      wavelength_record},
      {ControlValues{.wavelength = "550.01", .latitude = "-90.5"}, wavelength_record},
      {ControlValues{.latitude = "-90.5", .longitude = "180.5"},   latitude_record},
      {ControlValues{.longitude = "180.5"},                        longitude_record},
  };
  // clang-format on
  for (const Case& c : cases) {
    const TempDir dir;
    dir.write(CONTROL_FILE, testing::control_text(c.control));
    dir.write("times.dat", "2013 100.5\n");
    dir.write(RESULT_FILE, "old");

    const ProcessResult result = run_no2avk(dir.path(), {});

    // Status 1 sets a refused value apart from the status 2 of faulty input, and the message goes
    // to standard output instead of standard error.
    EXPECT_EQ(result.exit_status, 1);  // refused: no result written
    EXPECT_EQ(result.out, c.record);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(dir.read(RESULT_FILE), "old");
    // The comparison depends on order: the names stand here alphabetically, and entries() has to
    // return them that way.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{CONTROL_FILE, RESULT_FILE, "times.dat"}));
  }
}

TEST(Program, RunInDirectoryResolvesEveryNameThere) {
  const TempDir cwd;
  const TempDir dir;
  testing::link_reference_data(dir);
  ControlValues control;
  // The leading blanks are not part of the file name; the run has to find "my-times.dat".
  control.time_file = "  my-times.dat";
  dir.write(CONTROL_FILE, testing::control_text(control));
  dir.write("my-times.dat", "2013 5.25\n");
  // Longer than the 933 bytes of the new result, so remains of the old file would show up in the
  // size check if it were overwritten without being cut.
  dir.write(RESULT_FILE, std::string(5000, 'x'));

  const ProcessResult result = run_no2avk(cwd.path(), {dir.path().string()});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  // The twilight warning is the only text allowed on standard error; the helper removes it and
  // nothing may be left.
  EXPECT_EQ(no2avk::testing::without_twilight_warning(result.err), "");
  EXPECT_TRUE(cwd.entries().empty());
  const std::string content = dir.read(RESULT_FILE);
  // The header takes 244 bytes and the line of one measurement 689, line ends included.
  ASSERT_EQ(content.size(), 244u + 689u);
  const std::vector<std::string> lines = testing::crlf_lines(content);
  // Five header lines and one measurement. It has to be an ASSERT, because lines[5] is read next.
  ASSERT_EQ(lines.size(), 6u);
  // The 38 characters are the year, the day of the year and the first kernel value, which takes
  // the last ten of them, positions 28 to 37.
  EXPECT_EQ(lines[5].substr(0, 38), "  2013      5.25000         0.1000E-01");
}

TEST(Program, FailingWriteLeavesTheOldResultFileAndNoTemporary) {
  const TempDir dir;
  testing::link_reference_data(dir);
  ControlValues control;
  control.albedo_switch = "0";
  dir.write(CONTROL_FILE, testing::control_text(control));
  // 2000 lines of 689 bytes pass the 1 MiB output buffer; the size limit stops the write.
  std::string times;
  // The result would be 2000 times 689, that is 1378000 bytes, against a buffer of 1048576. Part
  // of it is therefore written while the run is still going on, and the failure comes in the
  // middle of the output.
  for (int i = 0; i < 2000; ++i) times += "2013 100.5\n";
  dir.write("times.dat", times);
  const std::string old_content(3000, 'o');
  dir.write(RESULT_FILE, old_content);
  const std::vector<std::string> before = dir.entries();

  // A file size limit of 100 kB, with the signal that would kill the program ignored.
  const ProcessResult result = run_no2avk(dir.path(), {}, {.file_size_limit = 200 * 512});

  EXPECT_EQ(result.exit_status, 2);
  EXPECT_TRUE(is_one_line(result.err)) << result.err;
  EXPECT_EQ(result.err.rfind("no2avk: no2_avk_output.dat", 0), 0u) << result.err;
  // The old text must be there in full, so the new result may replace it only once it has been
  // written completely.
  EXPECT_EQ(dir.read(RESULT_FILE), old_content);
  EXPECT_EQ(dir.entries(), before);
}

// --netcdf writes the NetCDF result beside the text result, which it leaves alone; a
// build without the library says so in one line and touches nothing.
TEST(Program, NetcdfRunLeavesTheTextResultAlone) {
  const TempDir dir;
  testing::link_reference_data(dir);
  dir.write(CONTROL_FILE, testing::control_text(ControlValues{}));
  dir.write("times.dat", "2013 100.5\n2013 200.25\n");
  dir.write(RESULT_FILE, "old text result");
  const std::vector<std::string> before = dir.entries();

  const ProcessResult result = run_no2avk(dir.path(), {"--netcdf"});

  EXPECT_EQ(result.out, "");
  EXPECT_EQ(dir.read(RESULT_FILE), "old text result");
  std::vector<std::string> after = dir.entries();
  // A plain if is enough, since neither branch calls the NetCDF library; both are compiled in each
  // build.
  if (NO2AVK_TEST_NETCDF) {
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(no2avk::testing::without_twilight_warning(result.err), "");
    std::vector<std::string> expected = before;
    expected.push_back("no2_avk_output.nc");
    // Both lists are sorted because push_back put the new name at the end, whatever its place in
    // the listing.
    std::sort(expected.begin(), expected.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, expected);
  } else {
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, "no2avk: --netcdf: no NetCDF support in this build\n");
    EXPECT_EQ(after, before);
  }
}

// The kernel of each measurement on the encoded reference data: the albedo, plus 10 from
// the sunset table.
std::vector<std::string> first_kernels(const std::string& result) {
  std::vector<std::string> kernels;
  const std::vector<std::string> lines = testing::crlf_lines(result);
  // Skips the five header lines and takes ten characters from position 28, the first kernel value.
  // The text is kept as printed, for example "0.1050E+02", so the tests compare without rounding.
  // A result with no measurement gives an empty list, while a line shorter than 28 characters
  // makes substr throw.
  for (std::size_t i = 5; i < lines.size(); ++i) kernels.push_back(lines[i].substr(28, 10));
  return kernels;
}

#if NO2AVK_TEST_NETCDF
// What a NetCDF result says about the choice of table, with one element per measurement in the
// order of the file's variables.
struct NetcdfChoice {
  // 0 stands for the sunrise table and 1 for the sunset table.
  std::vector<signed char> twilight;
  std::vector<double> local_solar_time;
  std::string comment;  // of local_solar_time
};

// The count must equal the length of both variables: nc_get_var_schar and nc_get_var_double copy a
// whole variable without knowing the size of the buffer, and a smaller count would let them write
// past its end.
NetcdfChoice read_choice(const std::filesystem::path& file, std::size_t measurements) {
  // Both vectors get their full size here, because the library fills existing elements and cannot
  // make them grow.
  NetcdfChoice got{std::vector<signed char>(measurements), std::vector<double>(measurements), {}};
  int ncid = -1, twilight = -1, local = -1;
  EXPECT_EQ(nc_open(file.c_str(), NC_NOWRITE, &ncid), NC_NOERR);
  EXPECT_EQ(nc_inq_varid(ncid, "twilight", &twilight), NC_NOERR);
  EXPECT_EQ(nc_inq_varid(ncid, "local_solar_time", &local), NC_NOERR);
  EXPECT_EQ(nc_get_var_schar(ncid, twilight, got.twilight.data()), NC_NOERR);
  EXPECT_EQ(nc_get_var_double(ncid, local, got.local_solar_time.data()), NC_NOERR);
  // The length is asked for first so that the string can be sized before the text is copied into
  // it. The library adds no terminating zero, and std::string needs none.
  std::size_t length = 0;
  EXPECT_EQ(nc_inq_attlen(ncid, local, "comment", &length), NC_NOERR);
  got.comment.resize(length);
  EXPECT_EQ(nc_get_att_text(ncid, local, "comment", got.comment.data()), NC_NOERR);
  // Closed before returning, as the next run writes a result under the same name.
  nc_close(ncid);
  return got;
}
#endif

// At 150 E, 21 h UT is 6.97 h of the next local day (LOCAL_TIME 30.97 h), 6 h UT 15.97 h.
// By default the first takes the sunrise table; --unreduced-local-time, before or after
// --netcdf and with DIR, chooses by LOCAL_TIME as it stands, so both take the sunset table.
// The NetCDF result holds the local time that chose and says which it is. Every run warns
// of the year 3013.
TEST(Program, UnreducedLocalTimeChoosesByTheLocalTimeAsItStands) {
  const TempDir dir, elsewhere;
  testing::link_reference_data(dir);
  ControlValues control;
  // 150 degrees east are 10 hours ahead of UT, which carries 21 h UT into the next local day but
  // leaves 6 h UT on the same one.
  control.longitude = "150";
  // With switch 0 the albedo of the control file is used. The kernels then tell the tables apart:
  // 0.5 from the sunrise table, 0.5 + 10 = 10.5 from the sunset table.
  control.albedo_switch = "0";
  control.albedo = "0.5";
  dir.write(CONTROL_FILE, testing::control_text(control));
  // The fractions are UT: 0.875 of a day is 21 h and 0.25 is 6 h. The first line is later than the
  // second, which makes the time order of the NetCDF result differ from the order of the file.
  dir.write("times.dat", "2013 100.875\n2013 100.25\n3013 100.25\n");
  const std::string at = dir.path().string();
  const std::string year_warning = "no2avk: " + at +
                                   "/times.dat:3: warning: 1 measurements have years outside "
                                   "1900 ... 2100, e.g. 3013\n";
  // LOCAL_TIME = hour + 10 + the equation of time of day 100 (-1.62 min).
  [[maybe_unused]] const double eqt_hours = -1.624065561832967 / 60.0;

  const ProcessResult by_day = run_no2avk(elsewhere.path(), {at});
  EXPECT_EQ(by_day.exit_status, 0);
  EXPECT_EQ(no2avk::testing::without_twilight_warning(by_day.err), year_warning);
  // The kernels must be read before the next run, which writes its result to the same file. The
  // text result keeps the order of the time file, so the 21 h measurement comes first.
  EXPECT_EQ(first_kernels(dir.read(RESULT_FILE)),
            (std::vector<std::string>{"0.5000E+00", "0.1050E+02", "0.1050E+02"}));
  const ProcessResult unreduced = run_no2avk(elsewhere.path(), {"--unreduced-local-time", at});
  EXPECT_EQ(unreduced.exit_status, 0);
  EXPECT_EQ(unreduced.out, "");
  EXPECT_EQ(no2avk::testing::without_twilight_warning(unreduced.err), year_warning);
  // Only the first value differs from the run before: 30.97 h is taken as it stands and leads to
  // the sunset table.
  EXPECT_EQ(first_kernels(dir.read(RESULT_FILE)),
            (std::vector<std::string>{"0.1050E+02", "0.1050E+02", "0.1050E+02"}));

  const std::vector<std::vector<std::string>> netcdf_runs{
      {"--netcdf", at},
      {"--netcdf", "--unreduced-local-time", at},
      {"--unreduced-local-time", "--netcdf", at}};
  for (const std::vector<std::string>& args : netcdf_runs) {
    // The lists with three arguments are exactly those that hold --unreduced-local-time.
    [[maybe_unused]] const bool unreduced_run = args.size() == 3;
    SCOPED_TRACE(args[0] + " " + args[1]);
    const ProcessResult run = run_no2avk(elsewhere.path(), args);
    if (!NO2AVK_TEST_NETCDF) {
      EXPECT_EQ(run.exit_status, 2);
      // Without NetCDF support there is no result to read, so the status is the only thing
      // checked.
      continue;
    }
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(no2avk::testing::without_twilight_warning(run.err), year_warning);
#if NO2AVK_TEST_NETCDF
    // In time order: the second pair of the file (100.25), then the first (100.875).
    const NetcdfChoice got = read_choice(dir.path() / "no2_avk_output.nc", 3);
    const signed char first_table = unreduced_run ? 1 : 0;
    EXPECT_EQ(got.twilight, (std::vector<signed char>{1, first_table, 1}));
    // By default 21 + 10 - 0.027 - 24 gives about 6.97 h; with the option the 24 h stay in, which
    // gives about 30.97 h.
    const double first = 21.0 + 10.0 + eqt_hours - (unreduced_run ? 0.0 : 24.0);
    EXPECT_NEAR(got.local_solar_time[0], 16.0 + eqt_hours, 1e-9);
    EXPECT_NEAR(got.local_solar_time[1], first, 1e-9);
    // Compares two truth values, so the option must be named in the comment when it was given and
    // must be absent when it was not.
    EXPECT_EQ(got.comment.find("--unreduced-local-time") != std::string::npos, unreduced_run)
        << got.comment;
    // The opening words must likewise appear only without the option, so the comment cannot call
    // an unreduced value the local time of day at its start.
    EXPECT_EQ(got.comment.rfind("the local time of day", 0) == 0, !unreduced_run) << got.comment;
#endif
  }
}

}  // namespace
}  // namespace no2avk::run
