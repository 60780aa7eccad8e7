#include "io/fields.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace no2avk::io {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// Formats one field into a buffer with guard bytes on both sides and checks that exactly
// `width` characters were written.
template <class Put>
std::string field(int width, Put put) {
  std::vector<char> buffer(static_cast<std::size_t>(width) + 16, '#');
  char* const start = buffer.data() + 8;
  char* const end = put(start);
  EXPECT_EQ(end - start, width);
  EXPECT_EQ(buffer[7], '#');
  EXPECT_EQ(start[width], '#');
  return std::string(start, static_cast<std::size_t>(end - start));
}

std::string exponent(double value, int width, int digits) {
  return field(width, [&](char* out) { return put_exponent(out, value, width, digits); });
}
std::string fixed(double value, int width, int decimals) {
  return field(width, [&](char* out) { return put_fixed(out, value, width, decimals); });
}
std::string integer(std::int64_t value, int width) {
  return field(width, [&](char* out) { return put_integer(out, value, width); });
}
std::string text(std::string_view value, int width) {
  return field(width, [&](char* out) { return put_text(out, value, width); });
}

struct RealFieldCase {
  double value;
  int width;
  int digits;
  const char* expected;
};

TEST(Fields, ExponentFieldExamples) {
  // clang-format off
  const std::vector<RealFieldCase> cases = {
      {0.12345, 10, 4, "0.1235E+00"},
      {1.0, 10, 4, "0.1000E+01"},
      {-0.12345, 10, 4, "-.1235E+00"},
      {0.0, 10, 4, "0.0000E+00"},
      {+0.0, 10, 4, "0.0000E+00"},
      {-0.0, 10, 4, "-.0000E+00"},  // the digits of zero, the sign as for any negative value
      {-0.0, 11, 4, "-0.0000E+00"},
      {-0.0, 9, 4, "*********"},  // no room for the minus even without the 0
      {0.0, 9, 4, ".0000E+00"},
      // A tiny negative keeps its significant digits: no value rounds to zero here.
      {-std::numeric_limits<double>::denorm_min(), 10, 4, "-.4941-323"},
      {-1e-99, 10, 4, "-.1000E-98"},
      {0.000032, 10, 4, "0.3200E-04"},
      {-0.0123456, 10, 4, "-.1235E-01"},
      {0.99996, 10, 4, "0.1000E+01"},
      {0.99994, 10, 4, "0.9999E+00"},
      {-0.99996, 10, 4, "-.1000E+01"},
      {1e-310, 10, 4, "0.1000-309"},
      {-1e-310, 10, 4, "-.1000-309"},
      {1.5e100, 10, 4, "0.1500+101"},
      {9.99996e99, 10, 4, "0.1000+101"},
      {9.9994e98, 10, 4, "0.9999E+99"},
      {1e-99, 10, 4, "0.1000E-98"},
      {1e-100, 10, 4, "0.1000E-99"},
      {1e-101, 10, 4, "0.1000-100"},
      {std::numeric_limits<double>::max(), 10, 4, "0.1798+309"},
      {std::numeric_limits<double>::denorm_min(), 10, 4, "0.4941-323"},
      {123456.0, 12, 4, "  0.1235E+06"},
      {-123456.0, 12, 4, " -0.1235E+06"},
      {0.5, 7, 1, "0.5E+00"},
      {-0.5, 7, 1, "-.5E+00"},
      {-0.5, 6, 1, "******"},
      {0.5, 5, 1, "*****"},
      {kNaN, 10, 4, "       NaN"},
      {kInf, 10, 4, "       Inf"},
      {-kInf, 10, 4, "      -Inf"},
      {-kInf, 3, 1, "***"},
  };
  // clang-format on
  for (const RealFieldCase& c : cases) {
    EXPECT_EQ(exponent(c.value, c.width, c.digits), c.expected) << c.value;
  }
}

