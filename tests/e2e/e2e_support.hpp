// Helpers of the end-to-end tests: an independent rendering of the expected result file,
// beside the shared scratch directories, program runs and first differences.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/first_difference.hpp"
#include "support/lines.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace no2avk::e2e {

// The shared test helpers (scratch directories, program runs, first differences, lines)
// by their short names.
using namespace no2avk::testing;

// ----- independent rendering of result-file fields -----

// A kernel value the way the result file shows it: 0.DDDDE+XX, -.DDDDE+XX, 0.0000E+00.
std::string exponent_field(double value);

// True when value * (1 +- relative) renders the same: no rounding tie is near.
bool exponent_field_is_stable(double value, double relative);

// The five header lines of a result file, each with CR LF.
std::string result_header(double latitude_in, double longitude_in, double wavelength);

// One data line with CR LF: year, fractional day and the 60 kernels.
std::string result_row(int year, double fractional_day, const std::vector<double>& profile);

// Local apparent solar time (hours) at Greenwich time `hour` on whole day of year `day` of a
// common or leap year, for a site at `longitude_east` (Spencer's equation of time).
double local_solar_time(double day, double hour, double longitude_east);

}  // namespace no2avk::e2e
