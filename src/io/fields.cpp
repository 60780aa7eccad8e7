#include "io/fields.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace no2avk::io {
namespace {

// Room for any double in fixed notation with up to 100 decimals (309 integer digits).
constexpr std::size_t kScratchSize = 448;
constexpr int kMaxDecimals = 100;

char* put_asterisks(char* out, int width) noexcept {
  std::memset(out, '*', static_cast<std::size_t>(width));
  return out + width;
}

// `sign` (if any) and `body` right-aligned in `width`; the caller has checked the length.
char* put_right(char* out, int width, bool minus, std::string_view body) noexcept {
  const int length = static_cast<int>(body.size()) + (minus ? 1 : 0);
  std::memset(out, ' ', static_cast<std::size_t>(width - length));
  out += width - length;
  if (minus) *out++ = '-';
  std::memcpy(out, body.data(), body.size());
  return out + body.size();
}

char* put_non_finite(char* out, double value, int width) noexcept {
  const std::string_view text = std::isnan(value) ? "NaN" : (value < 0 ? "-Inf" : "Inf");
  if (static_cast<int>(text.size()) > width) return put_asterisks(out, width);
  return put_right(out, width, false, text);
}

// The digits of `magnitude` (>= 0) with `decimals` decimals: "I.DDD", or "I." for none.
std::string_view fixed_digits(double magnitude, int decimals, char* scratch) noexcept {
  const std::to_chars_result result = std::to_chars(scratch, scratch + kScratchSize - 1, magnitude,
                                                    std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return {};
  char* end = result.ptr;
  if (decimals == 0) *end++ = '.';
  return std::string_view(scratch, static_cast<std::size_t>(end - scratch));
}

// Writes `value` (>= 0) in decimal digits ending just before `end`, at least one digit;
// returns the position of the first digit.
char* put_digits_before(char* end, std::uint64_t value) noexcept {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

}  // namespace

char* put_text(char* out, std::string_view text, int width) noexcept {
  if (width <= 0) return out;
  if (text.size() >= static_cast<std::size_t>(width)) {
    std::memcpy(out, text.data(), static_cast<std::size_t>(width));
    return out + width;
  }
  return put_right(out, width, false, text);
}

char* put_blanks(char* out, int count) noexcept {
  if (count <= 0) return out;
  std::memset(out, ' ', static_cast<std::size_t>(count));
  return out + count;
}

char* put_integer(char* out, std::int64_t value, int width) noexcept {
  if (width <= 0) return out;
  char digits[24];
  const std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, value);
  const std::string_view text(digits, static_cast<std::size_t>(result.ptr - digits));
  if (static_cast<int>(text.size()) > width) return put_asterisks(out, width);
  return put_right(out, width, false, text);
}

char* put_fixed(char* out, double value, int width, int decimals) noexcept {
  if (width <= 0) return out;
  if (!std::isfinite(value)) return put_non_finite(out, value, width);
  if (decimals < 0 || decimals > kMaxDecimals) return put_asterisks(out, width);
  // The sign is the value's, not the rounded value's: -0.000001 keeps its minus at five
  // decimals, and so does -0.0, as the legacy output writes them.
  const bool minus = std::signbit(value);
  char scratch[kScratchSize];
  std::string_view digits = fixed_digits(std::fabs(value), decimals, scratch);
  if (digits.empty()) return put_asterisks(out, width);
  int length = static_cast<int>(digits.size()) + (minus ? 1 : 0);
  if (length > width && digits.size() >= 2 && digits[0] == '0' && digits[1] == '.') {
    digits.remove_prefix(1);
    --length;
  }
  if (length > width) return put_asterisks(out, width);
  return put_right(out, width, minus, digits);
}

char* put_exponent(char* out, double value, int width, int digits) noexcept {
  if (width <= 0) return out;
  if (!std::isfinite(value)) return put_non_finite(out, value, width);
  if (digits < 1 || digits > kMaxDecimals) return put_asterisks(out, width);

  // Body "0.DDDD" followed by the exponent part, built in `body`.
  char body[kMaxDecimals + 16];
  char* p = body;
  *p++ = '0';
  *p++ = '.';
  int exponent = 0;
  // The sign is written as for any value, also for -0.0 (-.0000E+00 at w = 10), which the
  // interpolation gives where a table's signed zero meets a weight of zero.
  const bool minus = std::signbit(value);
  if (value == 0.0) {
    std::memset(p, '0', static_cast<std::size_t>(digits));
    p += digits;
  } else {
    // D.DDDe±X..: correctly rounded to `digits` significant digits, a carry (9.9996 ->
    // 1.000) already moved into the exponent. The mantissa 0.DDDD is one power higher.
    char scratch[kMaxDecimals + 16];
    const std::to_chars_result result =
        std::to_chars(scratch, scratch + sizeof scratch, std::fabs(value),
                      std::chars_format::scientific, digits - 1);
    if (result.ec != std::errc()) return put_asterisks(out, width);
    const char* q = scratch;
    for (; *q != 'e'; ++q) {
      if (*q != '.') *p++ = *q;
    }
    ++q;
    const bool exponent_negative = *q == '-';
    int magnitude = 0;
    for (++q; q != result.ptr; ++q) magnitude = magnitude * 10 + (*q - '0');
    exponent = (exponent_negative ? -magnitude : magnitude) + 1;
  }
  const int exponent_magnitude = exponent < 0 ? -exponent : exponent;
  if (exponent_magnitude <= 99) {
    *p++ = 'E';
    *p++ = exponent < 0 ? '-' : '+';
  } else {
    // Three exponent digits take the place of the letter.
    *p++ = exponent < 0 ? '-' : '+';
    *p++ = static_cast<char>('0' + exponent_magnitude / 100);
  }
  *p++ = static_cast<char>('0' + exponent_magnitude / 10 % 10);
  *p++ = static_cast<char>('0' + exponent_magnitude % 10);

  std::string_view text(body, static_cast<std::size_t>(p - body));
  int length = static_cast<int>(text.size()) + (minus ? 1 : 0);
  if (length > width) {
    text.remove_prefix(1);  // the leading 0
    --length;
  }
  if (length > width) return put_asterisks(out, width);
  return put_right(out, width, minus, text);
}

// Negative values and values of seven digits go to put_integer.
char* put_integer_6_fast(char* out, std::int32_t value) noexcept {
  constexpr int kWidth = 6;
  constexpr std::int32_t kLimit = 1000000;  // seven digits
  if (value < 0 || value >= kLimit) return put_integer(out, value, kWidth);
  put_digits_before(out + kWidth, static_cast<std::uint64_t>(value));
  return out + kWidth;
}

// By integer arithmetic for +0 <= value < 10^6 (the days a time file holds); every other
// value, -0.0 included, goes to put_fixed.
//
// A double is M * 2^E exactly, and for values below 2^20 the exponent E is below -32, so
// M * 10^5 (< 2^70) shifted right by -E is the value in units of 10^-5 truncated, and the
// bits shifted out decide the rounding: above half up, at exactly half to the even
// neighbour, as put_fixed rounds the exact binary value.
char* put_fixed_12_5_fast(char* out, double value) noexcept {
  constexpr int kWidth = 12;
  constexpr int kDecimals = 5;
  __extension__ using uint128 = unsigned __int128;
  constexpr std::uint64_t kScale = 100000;            // 10^kDecimals
  constexpr std::uint64_t kLimit = 1000000 * kScale;  // 10^6: 13 characters
  if (!(value >= 0.0 && value < 1e6) || std::signbit(value)) {
    return put_fixed(out, value, kWidth, kDecimals);
  }

  std::uint64_t units = 0;
  if (value != 0.0) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>(bits >> 52);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t mantissa = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const int shift = 1075 - (biased == 0 ? 1 : biased);  // value = mantissa * 2^-shift
    // Beyond 70 bits of shift the product lies below half a unit: the value rounds to 0.
    if (shift <= 70) {
      const uint128 scaled = uint128{mantissa} * kScale;
      units = static_cast<std::uint64_t>(scaled >> shift);
      const uint128 rest = scaled & ((uint128{1} << shift) - 1);
      const uint128 half = uint128{1} << (shift - 1);
      if (rest > half || (rest == half && (units & 1) != 0)) ++units;
    }
  }
  if (units >= kLimit) {
    return put_fixed(out, value, kWidth, kDecimals);
  }

  // Digits from the right: five decimals (with their leading zeros), the point, the whole
  // part (at least one digit); the blanks to the left are already there.
  char* p = out + kWidth;
  std::uint64_t decimals = units % kScale;
  for (int i = 0; i < kDecimals; ++i, decimals /= 10) *--p = static_cast<char>('0' + decimals % 10);
  *--p = '.';
  put_digits_before(p, units / kScale);
  return out + kWidth;
}

}  // namespace no2avk::io