TEST(Fields, FixedFieldExamples) {
  // clang-format off
  const std::vector<RealFieldCase> cases = {
      {45.0, 6, 2, " 45.00"},
      {90.0, 6, 2, " 90.00"},
      {180.0, 6, 2, "180.00"},
      {-99.99, 6, 2, "-99.99"},
      {430.0, 6, 2, "430.00"},
      {-100.0, 6, 2, "******"},
      {999.99, 6, 2, "999.99"},
      {999.995, 6, 2, "******"},  // 999.995 lies above .995
      {-0.5, 6, 2, " -0.50"},
      {-0.5, 4, 2, "-.50"},
      {-0.5, 3, 2, "***"},
      {0.5, 3, 2, ".50"},
      {100.5, 12, 5, "   100.50000"},
      {0.0, 12, 5, "     0.00000"},
      {-0.0, 12, 5, "    -0.00000"},  // a negative zero keeps its minus
      {-0.0, 6, 2, " -0.00"},
      {-0.0, 4, 2, "-.00"},
      {-0.0, 3, 2, "***"},
      {-0.0, 4, 0, " -0."},
      {-0.000001, 12, 5, "    -0.00000"},
      {1e300, 12, 5, "************"},
      {123456.123456, 12, 5, "123456.12346"},
      {1234567.0, 12, 5, "************"},
      {2.5, 4, 0, "  2."},
      {3.5, 4, 0, "  4."},
      {kNaN, 12, 5, "         NaN"},
      {kInf, 6, 2, "   Inf"},
      {-kInf, 6, 2, "  -Inf"},
      {-kInf, 3, 2, "***"},
  };
  // clang-format on
  for (const RealFieldCase& c : cases) {
    EXPECT_EQ(fixed(c.value, c.width, c.digits), c.expected) << c.value;
  }
}

TEST(Fields, IntegerAndTextFields) {
  EXPECT_EQ(integer(2012, 6), "  2012");
  EXPECT_EQ(integer(-2012, 6), " -2012");
  EXPECT_EQ(integer(999999, 6), "999999");
  EXPECT_EQ(integer(1000000, 6), "******");
  EXPECT_EQ(integer(-99999, 6), "-99999");
  EXPECT_EQ(integer(-100000, 6), "******");
  EXPECT_EQ(integer(0, 6), "     0");
  EXPECT_EQ(integer(std::numeric_limits<std::int64_t>::min(), 20), "-9223372036854775808");
  EXPECT_EQ(text("% NO2", 5), "% NO2");
  EXPECT_EQ(text("1km) ", 4), "1km)");
  EXPECT_EQ(text("ab", 5), "   ab");
  EXPECT_EQ(text("", 3), "   ");
  EXPECT_EQ(field(3, [](char* out) { return put_blanks(out, 3); }), "   ");
  EXPECT_EQ(field(0, [](char* out) { return put_blanks(out, 0); }), "");
}

std::string right_aligned(const std::string& body, int width) {
  const std::size_t w = static_cast<std::size_t>(width);
  if (body.size() > w) return std::string(w, '*');
  return std::string(w - body.size(), ' ').append(body);
}

// Reference formatter: the C library's "%.*e", rearranged into the 0.DDDD form.
std::string reference_exponent(double value, int width, int digits) {
  char sci[64];
  std::snprintf(sci, sizeof sci, "%.*e", digits - 1, value);
  std::string s(sci);
  const bool minus = s[0] == '-';
  if (minus) s.erase(0, 1);
  const std::size_t e = s.find('e');
  std::string mantissa = s.substr(0, e);
  mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
  int exp10 = std::atoi(s.c_str() + e + 1) + (value == 0.0 ? 0 : 1);
  char tail[16];
  if (std::abs(exp10) <= 99) {
    std::snprintf(tail, sizeof tail, "E%c%02d", exp10 < 0 ? '-' : '+', std::abs(exp10));
  } else {
    std::snprintf(tail, sizeof tail, "%c%03d", exp10 < 0 ? '-' : '+', std::abs(exp10));
  }
  std::string body = std::string(minus ? "-0." : "0.").append(mantissa).append(tail);
  if (static_cast<int>(body.size()) > width) body.erase(minus ? 1 : 0, 1);
  return right_aligned(body, width);
}

