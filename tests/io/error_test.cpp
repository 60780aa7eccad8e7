#include "io/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace no2avk::io {
namespace {

TEST(FileError, StandardReports) {
  struct Case {
    FileError error;
    std::string what;
    long line;
    std::string condition;
    std::string offending;
  };
  const std::vector<Case> cases = {
      {open_error("times.dat", ENOENT),
       "times.dat: file does not exist (No such file or directory)", 0,
       "file does not exist (No such file or directory)", ""},
      {open_error("no2_avk_sr.dat", EACCES), "no2_avk_sr.dat: cannot open (Permission denied)", 0,
       "cannot open (Permission denied)", ""},
      {end_of_file_error("no2_avk_ss.dat", 2808, "the data record of day 12 in block 216"),
       "no2_avk_ss.dat:2808: unexpected end of file while reading the data record of day 12 in "
       "block 216",
       2808, "unexpected end of file while reading the data record of day 12 in block 216", ""},
      {conversion_error("input_file_no2_avk.dat", 4, "abc", "a real number"),
       "input_file_no2_avk.dat:4: cannot read 'abc' as a real number", 4,
       "cannot read 'abc' as a real number", "abc"},
      {conversion_error("input_file_no2_avk.dat", 10, "1.0", "an integer"),
       "input_file_no2_avk.dat:10: cannot read '1.0' as an integer", 10,
       "cannot read '1.0' as an integer", "1.0"},
      {write_error("no2_avk_output.dat", ENOSPC),
       "no2_avk_output.dat: cannot write (No space left on device)", 0,
       "cannot write (No space left on device)", ""},
      {create_error("out/no2_avk_output.dat", ENOENT),
       "out/no2_avk_output.dat: cannot create (No such file or directory)", 0,
       "cannot create (No such file or directory)", ""},
      {FileError("f.dat", 0, "condition"), "f.dat: condition", 0, "condition", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(c.error.what()), c.what);
    EXPECT_EQ(c.error.line(), c.line) << c.what;
    EXPECT_EQ(c.error.condition(), c.condition) << c.what;
    EXPECT_EQ(c.error.offending_text(), c.offending) << c.what;
  }
  EXPECT_EQ(open_error("times.dat", ENOENT).file(), "times.dat");
}

// A token can be as long as its file; a report shows a few dozen characters of it, marked
// as cut, with its length.
TEST(FileError, LongTokensAreShownCut) {
  const std::string shown(kShownTextLength, '7');
  struct Case {
    std::size_t length;
    std::string report;
    std::string offending;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {kShownTextLength, "t.dat:3: cannot read '" + shown + "' as a real number", shown},
      {kShownTextLength + 1, "t.dat:3: cannot read '" + shown + "...' (a token of 49 characters) as a real number", shown + "..."},
      {std::size_t{1} << 24, "t.dat:3: cannot read '" + shown + "...' (a token of 16777216 characters) as a real number", shown + "..."},
  };
  // clang-format on
  for (const Case& c : cases) {
    const FileError error =
        conversion_error("t.dat", 3, std::string(c.length, '7'), "a real number");
    EXPECT_EQ(error.what(), c.report);
    EXPECT_EQ(error.offending_text(), c.offending);
  }
  EXPECT_EQ(FileError("t.dat", 3, "condition", std::string(1000, 'x')).offending_text(),
            std::string(kShownTextLength, 'x') + "...");
}

}  // namespace
}  // namespace no2avk::io
