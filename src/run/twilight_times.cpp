/*
 * Counts the measurements taken while the sun is outside twilight and words the warning about
 * them. Each one is added with its site and moment; the count keeps an example line and whether
 * twilight was out of reach on all the days concerned, which decides how the warning ends.
 */
#include "run/twilight_times.hpp"

#include <cstddef>
#include <span>

#include "io/number_text.hpp"
#include "run/meas_loop.hpp"
#include "time/epoch_days.hpp"

namespace no2avk::run {
namespace {

// Whether the sun passes through twilight at the site on the day of `moment`.
bool day_has_twilight(const time::SolarSite& site, double moment) noexcept {
  const time::ZenithRange range = time::DAILY_ZENITH_RANGE(site, moment);
  // Asks whether the day's span of angles, noon to midnight, meets the twilight span: in polar day
  // midnight stays below kDaylightZenith, in polar night noon stays above kNightZenith.
  return range.noon <= kNightZenith && range.midnight >= kDaylightZenith;
}

}  // namespace

time::SolarSite solar_site(const RUN_PARAMS& params) noexcept {
  return time::SOLAR_SITE(params.LATITUDE_IN, params.LONGITUDE_IN);
}

double measurement_moment(double year, double frac_day) noexcept {
  return time::DAYS_SINCE_1970(result_year(year), frac_day);
}

bool TwilightCount::warns() const noexcept {
  // Widened because outside * 100 passes the 32-bit limit from 21,474,837 on. A share exactly at
  // the limit does not warn, nor do zero measurements.
  return std::int64_t{outside} * 100 > std::int64_t{kMostOutsideTwilightPercent} * measurements;
}

TwilightCosines::TwilightCosines() noexcept
    : daylight_(time::zenith_cosine_of_angle(kDaylightZenith)),
      night_(time::zenith_cosine_of_angle(kNightZenith)) {}

void TwilightCount::add(std::int32_t index, long line, double zenith, const time::SolarSite& site,
                        double moment) noexcept {
  add_outside(index, line, outside_twilight(zenith), site, moment);
}

void TwilightCount::add_outside(std::int32_t index, long line, bool out_of_twilight,
                                const time::SolarSite& site, double moment) noexcept {
  ++measurements;
  if (!out_of_twilight) return;
  // Keeps the lowest file line whatever the order of calls: 40 then 12 leaves 12. The increment
  // must stay left of ||, where it always runs.
  if (outside++ == 0 || line < first_outside_line) {
    first_outside = index;
    first_outside_line = line;
  }
  // One day with twilight settles the flag, which spares later calls the daily range.
  if (all_on_days_without_twilight && day_has_twilight(site, moment)) {
    all_on_days_without_twilight = false;
  }
}

std::string twilight_warning_text(const TwilightCount& count, long line) {
  if (!count.warns()) return {};
  // One wording for every count, as for the years, so that scripts can match it.
  std::string text = std::to_string(count.outside) + " of " + std::to_string(count.measurements) +
                     " measurements are in daylight or at night (solar zenith angle < " +
                     io::shortest_text(kDaylightZenith) + " or > " +
                     io::shortest_text(kNightZenith) + " degrees), e.g. line " +
                     std::to_string(line) + ": the kernels are for twilight";
  text += count.all_on_days_without_twilight
              ? ", which the sun does not reach at this site on those days (polar day or night)"
              : "; are the times in UT?";
  return text;
}

}  // namespace no2avk::run
