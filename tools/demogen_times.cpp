#include "demogen_times.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace no2avk::demogen {
namespace {

constexpr int kFirstYear = 2013;
constexpr int kCycleYears = 8;
constexpr double kDegree = std::numbers::pi / 180.0;

bool is_leap(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}
int days_in(int year) {
  return is_leap(year) ? 366 : 365;
}

struct CalendarDay {
  int year;
  int day;
};

// The days on which the instrument observes, before the count is split into twilights.
std::vector<CalendarDay> observing_days(long long day_count) {
  std::vector<CalendarDay> days;
  days.reserve(static_cast<std::size_t>(day_count));
  if (day_count <= 365) {
    for (long long i = 0; i < day_count; ++i) {
      const int day = 1 + static_cast<int>((static_cast<double>(i) + 0.5) * 365.0 /
                                           static_cast<double>(day_count));
      days.push_back({kFirstYear, day});
    }
    return days;
  }
  CalendarDay current{kFirstYear, 1};
  for (long long i = 0; i < day_count; ++i) {
    days.push_back(current);
    if (++current.day > days_in(current.year)) {
      current.day = 1;
      if (++current.year == kFirstYear + kCycleYears) current.year = kFirstYear;
    }
  }
  return days;
}

struct SunOfDay {
  double declination_rad;
  double equation_of_time_min;
};

// Spencer's (1971) Fourier series for the solar declination and the equation of time.
SunOfDay sun_of_day(const CalendarDay& date) {
  const double g = 2.0 * std::numbers::pi * (date.day - 1) / days_in(date.year);
  const double declination = 0.006918 - 0.399912 * std::cos(g) + 0.070257 * std::sin(g) -
                             0.006758 * std::cos(2 * g) + 0.000907 * std::sin(2 * g) -
                             0.002697 * std::cos(3 * g) + 0.00148 * std::sin(3 * g);
  const double eqt = 229.18 * (0.000075 + 0.001868 * std::cos(g) - 0.032077 * std::sin(g) -
                               0.014615 * std::cos(2 * g) - 0.040849 * std::sin(2 * g));
  return {declination, eqt};
}

// Half the length of the day in hours (sun centre on the horizon, no refraction), kept
// between 1 and 11 hours so that polar days and nights still give a morning and an
// afternoon observation.
double half_day_hours(double latitude_deg, double declination_rad) {
  const double latitude = std::clamp(latitude_deg, -89.5, 89.5) * kDegree;
  const double cos_hour_angle = -std::tan(latitude) * std::tan(declination_rad);
  const double hour_angle_deg = std::acos(std::clamp(cos_hour_angle, -1.0, 1.0)) / kDegree;
  return std::clamp(hour_angle_deg, 15.0, 165.0) / 15.0;
}

// Turns an observing day and a universal time (possibly before 0 or after 24 h) into a
// fractional day of year, moving into the neighbouring year when the time crosses it.
MeasurementTime at_universal_time(CalendarDay date, double hours) {
  double day = date.day + hours / 24.0;
  int year = date.year;
  if (day < 1.0) {
    --year;
    day += days_in(year);
  } else if (day >= days_in(year) + 1.0) {
    day -= days_in(year);
    ++year;
  }
  return {year, day};
}

}  // namespace

std::vector<MeasurementTime> twilight_times(long long count, double latitude_deg,
                                            double longitude_deg, RandomState& rng) {
  std::vector<MeasurementTime> times;
  times.reserve(static_cast<std::size_t>(count));
  for (const CalendarDay& date : observing_days((count + 1) / 2)) {
    const SunOfDay sun = sun_of_day(date);
    const double half_day = half_day_hours(latitude_deg, sun.declination_rad);
    const double solar_noon_ut = 12.0 - longitude_deg / 15.0 - sun.equation_of_time_min / 60.0;
    for (const double side : {-1.0, 1.0}) {
      if (std::ssize(times) == count) break;
      const double jitter = 0.25 * rng.symmetric();
      times.push_back(at_universal_time(date, solar_noon_ut + side * half_day + jitter));
    }
  }
  return times;
}

}  // namespace no2avk::demogen
