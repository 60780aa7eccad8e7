/*
 * Formats doubles through std::to_chars in a stack buffer; the returning form wraps the appending
 * one.
 */
#include "io/number_text.hpp"

#include <charconv>

namespace no2avk::io {

void append_shortest_text(std::string& text, double value) {
  char digits[32];  // the longest shortest form, "-2.2250738585072014e-308", takes 24
  const std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, value);
  // to_chars writes no terminating null; result.ptr marks the end.
  text.append(digits, result.ptr);
}

std::string shortest_text(double value) {
  std::string text;
  append_shortest_text(text, value);
  return text;
}

}  // namespace no2avk::io
