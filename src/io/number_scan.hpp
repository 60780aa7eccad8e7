#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace no2avk::io {

// Numbers of the free format, scanned from a position in a record.
//  - A real is an optional sign, digits with or without a decimal point (at least one
//    digit) and an optional exponent: E, D or Q in either case, optional sign, digits.
//    It is rounded correctly; underflow gives the rounded tiny value (or a signed zero),
//    overflow is no value, nor are nan, inf and hexadecimal.
//  - An integer is an optionally signed string of digits that fits 32 bits.

inline bool is_digit(char c) noexcept {
  return static_cast<unsigned char>(c - '0') < 10;
}
inline bool is_exponent_letter(char c) noexcept {
  switch (c) {
    case 'E':
    case 'e':
    case 'D':
    case 'd':
    case 'Q':
    case 'q':
      return true;
    default:
      return false;
  }
}

// The digits of a number without its exponent: an optional sign, then digits with an
// optional point among them. The first detail::kMaxKeptDigits digits, point left out, are
// summed into `mantissa`; the callers use it only when there are no more. The counts are
// of the size of the text itself, so that no number of digits can wrap them.
struct DigitScan {
  const char* stop;  // first character after the digits
  std::uint64_t mantissa;
  std::size_t int_digits;   // digits before the point
  std::size_t frac_digits;  // digits after it
  bool negative;
  std::size_t digits() const noexcept { return int_digits + frac_digits; }
};

// The scanner's internals: what scan_real and exact_plain_value share.
namespace detail {

inline constexpr std::size_t kMaxKeptDigits = 19;  // 19 digits always fit 64 bits

// Sums the digits at `p` into `sum`, at most `budget` of them (the rest are passed over),
// and returns the position after the last digit.
inline const char* sum_digits(const char* p, const char* const end, std::uint64_t& sum,
                              std::size_t budget) noexcept {
  const char* const kept_end = static_cast<std::size_t>(end - p) > budget ? p + budget : end;
  for (; p != kept_end && is_digit(*p); ++p) sum = sum * 10 + static_cast<unsigned>(*p - '0');
  if (p == kept_end) {
    while (p != end && is_digit(*p)) ++p;
  }
  return p;
}

// Powers of ten that a double holds exactly, and the mantissas that it holds exactly:
// a mantissa of at most 2^53 and a power of ten of at most 22 in magnitude are both exact
// doubles, so that one multiplication or division rounds correctly (Clinger's fast path).
inline constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr long kMaxExactPower = 22;
inline constexpr std::uint64_t kMaxExactMantissa = std::uint64_t{1} << 53;

// The value of the number of `digits` and the written exponent `exponent` where the exact
// fast path takes it: all its digits kept, and then zero, or a mantissa of at most
// kMaxExactMantissa scaled by a power of ten of at most kMaxExactPower in magnitude.
// Nothing for any other number (or none).
inline std::optional<double> exact_value(const DigitScan& digits, long exponent) noexcept {
  if (digits.digits() == 0 || digits.digits() > kMaxKeptDigits) return std::nullopt;
  if (digits.mantissa == 0) return digits.negative ? -0.0 : 0.0;
  const long power = exponent - static_cast<long>(digits.frac_digits);
  if (digits.mantissa > kMaxExactMantissa || power < -kMaxExactPower || power > kMaxExactPower) {
    return std::nullopt;
  }
  const double m = static_cast<double>(digits.mantissa);
  const double magnitude = power >= 0 ? m * kExactPowers[power] : m / kExactPowers[-power];
  return digits.negative ? -magnitude : magnitude;
}

}  // namespace detail

inline DigitScan scan_digits(const char* p, const char* const end) noexcept {
  using detail::kMaxKeptDigits;
  DigitScan scan{p, 0, 0, 0, false};
  if (p != end && (*p == '+' || *p == '-')) {
    scan.negative = *p == '-';
    ++p;
  }
  const char* const int_begin = p;
  p = detail::sum_digits(p, end, scan.mantissa, kMaxKeptDigits);
  scan.int_digits = static_cast<std::size_t>(p - int_begin);
  if (p != end && *p == '.') {
    const char* const frac_begin = ++p;
    const std::size_t budget =
        scan.int_digits < kMaxKeptDigits ? kMaxKeptDigits - scan.int_digits : 0;
    p = detail::sum_digits(p, end, scan.mantissa, budget);
    scan.frac_digits = static_cast<std::size_t>(p - frac_begin);
  }
  scan.stop = p;
  return scan;
}

// The value of a plain number (no exponent) whose digits take the exact fast path of
// scan_real, with the same result; nothing for any other.
inline std::optional<double> exact_plain_value(const DigitScan& scan) noexcept {
  return detail::exact_value(scan, 0);
}

// The result of scanning a real number from a position in a record.
struct RealScan {
  const char* stop;  // first character not taken
  double value;
  bool valid;  // a well-formed number ended at `stop`, and its value fits a double
};

namespace detail {
// The numbers that the exact fast path cannot take, correctly rounded by the library:
// [first, stop) is a well-formed real of those `digits` and that written `exponent`.
RealScan scan_real_by_library(const char* first, const DigitScan& digits, const char* stop,
                              long exponent);
}  // namespace detail

// Scans a real at `p` and converts it with correct rounding: the exact fast path where it
// applies, the library for the rest.
inline RealScan scan_real(const char* const first, const char* const end) {
  constexpr long kExponentLimit = 100000;  // far beyond any double; larger ones saturate
  const DigitScan digits = scan_digits(first, end);
  const char* p = digits.stop;
  if (digits.digits() == 0) return {p, 0.0, false};

  long exponent = 0;
  if (p != end && is_exponent_letter(*p)) {
    ++p;
    bool exponent_negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
      exponent_negative = *p == '-';
      ++p;
    }
    if (p == end || !is_digit(*p)) return {p, 0.0, false};
    for (; p != end && is_digit(*p); ++p) {
      if (exponent < kExponentLimit) exponent = exponent * 10 + (*p - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }

  if (const std::optional<double> exact = detail::exact_value(digits, exponent)) {
    return {p, *exact, true};
  }
  return detail::scan_real_by_library(first, digits, p, exponent);
}

// The whole of [first, last) as an integer into `value`; false (value unchanged) when it
// is not one.
bool token_to_integer(const char* first, const char* last, std::int32_t& value) noexcept;

// One whole token as a real or an integer (no repeat count, no separators), or nothing
// when it is not one. The integer form serves the tests of token_to_integer alone.
std::optional<double> real_from_token(std::string_view token);
std::optional<std::int32_t> integer_from_token(std::string_view token) noexcept;

}  // namespace no2avk::io
