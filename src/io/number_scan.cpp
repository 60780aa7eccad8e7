#include "io/number_scan.hpp"

#include <charconv>
#include <limits>
#include <system_error>

namespace no2avk::io {
namespace {

// Significant digits beyond which only whether any of the rest is nonzero matters: every
// double and every point halfway between two neighbouring doubles has at most 767
// significant decimal digits, so a number cut after more digits than that, with a nonzero
// digit put in place of a nonzero rest, lies on the same side of each of them and rounds
// to the same double.
constexpr std::size_t kSignificantDigits = 800;
// Leading decimal exponents beyond which a number certainly overflows (10^309 exceeds the
// largest double) or certainly rounds to zero (10^-324 is below half the smallest one).
constexpr long kOverflowExponent = 309;
constexpr long kZeroExponent = -325;

// The decimal exponent of the leading nonzero digit among [p, digits_end) (a point among
// them is passed over), `int_digits` of which stand before the point; `exponent` is the
// written exponent; `leading` is set to the position of that digit. Nothing when all
// digits are zero.
std::optional<long> leading_exponent(const char* p, const char* const digits_end,
                                     std::size_t int_digits, long exponent,
                                     const char*& leading) noexcept {
  long position = 0;  // digits before the first nonzero one
  for (; p != digits_end; ++p) {
    if (*p == '.') continue;
    if (*p != '0') {
      leading = p;
      return static_cast<long>(int_digits) - 1 - position + exponent;
    }
    ++position;
  }
  return std::nullopt;
}

// Correct rounding by the library of the number whose significant digits start at
// `leading` (a nonzero digit) and end at `digits_end`, with the decimal exponent
// `scientific_exponent` of the first of them. It is handed over as D.DDDDe±X, at most
// kSignificantDigits digits long, so that no token, however long, is copied. A result
// that underflows is the correctly rounded zero of that sign, one that overflows is no
// valid value.
bool convert_by_library(const char* leading, const char* const digits_end, bool negative,
                        long scientific_exponent, double& value) {
  if (scientific_exponent >= kOverflowExponent) return false;
  if (scientific_exponent <= kZeroExponent) {
    value = negative ? -0.0 : 0.0;
    return true;
  }
  char buffer[kSignificantDigits + 32];
  char* out = buffer;
  if (negative) *out++ = '-';
  std::size_t kept = 0;
  const char* p = leading;
  for (; p != digits_end && kept < kSignificantDigits; ++p) {
    if (*p == '.') continue;
    *out++ = *p;
    if (kept++ == 0) *out++ = '.';
  }
  for (; p != digits_end; ++p) {
    if (*p != '0' && *p != '.') {
      *out++ = '1';
      break;
    }
  }
  *out++ = 'e';
  out = std::to_chars(out, buffer + sizeof buffer, scientific_exponent).ptr;

  double parsed = 0.0;
  const std::from_chars_result result = std::from_chars(buffer, out, parsed);
  if (result.ptr != out) return false;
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

}  // namespace

namespace detail {

RealScan scan_real_by_library(const char* const first, const DigitScan& digits,
                              const char* const stop, long exponent) {
  const char* const int_begin = first + (*first == '+' || *first == '-');
  const char* leading = nullptr;
  const std::optional<long> leading_power =
      leading_exponent(int_begin, digits.stop, digits.int_digits, exponent, leading);
  if (!leading_power) return {stop, digits.negative ? -0.0 : 0.0, true};
  double value = 0.0;
  const bool valid =
      convert_by_library(leading, digits.stop, digits.negative, *leading_power, value);
  return {stop, value, valid};
}

}  // namespace detail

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
