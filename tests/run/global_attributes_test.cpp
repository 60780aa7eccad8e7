/*
 * Tests two checks on the text of global attributes. is_utf8 gives a plain yes or no for a byte
 * string, while attribute_name_fault returns the reason why a name is refused, or an empty string
 * for a usable one. Both tests walk a table of inputs and print the failing one.
 */
#include "run/global_attributes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace no2avk::run {
namespace {

using namespace std::string_literals;

TEST(GlobalAttributes, Utf8IsCheckedByTheStandardsRules) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Some literals are split because a hex escape takes every hex digit after it, and the "e" of
  // "enberg" is one. The refused sequences include some that decode by plain bit arithmetic: C0 AF
  // gives 2F, a slash, but not in its shortest form, and F4 90 80 80 gives 110000, past the last
  // code point.
  for (const Case& row : {
           Case{"", true},
           Case{"Hohenpei\xC3\x9F"
                "enberg",
                true},                      // U+00DF
           Case{"\xE2\x82\xAC", true},      // U+20AC, three bytes
           Case{"\xF0\x9F\x8C\x8D", true},  // U+1F30D, four bytes
           Case{"\xF4\x8F\xBF\xBF", true},  // U+10FFFF, the last
           Case{"\xDF", false},             // a lead byte alone
           Case{"Hohenpei\xDF"
                "enberg",
                false},                      // Latin-1
           Case{"\xC0\xAF", false},          // '/' in two bytes (overlong)
           Case{"\xE0\x80\xAF", false},      // '/' in three bytes
           Case{"\xED\xA0\x80", false},      // a surrogate, U+D800
           Case{"\xF4\x90\x80\x80", false},  // U+110000
           Case{"\xE2\x82", false},          // cut short
           Case{"\x80", false},              // a continuation byte alone
       }) {
    EXPECT_EQ(is_utf8(row.text), row.valid) << row.text;
  }
}

TEST(GlobalAttributes, NamesFollowTheNetcdfRulesAndLeaveTheFilesOwnAlone) {
  struct Case {
    std::string name;
    std::string fault;  // empty: a valid name of a user's attribute
  };
  // The limit counts bytes: 256 pass, and one more is refused.
  const std::string longest(256, 'a');
  // An underscore may begin a netCDF name but is refused under a reason of its own, so
  // "_FillValue" fails while "DATA_SOURCE" passes. Blanks are allowed inside a name, not at either
  // end.
  for (const Case& row : {
           Case{"institution", ""},
           Case{"title", ""},  // the file's title, which a user may replace
           Case{"comment", ""},
           Case{"DATA_SOURCE", ""},
           Case{"1st_key", ""},
           Case{"key.with-all+signs@and space", ""},
           Case{"\xC3\xA9tiquette", ""},
           Case{longest, ""},
           Case{"conventions", ""},  // names are case-sensitive
           Case{"", "no name before '='"},
           Case{longest + "a", "the name is longer than 256 bytes"},
           Case{"caf\xE9", "the name is not UTF-8 text"},
           Case{"-flag", "a netCDF name begins with a letter, a digit or '_'"},
           Case{" lead", "a netCDF name begins with a letter, a digit or '_'"},
           Case{"a/b", "a netCDF name holds no control character and no '/'"},
           Case{"tab\there", "a netCDF name holds no control character and no '/'"},
           Case{"del\x7F", "a netCDF name holds no control character and no '/'"},
           Case{"trailing ", "a netCDF name ends in no blank"},
           Case{"_FillValue", "names beginning with '_' are reserved for the netCDF library"},
           Case{"_NCProperties", "names beginning with '_' are reserved for the netCDF library"},
           Case{"Conventions", "Conventions is written by the program itself"},
           Case{"history", "history is written by the program itself"},
           Case{"source", "source is written by the program itself"},
           Case{"featureType", "featureType is written by the program itself"},
       }) {
    // The whole reason is compared, so a change of wording must be made here too.
    EXPECT_EQ(attribute_name_fault(row.name), row.fault) << row.name;
  }
}

}  // namespace
}  // namespace no2avk::run
