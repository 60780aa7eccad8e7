/*
 * Checks, case by case, how the numbers on a text line are told apart from the value that was
 * wanted, and how a single line is found by its number. Tables pair each line with the expected
 * reading, and every failure prints the line concerned. The wording of the two warnings is
 * compared in full.
 */
#include "run/value_lines.hpp"

#include <gtest/gtest.h>

#include <string>

namespace no2avk::run {
namespace {

TEST(ValueLines, NumberAfterTheValueAndDecimalCommas) {
  struct Case {
    const char* line;
    const char* value;  // nullptr: no number after the value
    const char* next;
    // True only if a digit follows the comma directly: "45,8" sets it, while "45, 8" is the same
    // two numbers without it.
    bool decimal_comma;
  };
  // clang-format off
  const Case cases[] = {
      {"45,8",                "45",  "8",   true},
      {"  -6,9  east",        "-6",  "9",   true},
      {"45, 8",               "45",  "8",   false},
      {"440 450",             "440", "450", false},
      {"1\t0.5",              "1",   "0.5", false},
      {"45.8",                nullptr, nullptr, false},
      {"45.8 degrees north",  nullptr, nullptr, false},
      {"45.8,north",          nullptr, nullptr, false},
      {"440.0 / 5",           nullptr, nullptr, false},
      {"north 45",            nullptr, nullptr, false},
      {"",                    nullptr, nullptr, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    const auto found = number_after_value(c.line);
    // Ends the test on a mismatch, because a number found where none is expected would be compared
    // with a null pointer below.
    ASSERT_EQ(found.has_value(), c.value != nullptr) << c.line;
    if (!found) continue;
    EXPECT_EQ(found->value, c.value) << c.line;
    EXPECT_EQ(found->next, c.next) << c.line;
    EXPECT_EQ(found->decimal_comma, c.decimal_comma) << c.line;
  }
  EXPECT_EQ(number_after_value("45,8")->warning(),
            "'45,8' reads as 45 followed by 8: a decimal comma?");
  EXPECT_EQ(number_after_value("440 450")->warning(),
            "'440 450' reads as 440; the number 450 after it is not read");
}

TEST(ValueLines, NumbersAfterAPair) {
  struct Case {
    const char* line;
    // How many leading numbers are wanted: "2013 100.5" has nothing left after 2, but "100.5 2013"
    // has 2013 left after 1.
    std::size_t values;
    bool more;
  };
  // clang-format off
  const Case cases[] = {
      {"2013 100.5",               2, false},
      {"2013 100.5 2013 100.7",    2, true},
      {"2013,100.5,,7",            2, true},
      {"2013 100.5 morning",       2, false},
      {"2013 100.5 / 2014 1.5",    2, false},
      {"100.5 2013",               1, true},
      {"100.5",                    1, false},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(holds_number_after(c.line, c.values), c.more) << c.line;
}

TEST(ValueLines, LineAtCountsFromTheFirstLineOfTheText) {
  const std::string text = "a 1\nb 2\r\nc 3";
  EXPECT_EQ(line_at(text, 5, 5), "a 1");
  EXPECT_EQ(line_at(text, 5, 6), "b 2\r");
  EXPECT_EQ(line_at(text, 5, 7), "c 3");
  EXPECT_EQ(line_at(text, 5, 8), "");
}

}  // namespace
}  // namespace no2avk::run
