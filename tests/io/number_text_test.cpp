/*
 * Checks that doubles turn into the fewest digits that still identify them, by comparing with
 * fixed texts and by parsing each text back to the same value.
 */
#include "io/number_text.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace no2avk::io {
namespace {

struct ShortestCase {
  double value;
  const char* text;
};

TEST(NumberText, ShortestTextHoldsNoDigitTheValueDoesNotNeed) {
  // clang-format off
  const ShortestCase cases[] = {
      {-999.0,                  "-999"},
      {0.1,                     "0.1"},
      {0.1 + 0.2,               "0.30000000000000004"},
      {400.25,                  "400.25"},
      {-0.0,                    "-0"},
      {1e30,                    "1e+30"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {-std::numeric_limits<double>::min(),       "-2.2250738585072014e-308"},
      {std::numeric_limits<double>::max(),        "1.7976931348623157e+308"},
  };
  // clang-format on
  for (const ShortestCase& c : cases) {
    EXPECT_EQ(shortest_text(c.value), c.text);
    // from_chars leaves this zero untouched when it cannot parse, so a failed parse shows as a
    // mismatch in the checks below.
    double back = 0.0;
    const std::string text = shortest_text(c.value);
    std::from_chars(text.data(), text.data() + text.size(), back);
    // -0.0 == 0.0 holds, so the value comparison alone would accept a lost minus sign.
    EXPECT_EQ(std::signbit(back), std::signbit(c.value)) << text;
    EXPECT_EQ(back, c.value) << text;
  }
}

TEST(NumberText, AppendKeepsWhatIsThere) {
  std::string text = "albedo ";
  append_shortest_text(text, 1.5);
  append_shortest_text(text, -2.0);
  // No separator is added: -2.0 directly follows 1.5.
  EXPECT_EQ(text, "albedo 1.5-2");
}

}  // namespace
}  // namespace no2avk::io
