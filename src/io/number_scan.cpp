#include "io/number_scan.hpp"

#include <charconv>
#include <limits>
#include <string>
#include <system_error>

namespace no2avk::io {
namespace {

// Correct rounding of a well-formed decimal [first, last) by the library, for the numbers
// that the exact fast path cannot take. The scanner has checked the syntax; from_chars
// needs the exponent letter as 'e' and no leading '+'. A result that underflows is the
// correctly rounded zero of that sign, one that overflows is no valid value.
bool convert_by_library(const char* first, const char* last, bool negative,
                        long scientific_exponent, double& value) {
  char local[128];
  std::string long_token;
  char* buffer = local;
  const std::size_t length = static_cast<std::size_t>(last - first);
  if (length > sizeof local) {
    long_token.resize(length);
    buffer = long_token.data();
  }
  std::size_t n = 0;
  for (const char* p = first; p != last; ++p) {
    const char c = *p;
    if (c == '+' && p == first) continue;
    buffer[n++] = is_exponent_letter(c) ? 'e' : c;
  }
  double parsed = 0.0;
  const std::from_chars_result result = std::from_chars(buffer, buffer + n, parsed);
  if (result.ptr != buffer + n) return false;
  if (result.ec == std::errc::result_out_of_range) {
    // libstdc++ leaves the value untouched then; the magnitude tells which way it went.
    if (scientific_exponent >= 0) return false;
    value = negative ? -0.0 : 0.0;
    return true;
  }
  if (result.ec != std::errc()) return false;
  value = parsed;
  return true;
}

// The decimal exponent of the leading nonzero digit among [p, digits_end) (a point among
// them is passed over), `int_digits` of which stand before the point; `exponent` is the
// written exponent. Nothing when all digits are zero.
std::optional<long> leading_exponent(const char* p, const char* const digits_end,
                                     std::size_t int_digits, long exponent) noexcept {
  long position = 0;  // digits before the first nonzero one
  for (; p != digits_end; ++p) {
    if (*p == '.') continue;
    if (*p != '0') return static_cast<long>(int_digits) - 1 - position + exponent;
    ++position;
  }
  return std::nullopt;
}

}  // namespace

RealScan scan_real_by_library(const char* const first, const DigitScan& digits,
                              const char* const stop, long exponent) {
  const char* const int_begin = first + (*first == '+' || *first == '-');
  const std::optional<long> leading =
      leading_exponent(int_begin, digits.stop, digits.int_digits, exponent);
  if (!leading) return {stop, digits.negative ? -0.0 : 0.0, true};
  double value = 0.0;
  const bool valid = convert_by_library(first, stop, digits.negative, *leading, value);
  return {stop, value, valid};
}

bool token_to_integer(const char* p, const char* const last, std::int32_t& value) noexcept {
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == last) return false;
  std::int64_t magnitude = 0;
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  for (; p != last; ++p) {
    if (!is_digit(*p)) return false;
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > kLimit) return false;
  }
  const std::int64_t signed_value = negative ? -magnitude : magnitude;
  if (signed_value > std::numeric_limits<std::int32_t>::max()) return false;
  value = static_cast<std::int32_t>(signed_value);
  return true;
}

std::optional<double> real_from_token(std::string_view token) {
  const char* const last = token.data() + token.size();
  const RealScan scan = scan_real(token.data(), last);
  if (!scan.valid || scan.stop != last) return std::nullopt;
  return scan.value;
}

std::optional<std::int32_t> integer_from_token(std::string_view token) noexcept {
  std::int32_t value = 0;
  if (!token_to_integer(token.data(), token.data() + token.size(), value)) return std::nullopt;
  return value;
}

}  // namespace no2avk::io
