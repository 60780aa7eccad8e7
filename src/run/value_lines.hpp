#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace no2avk::run {

// Lines whose read leaves numbers unread. A free-format read takes the values it needs and
// discards the rest of its last line, which the formats use for labels; a number there is
// more often a value that is lost: a decimal comma (45,8 reads as 45), or two time pairs
// on one line.

// Line `line` (1-based) of a text whose line `first` begins `text`; empty when the text
// ends before it.
std::string_view line_at(std::string_view text, long first, long line) noexcept;

// A number after the value that begins a line.
struct NumberAfterValue {
  std::string value;           // the value as written, "45"
  std::string next;            // the number after it, "8"
  bool decimal_comma = false;  // written "45,8": the comma between them, no blank
  // "'45,8' reads as 45 followed by 8: a decimal comma?"; for another number after a
  // blank: "'45 8' reads as 45; the number 8 after it is not read".
  std::string warning() const;
};
std::optional<NumberAfterValue> number_after_value(std::string_view line);

// Whether `line` holds a number after its first `values` values.
bool holds_number_after(std::string_view line, std::size_t values);

}  // namespace no2avk::run
