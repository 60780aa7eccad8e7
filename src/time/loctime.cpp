#include "time/loctime.hpp"

#include <cmath>

#include "time/spencer_series.hpp"

namespace no2avk::time {

namespace {

// The month term of the day count: single-precision literals widened to double, like the
// constants of the equation of time (spencer_series.hpp).
constexpr double kMonthSlope = static_cast<double>(0.4f);
constexpr double kMonthOffset = static_cast<double>(2.3f);
static_assert(kMonthSlope == 0.4000000059604645);
static_assert(kMonthOffset == 2.299999952316284);

}  // namespace

double DFACT(const DATE& date) noexcept {
  const double D = date[0];
  const double M = date[1];
  const double Y = date[2];
  // Before March the leap day of the current year has not happened yet, so the leap
  // count runs to the previous year; from March on, the month term takes off what the
  // 31-day months overcount. The century terms are whole numbers before the
  // multiplication by 0.75.
  if (M == 1.0 || M == 2.0) {
    return 365.0 * Y + D + 31.0 * (M - 1.0) + std::trunc((Y - 1.0) / 4.0) -
           std::trunc(0.75 * (std::trunc((Y - 1.0) / 100.0) + 1.0));
  }
  return 365.0 * Y + D + 31.0 * (M - 1.0) - std::trunc(kMonthSlope * M + kMonthOffset) +
         std::trunc(Y / 4.0) - std::trunc(0.75 * (std::trunc(Y / 100.0) + 1.0));
}

double LOCTIME_FCT(const DATE& date, double LON_WEST, double HOUR) noexcept {
  const DATE reference = {31.0, 12.0, date[2] - 1.0};  // 31 December of the previous year
  const double mean_time = HOUR - LON_WEST / 15.0;
  const double DOY = DFACT(date) - DFACT(reference);
  const double GAMMA = ((DOY - 1.0) * spencer::kTurn) / spencer::kDaysPerTurn;

  // The sums are associated left to right as written; do not regroup them.
  using namespace spencer;
  const double EQT = ((((std::cos(GAMMA) * kEqtCos1 + kEqtConst) - std::sin(GAMMA) * kEqtSin1) -
                       std::cos(GAMMA * 2.0) * kEqtCos2) -
                      std::sin(GAMMA * 2.0) * kEqtSin2) *
                     kMinutesPerRadian;
  return EQT / 60.0 + mean_time;
}

}  // namespace no2avk::time
