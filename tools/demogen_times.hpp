// Measurement times of a twilight instrument: one observation at sunrise and one at sunset.
#pragma once

#include <vector>

#include "demogen_fields.hpp"

namespace no2avk::demogen {

struct MeasurementTime {
  int year;
  double day;  // fractional day of year at Greenwich: 1.0 is 1 January, 0 UT
};

// `count` times at sunrise and sunset for the site, alternating, with a jitter of up to a
// quarter of an hour. Up to 730 times are spread over one year; more run twice a day through
// an eight-year cycle that starts again when it is used up. Polar day and night are softened
// so that the sunrise stays in the morning and the sunset in the afternoon.
std::vector<MeasurementTime> twilight_times(long long count, double latitude_deg,
                                            double longitude_deg, RandomState& rng);

}  // namespace no2avk::demogen