// Reference formatter: the C library's "%.*f" of the magnitude.
std::string reference_fixed(double value, int width, int decimals) {
  char digits[512];
  std::snprintf(digits, sizeof digits, "%.*f", decimals, std::fabs(value));
  std::string body(digits);
  if (decimals == 0) body += '.';
  const bool minus = std::signbit(value);
  if (static_cast<int>(body.size()) + minus > width && body.rfind("0.", 0) == 0) body.erase(0, 1);
  return right_aligned(minus ? std::string(1, '-').append(body) : body, width);
}

// Random doubles of every magnitude: random bit patterns, and random decimal-looking
// values near the field's rounding points.
std::vector<double> random_doubles(std::size_t count) {
  std::mt19937_64 rng(20240611);
  std::vector<double> values;
  values.reserve(count);
  std::uniform_int_distribution<int> exp_dist(-12, 12);
  std::uniform_int_distribution<std::int64_t> digits_dist(0, 99999999);
  for (std::size_t i = 0; i < count; ++i) {
    double v;
    switch (i % 3) {
      case 0: {
        do {
          v = std::bit_cast<double>(rng());
        } while (!std::isfinite(v));
        break;
      }
      case 1:
        v = static_cast<double>(digits_dist(rng)) * std::pow(10.0, exp_dist(rng));
        break;
      default:
        // Five significant digits then a 5: near a tie at four digits.
        v = (static_cast<double>(digits_dist(rng) % 100000) + 0.5) * std::pow(10.0, exp_dist(rng));
        break;
    }
    values.push_back(rng() & 1 ? -v : v);
  }
  return values;
}

TEST(Fields, ExponentFieldAgreesWithTheCLibrary) {
  for (const double v : random_doubles(300000)) {
    ASSERT_EQ(exponent(v, 10, 4), reference_exponent(v, 10, 4)) << std::hexfloat << v;
  }
  for (const double v : random_doubles(20000)) {
    ASSERT_EQ(exponent(v, 14, 7), reference_exponent(v, 14, 7)) << std::hexfloat << v;
    ASSERT_EQ(exponent(v, 9, 4), reference_exponent(v, 9, 4)) << std::hexfloat << v;
  }
}

TEST(Fields, FixedFieldAgreesWithTheCLibrary) {
  for (const double v : random_doubles(300000)) {
    ASSERT_EQ(fixed(v, 12, 5), reference_fixed(v, 12, 5)) << std::hexfloat << v;
    ASSERT_EQ(fixed(v, 6, 2), reference_fixed(v, 6, 2)) << std::hexfloat << v;
  }
}

// Values exactly halfway between two printable values round to the even digit.
TEST(Fields, ExactTiesRoundToEven) {
  EXPECT_EQ(exponent(0.5, 7, 1), "0.5E+00");
  EXPECT_EQ(exponent(0.25, 7, 1), "0.2E+00");  // 0.25 -> 0.2
  EXPECT_EQ(exponent(0.75, 7, 1), "0.8E+00");  // 0.75 -> 0.8
  EXPECT_EQ(exponent(1.0625, 10, 4), "0.1062E+01");
  EXPECT_EQ(exponent(1.1875, 10, 4), "0.1188E+01");
  EXPECT_EQ(exponent(1.2345, 10, 4), "0.1234E+01");  // 1.2345 is below the tie in binary
  EXPECT_EQ(exponent(12.345, 10, 4), "0.1235E+02");  // 12.345 is above it
  EXPECT_EQ(exponent(1234.5, 10, 4), "0.1234E+04");
  EXPECT_EQ(exponent(1235.5, 10, 4), "0.1236E+04");
  EXPECT_EQ(exponent(99995.0, 10, 4), "0.1000E+06");
  EXPECT_EQ(exponent(99985.0, 10, 4), "0.9998E+05");
  EXPECT_EQ(fixed(0.125, 6, 2), "  0.12");
  EXPECT_EQ(fixed(0.375, 6, 2), "  0.38");
  EXPECT_EQ(fixed(-0.125, 6, 2), " -0.12");
  EXPECT_EQ(fixed(-0.005, 6, 2), " -0.01");  // -0.005 lies beyond the tie in binary
  EXPECT_EQ(fixed(100.015625, 12, 5), "   100.01562");
  EXPECT_EQ(fixed(100.046875, 12, 5), "   100.04688");
  EXPECT_EQ(fixed(0.5, 4, 0), "  0.");
  EXPECT_EQ(fixed(1.5, 4, 0), "  2.");
  // Odd multiples of 1/64 end in ...5 at the sixth decimal: all exact ties at five.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const double tie = (static_cast<double>(rng() % 200000) * 2 + 1) / 64.0;
    ASSERT_EQ(fixed(tie, 14, 5), reference_fixed(tie, 14, 5)) << tie;
    ASSERT_EQ(exponent(tie, 14, 7), reference_exponent(tie, 14, 7)) << tie;
  }
}

