#pragma once

#include <cstdint>
#include <string_view>

namespace no2avk::io {

// Fixed-width output fields. Each writes exactly `width` characters at `out` (which must
// have room for them) and returns the position just past the field. Numbers are rounded
// correctly from their exact binary value, a tie to even; a number that needs more than
// `width` characters is written as `width` asterisks. Non-finite reals are written
// right-aligned as NaN, Inf or -Inf (asterisks when they do not fit). A width of 0 or
// less writes nothing; `decimals` and `digits` are at most 100.

// text(w): the first `width` characters of `text`; a shorter text is right-aligned.
char* put_text(char* out, std::string_view text, int width) noexcept;

// blank(n)
char* put_blanks(char* out, int count) noexcept;

// integer(w): right-aligned decimal, minus sign for negative values, no plus sign.
char* put_integer(char* out, std::int64_t value, int width) noexcept;

// fixed(w.d): right-aligned [-]I.DDD with exactly `decimals` decimals (the point stays
// when there are none); a zero integer part is written as 0 unless the field has no room
// for it. The minus sign stands for a value with the sign bit set, also when it rounds to
// zero (-0.000001 is -0.00000 at five decimals) and for -0.0 (-0.00000).
char* put_fixed(char* out, double value, int width, int decimals) noexcept;

// exponent(w.d): right-aligned [-]0.DDDDE+XX with `digits` significant digits and a
// mantissa in [0.1, 1); the 0 is left out when the field has no room for it; an exponent
// of three digits is written as its sign and three digits without the E (1e-310 is
// 0.1000-309). Zero has the digits 0.0000 and the exponent E+00; its sign is written as
// any value's: -0.0 is -.0000E+00 at w = 10. A nonzero value never rounds to zero here
// (the smallest subnormal, negated, is -.4941-323).
char* put_exponent(char* out, double value, int width, int digits) noexcept;

// Fast forms of integer(6) and fixed(12.5), the year and the day of each result line: the
// same characters as put_integer(out, value, 6) and put_fixed(out, value, 12, 5), for
// the common values by integer arithmetic alone. They write only the characters that are
// not blanks: the field must hold blanks already.
char* put_integer_6_fast(char* out, std::int32_t value) noexcept;
char* put_fixed_12_5_fast(char* out, double value) noexcept;

}  // namespace no2avk::io
