/*
 * Splits a line into the tokens of a free-format read and finds numbers left over after the wanted
 * values. number_after_value and holds_number_after both walk the line with next_token, passing
 * the end position of one token as the start of the next search. The tokens are views into the
 * caller's line, while NumberAfterValue copies its two strings and so may outlive it.
 */
#include "run/value_lines.hpp"

#include <vector>

#include "io/number_scan.hpp"

namespace no2avk::run {
namespace {

constexpr std::string_view kSeparators = " \t,\r";
constexpr std::string_view kTokenEnds = " \t,\r/";  // a slash ends the values too

struct Token {
  std::string_view text;
  std::size_t end;  // position after it
};

// The next token from `at` on, passing blanks and commas; a slash ends the line's values.
std::optional<Token> next_token(std::string_view line, std::size_t at) {
  const std::size_t start = line.find_first_not_of(kSeparators, at);
  if (start == std::string_view::npos || line[start] == '/') return std::nullopt;
  // The search starts at a character that ends no token, so a token is never empty. In "45,8" the
  // first one is "45" with end 2, the position of the comma.
  std::size_t end = line.find_first_of(kTokenEnds, start);
  if (end == std::string_view::npos) end = line.size();
  return Token{line.substr(start, end - start), end};
}

bool is_number(std::string_view token) {
  return io::real_from_token(token).has_value();
}

}  // namespace

std::string_view line_at(std::string_view text, long first, long line) noexcept {
  for (long at = first; at < line; ++at) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) return {};
    text.remove_prefix(lf + 1);
  }
  return text.substr(0, text.find('\n'));
}

std::string NumberAfterValue::warning() const {
  if (decimal_comma)
    return "'" + value + "," + next + "' reads as " + value + " followed by " + next +
           ": a decimal comma?";
  return "'" + value + " " + next + "' reads as " + value + "; the number " + next +
         " after it is not read";
}

std::optional<NumberAfterValue> number_after_value(std::string_view line) {
  const std::optional<Token> value = next_token(line, 0);
  if (!value || !is_number(value->text)) return std::nullopt;
  const std::optional<Token> next = next_token(line, value->end);
  if (!next || !is_number(next->text)) return std::nullopt;
  NumberAfterValue found;
  found.value = value->text;
  found.next = next->text;
  // Both views lie in the same line, so the pointer difference is the position of the second
  // token. For "45,8" it is 3, one past the comma at 2; for "45, 8" it is 4, and the pair counts
  // as two separate values.
  found.decimal_comma =
      value->end + 1 == static_cast<std::size_t>(next->text.data() - line.data()) &&
      line[value->end] == ',';
  return found;
}

bool holds_number_after(std::string_view line, std::size_t values) {
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < values; ++taken) {
    const std::optional<Token> token = next_token(line, at);
    if (!token) return false;
    at = token->end;
  }
  // Words in between are passed over: with one value taken, "45 km 8" gives true at the 8, but "45
  // / 8" gives false because the slash ends the tokens.
  for (std::optional<Token> token = next_token(line, at); token; token = next_token(line, at)) {
    if (is_number(token->text)) return true;
    at = token->end;
  }
  return false;
}

}  // namespace no2avk::run
