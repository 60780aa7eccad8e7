#include "time/solar_zenith.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "time/spencer_series.hpp"

namespace no2avk::time {
namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
constexpr double kRadiansPerHour = std::numbers::pi / 12.0;  // of hour angle

// cos k GAMMA and sin k GAMMA, k = 1, 2, 3, from one sine and cosine.
struct Harmonics {
  double cos1, sin1, cos2, sin2, cos3, sin3;
};

// The day angle of the moment: the fraction of the tropical year since the epoch of the
// series, as a turn (SOLAR_DECLINATION, note 2).
Harmonics harmonics_of_moment(double TIME) noexcept {
  const double years = (TIME - spencer::kEpochDays) / spencer::kTropicalYearDays;
  const double year_phase = years - std::floor(years);
  const double GAMMA = year_phase * (2.0 * std::numbers::pi);
  Harmonics h{};
  h.cos1 = std::cos(GAMMA);
  h.sin1 = std::sin(GAMMA);
  h.cos2 = h.cos1 * h.cos1 - h.sin1 * h.sin1;
  h.sin2 = 2.0 * h.sin1 * h.cos1;
  h.cos3 = h.cos2 * h.cos1 - h.sin2 * h.sin1;
  h.sin3 = h.sin2 * h.cos1 + h.cos2 * h.sin1;
  return h;
}

double declination_radians(const Harmonics& h) noexcept {
  using namespace spencer;
  return kDeclConst - kDeclCos1 * h.cos1 + kDeclSin1 * h.sin1 - kDeclCos2 * h.cos2 +
         kDeclSin2 * h.sin2 - kDeclCos3 * h.cos3 + kDeclSin3 * h.sin3;
}

// d(declination) / d GAMMA, radians per radian.
double declination_slope(const Harmonics& h) noexcept {
  using namespace spencer;
  return kDeclCos1 * h.sin1 + kDeclSin1 * h.cos1 + 2.0 * kDeclCos2 * h.sin2 +
         2.0 * kDeclSin2 * h.cos2 + 3.0 * kDeclCos3 * h.sin3 + 3.0 * kDeclSin3 * h.cos3;
}

double equation_of_time_minutes(const Harmonics& h) noexcept {
  using namespace spencer;
  return (kEqtConst + kEqtCos1 * h.cos1 - kEqtSin1 * h.sin1 - kEqtCos2 * h.cos2 -
          kEqtSin2 * h.sin2) *
         kMinutesPerRadian;
}

// d(EQT) / d GAMMA, minutes per radian.
double equation_of_time_slope(const Harmonics& h) noexcept {
  using namespace spencer;
  return (-kEqtCos1 * h.sin1 - kEqtSin1 * h.cos1 + 2.0 * kEqtCos2 * h.sin2 -
          2.0 * kEqtSin2 * h.cos2) *
         kMinutesPerRadian;
}

// Radians of day angle per day.
constexpr double kDayAnglePerDay = 2.0 * std::numbers::pi / spencer::kTropicalYearDays;

}  // namespace

SolarSite SOLAR_SITE(double LATITUDE, double LONGITUDE) noexcept {
  const double latitude = LATITUDE * kRadiansPerDegree;
  return {LATITUDE, std::sin(latitude), std::cos(latitude), LONGITUDE};
}

double SOLAR_DECLINATION(double TIME) noexcept {
  return declination_radians(harmonics_of_moment(TIME)) * kDegreesPerRadian;
}

SolarDay SOLAR_DAY(double TIME) noexcept {
  const double noon = std::floor(TIME) + 0.5;
  const Harmonics h = harmonics_of_moment(noon);
  const double declination = declination_radians(h);
  return {noon,
          std::sin(declination),
          std::cos(declination),
          declination_slope(h) * kDayAnglePerDay,
          equation_of_time_minutes(h) / 60.0,
          equation_of_time_slope(h) * kDayAnglePerDay / 60.0};
}

double SOLAR_ZENITH_ANGLE(const SolarSite& SITE, const SolarDay& DAY, double TIME) noexcept {
  // Within half a day of noon the declination moves by 0.2 degrees at most: to first
  // order its sine and cosine move by cos and -sin times that (0.0004 degrees off).
  const double days_from_noon = TIME - DAY.noon;
  const double declination_change = DAY.declination_rate * days_from_noon;
  const double sin_declination = DAY.sin_declination + DAY.cos_declination * declination_change;
  const double cos_declination = DAY.cos_declination - DAY.sin_declination * declination_change;
  const double eqt_hours = DAY.eqt_hours + DAY.eqt_rate * days_from_noon;
  const double ut_hours = (days_from_noon + 0.5) * 24.0;
  const double solar_time = ut_hours + SITE.longitude / 15.0 + eqt_hours;
  const double hour_angle = (solar_time - 12.0) * kRadiansPerHour;
  const double cos_zenith = SITE.sin_latitude * sin_declination +
                            SITE.cos_latitude * cos_declination * std::cos(hour_angle);
  // Rounding can carry the sum a little past +-1 with the sun in the zenith or the nadir.
  return std::acos(std::clamp(cos_zenith, -1.0, 1.0)) * kDegreesPerRadian;
}

double SOLAR_ZENITH_ANGLE(const SolarSite& SITE, double TIME) noexcept {
  return SOLAR_ZENITH_ANGLE(SITE, SOLAR_DAY(TIME), TIME);
}

ZenithRange DAILY_ZENITH_RANGE(const SolarSite& SITE, double TIME) noexcept {
  const double declination = SOLAR_DECLINATION(TIME);
  return {std::fabs(SITE.latitude - declination), 180.0 - std::fabs(SITE.latitude + declination)};
}

}  // namespace no2avk::time
