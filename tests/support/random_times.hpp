// Measurement times as a time file gives them, at random: years with and without a
// fraction (leap years included), days with fractions over and beyond the clamped range,
// also negative. They come in groups of one to four on the same day, as in a time series,
// and (with DayRepeats::kOften) a group often repeats the day of the one before in another
// year. Many lie within seconds of local apparent noon at `longitude`, where only the
// equation of time of the right date gives the right table.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "time/jjdat.hpp"
#include "time/loctime.hpp"

namespace no2avk::testing {

struct RandomTimes {
  std::vector<double> years;
  std::vector<double> frac_days;
};

enum class DayRepeats { kNever, kOften };

inline RandomTimes random_measurement_times(std::mt19937_64& rng, double longitude,
                                            std::size_t count, DayRepeats repeats) {
  std::uniform_int_distribution<int> whole_year(1996, 2031);
  std::uniform_int_distribution<int> whole_day(-10, 380);
  std::uniform_int_distribution<int> group_size(1, 4);
  std::uniform_int_distribution<int> one_in_ten(0, 9);
  std::uniform_real_distribution<double> any_hour(0.0, 24.0);
  std::uniform_real_distribution<double> seconds_from_noon(-20.0, 20.0);
  RandomTimes times;
  int day_number = 100;
  while (times.years.size() < count) {
    double year = whole_year(rng);
    if (one_in_ten(rng) == 0) year += 0.5;
    if (repeats == DayRepeats::kNever || one_in_ten(rng) >= 3) day_number = whole_day(rng);
    // Apparent noon of the date the loop gives this day, in universal time, found
    // independently of the loop: the local time at hour 0 is the offset.
    const double clamped = std::min(std::max(double(day_number), 15.0), 349.0);
    const double noon_ut = 12.0 - time::LOCTIME_FCT(time::JJDAT(clamped, year), -longitude, 0.0);
    for (int n = group_size(rng); n > 0 && times.years.size() < count; --n) {
      double hour = one_in_ten(rng) < 4 ? noon_ut + seconds_from_noon(rng) / 3600.0 : any_hour(rng);
      hour = std::fmod(hour + 24.0, 24.0);
      times.years.push_back(year);
      // A negative day counts its fraction below its whole part.
      times.frac_days.push_back(day_number < 0 ? day_number - hour / 24.0
                                               : day_number + hour / 24.0);
    }
  }
  return times;
}

}  // namespace no2avk::testing
