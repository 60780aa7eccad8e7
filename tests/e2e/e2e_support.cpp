/*
 * Renders the expected result file as text, byte for byte, so that tests can compare it with what
 * the program wrote. A file is result_header followed by one result_row per measurement, and each
 * row builds its kernels through exponent_field. The functions share no state; local_solar_time
 * stands apart and gives callers the hour by which they choose a table.
 */
#include "e2e/e2e_support.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace no2avk::e2e {
namespace {

std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Label of a header line: the words, blanks up to column 34, a colon and a blank.
std::string header_label(std::string_view words) {
  std::string label(words);
  // The degree sign is the single byte B0, so it counts as one column here.
  label.resize(34, ' ');
  return label + ": ";
}

// fixed(6.2); a longitude of -100 or less is written in the width it needs.
std::string header_value(double value) {
  return formatted(value <= -100.0 ? "%.2f" : "%6.2f", value);
}

}  // namespace

std::string exponent_field(double value) {
  // Zero is handled apart: the exponent step below would give E+01, and value < 0 misses the sign
  // of -0.0.
  if (value == 0.0) return std::signbit(value) ? "-.0000E+00" : "0.0000E+00";
  // %.3e gives D.DDDe+XX with 1 <= mantissa < 10; the field wants 0.1 <= mantissa < 1.
  char text[32];
  std::snprintf(text, sizeof text, "%.3e", std::fabs(value));
  const std::string s = text;
  // The absolute value has no sign, so the exponent starts at index 6. Moving the point left adds
  // one: 0.000032 prints as 3.200e-05 and becomes 0.3200E-04.
  const int exponent = std::atoi(s.c_str() + 6) + 1;
  char field[32];
  std::snprintf(field, sizeof field, "%s.%c%c%c%cE%c%02d", value < 0 ? "-" : "0", s[0], s[2], s[3],
                s[4], exponent < 0 ? '-' : '+', std::abs(exponent));
  return field;
}

bool exponent_field_is_stable(double value, double relative) {
  // 0.12345 is unstable: its two neighbours give 0.1235E+00 and 0.1234E+00.
  return exponent_field(value * (1.0 + relative)) == exponent_field(value * (1.0 - relative));
}

std::string result_header(double latitude_in, double longitude_in, double wavelength) {
  const std::string crlf = "\r\n";
  return "% NO2 column averaging kernels" + crlf + header_label("% Latitude (\xB0)") +
         header_value(latitude_in) + crlf + header_label("% Longitude (\xB0)") +
         header_value(longitude_in) + crlf + header_label("% Wavelength (nm)") +
         header_value(wavelength) + crlf +
         "% Year  Fractional day    NO2 column AVK (altitude range: 0.5-59.5km/step 1km)" + crlf;
}

std::string result_row(int year, double fractional_day, const std::vector<double>& profile) {
  char start[64];
  // These 27 characters, 60 fields of 11 and CR LF make a row of 689 bytes.
  std::snprintf(start, sizeof start, "%6d %12.5f        ", year, fractional_day);
  std::string row = start;
  for (const double value : profile) {
    row += ' ';
    row += exponent_field(value);
  }
  row += "\r\n";
  return row;
}

double local_solar_time(double day, double hour, double longitude_east) {
  // The series coefficients are single-precision numbers, widened.
  const double gamma = ((day - 1.0) * static_cast<double>(6.28318f)) / 365.0;
  const double minutes =
      ((((std::cos(gamma) * static_cast<double>(0.001868f) + static_cast<double>(0.000075f)) -
         std::sin(gamma) * static_cast<double>(0.032077f)) -
        std::cos(gamma * 2.0) * static_cast<double>(0.014615f)) -
       std::sin(gamma * 2.0) * static_cast<double>(0.04089f)) *
      static_cast<double>(229.18f);
  // The sum is not reduced to 0 .. 24: day 1, hour 1 at -100 degrees gives about -5.715.
  return minutes / 60.0 + (hour + longitude_east / 15.0);
}

}  // namespace no2avk::e2e
