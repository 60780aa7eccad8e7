#pragma once

#include <cstdint>
#include <string_view>

namespace no2avk::io {

// Fixed-width output fields. Each writes exactly `width` characters at `out` (which must
// have room for them) and returns the position just past the field. Numbers are rounded
// correctly from their exact binary value, a tie to even; a number that needs more than
// `width` characters is written as `width` asterisks. Non-finite reals are written
// right-aligned as NaN, Inf or -Inf.

// text(w): the first `width` characters of `text`; a shorter text is right-aligned.
char* put_text(char* out, std::string_view text, int width) noexcept;

// blank(n)
char* put_blanks(char* out, int count) noexcept;

// integer(w): right-aligned decimal, minus sign for negative values, no plus sign.
char* put_integer(char* out, std::int64_t value, int width) noexcept;

// fixed(w.d): right-aligned [-]I.DDD with exactly `decimals` decimals; a zero integer part
// is written as 0 unless the field has no room for it.
char* put_fixed(char* out, double value, int width, int decimals) noexcept;

// exponent(w.d): right-aligned [-]0.DDDDE+XX with `digits` significant digits and a
// mantissa in [0.1, 1); the 0 is left out when the field has no room for it; an exponent
// of three digits is written as its sign and three digits without the E. Zero is
// 0.0000E+00.
char* put_exponent(char* out, double value, int width, int digits) noexcept;

}  // namespace no2avk::io