// A field as the general writer gives it, and as the fast form writes it over blanks.
template <class Put>
std::string over_blanks(int width, Put put) {
  std::vector<char> buffer(static_cast<std::size_t>(width) + 16, '#');
  char* const start = buffer.data() + 8;
  std::memset(start, ' ', static_cast<std::size_t>(width));
  char* const end = put(start);
  EXPECT_EQ(end - start, width);
  EXPECT_EQ(buffer[7], '#');
  EXPECT_EQ(start[width], '#');
  return std::string(start, static_cast<std::size_t>(width));
}

TEST(FastFields, IntegerSixGivesTheCharactersOfTheIntegerField) {
  std::vector<std::int32_t> values = {0,
                                      1,
                                      9,
                                      10,
                                      2012,
                                      99999,
                                      999999,
                                      1000000,
                                      -1,
                                      -99999,
                                      -100000,
                                      std::numeric_limits<std::int32_t>::max(),
                                      std::numeric_limits<std::int32_t>::min()};
  std::mt19937_64 rng(31);
  for (int i = 0; i < 20000; ++i) values.push_back(static_cast<std::int32_t>(rng()));
  for (int i = 0; i < 20000; ++i)
    values.push_back(static_cast<std::int32_t>(rng() % 3000000) - 1000000);
  for (const std::int32_t value : values) {
    ASSERT_EQ(over_blanks(6, [&](char* out) { return put_integer_6_fast(out, value); }),
              integer(value, 6))
        << value;
  }
}

TEST(FastFields, FixedTwelveFiveGivesTheCharactersOfTheFixedField) {
  // clang-format off
  std::vector<double> values = {
      0.0,
      -0.0,
      1.0,
      5.25,
      100.5,
      360.75,
      366.99999,
      0.000005,
      0.000015,
      0.000025,
      1.0 / 64,  // exactly half a unit at the fifth decimal
      3.0 / 64,
      5.0 / 64,
      1.0 / 32,
      0.999995,
      9.999995,
      99999.999995,
      999999.99999,
      999999.999994,
      999999.999995,
      std::nextafter(1e6, 0.0),
      1e6,
      1e7,
      -1e-6,
      -5.25,
      -99999.99999,
      -100000.0,
      std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::min(),
      1e-300,
      kInf,
      -kInf,
      kNaN,
  };
  // clang-format on
  // Exact ties k / 2^n at the fifth decimal, and both neighbours of every rounding
  // boundary near them.
  for (int k = 1; k < 6400; k += 2) values.push_back(k / 64.0);
  for (int k = 1; k < 2000; ++k) {
    const double boundary = (k + 0.5) / 1e5 + 200.0;
    values.push_back(boundary);
    values.push_back(std::nextafter(boundary, 0.0));
    values.push_back(std::nextafter(boundary, 1e9));
  }
  std::mt19937_64 rng(977);
  std::uniform_real_distribution<double> any_day(0.0, 1e6);
  std::uniform_real_distribution<double> usual_day(0.0, 400.0);
  std::uniform_int_distribution<std::uint64_t> any_bits;
  for (int i = 0; i < 20000; ++i) {
    values.push_back(any_day(rng));
    // A day as a time file writes it, with five decimals.
    values.push_back(std::round(usual_day(rng) * 1e5) / 1e5);
    values.push_back(std::bit_cast<double>(any_bits(rng)));
  }
  for (const double value : values) {
    ASSERT_EQ(over_blanks(12, [&](char* out) { return put_fixed_12_5_fast(out, value); }),
              fixed(value, 12, 5))
        << std::hexfloat << value;
  }
}

}  // namespace
}  // namespace no2avk::io
