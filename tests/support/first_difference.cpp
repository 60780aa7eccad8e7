/*
 * Turns two differing byte strings into a short message with their sizes, the place of the first
 * difference and an excerpt of each. The common part before that place supplies the line, the
 * column and the start of both excerpts.
 */
#include "support/first_difference.hpp"

#include <algorithm>
#include <cstdio>

namespace no2avk::testing {

namespace {

constexpr std::size_t kContextBefore = 30;
constexpr std::size_t kExcerptLength = 80;

// Up to kExcerptLength bytes of `text` from `from`, ending at the first line feed (shown)
// or at the end of the text (marked).
std::string excerpt(std::string_view text, std::size_t from) {
  std::string shown;
  std::size_t i = from;
  for (; i < text.size() && i < from + kExcerptLength; ++i) {
    // Unsigned, since a byte above 0x7f could otherwise be negative and pass for a control
    // character.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      shown += "\\n";
      break;
    }
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      shown += code;
    } else {
      shown += static_cast<char>(c);
    }
  }
  // Stopping at a line feed leaves i on it, so a text whose last byte is that line feed gets no
  // mark.
  if (i >= text.size()) shown += "<end of text>";
  return shown;
}

}  // namespace

std::string first_difference(std::string_view expected, std::string_view actual) {
  if (expected == actual) return {};
  // Stops at the end of the shorter text: "ab" and "abc" first differ at byte 3.
  const auto mismatch =
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  const auto at = static_cast<std::size_t>(mismatch.first - expected.begin());
  const std::string_view common = expected.substr(0, at);
  const auto line = 1 + static_cast<std::size_t>(std::count(common.begin(), common.end(), '\n'));
  const std::size_t last_lf = common.rfind('\n');
  const std::size_t line_start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
  // With a line starting at offset 100 and a difference at 150, the excerpts start at 120, marked
  // "...", and the column is 51.
  const std::size_t from = std::max(line_start, at < kContextBefore ? 0 : at - kContextBefore);
  return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(actual.size()) +
         " bytes, first difference at byte " + std::to_string(at + 1) + " (line " +
         std::to_string(line) + ", column " + std::to_string(at - line_start + 1) + ")" +
         "\n  expected: " + (from > line_start ? "..." : "") + excerpt(expected, from) +
         "\n  actual:   " + (from > line_start ? "..." : "") + excerpt(actual, from);
}

}  // namespace no2avk::testing
