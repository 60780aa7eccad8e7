#include "core/measurement_loop.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "refdata/avk_table.hpp"
#include "time/jjdat.hpp"
#include "time/loctime.hpp"

namespace no2avk::core {

double clamp_day(double day) noexcept {
  if (day < refdata::kFirstTableDay) return refdata::kFirstTableDay;
  if (day > refdata::kLastTableDay) return refdata::kLastTableDay;
  return day;
}

int albedo_month(double day) noexcept {
  // Leap years are not considered here, unlike in the calendar date: day 60 of a leap year
  // is 29 February but takes the March albedo.
  int month = 0;
  for (int m = 0; m < 12 && time::MONTH_START[m] <= day; ++m) month = m + 1;
  return month;
}

std::int32_t result_year(double year) noexcept {
  // A plain conversion of a year outside the 32-bit range would be undefined; held at the
  // range ends instead, it still shows as six asterisks. No NaN year can be read, but one
  // would show as asterisks too.
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  if (std::isnan(year)) return std::numeric_limits<std::int32_t>::min();
  if (year >= kMax) return std::numeric_limits<std::int32_t>::max();
  if (year <= kMin) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(year);
}

// The local time of each measurement as LOCTIME_FCT gives it, with the equation of time
// computed once per date: a time series has many measurements on each date, next to each
// other or (a series of several years) a year apart.
//
// LOCAL_TIME = EQT / 60 + (HOUR - LON_WEST / 15), and only EQT depends on the date.
// LOCTIME_FCT at longitude 0 and hour 0 is EQT / 60 + 0.0, that term alone; adding the
// mean time to it is then the last step of LOCTIME_FCT, so the local time is the same
// double. (Only an EQT / 60 of -0.0 turns into 0.0, and a local time of -0.0 into 0.0,
// which is the same side of noon.)
//
// The term is kept for the previous date and in a table of the dates seen, one row per
// whole day 15..349 (the loop hands over nothing else) with a few places for years, the
// year compared bit for bit; a year that finds its place taken replaces the one there. The
// table lives in the workspace, so the loop allocates nothing.
class LocalTimes {
 public:
  // Forgets every date and serves a site at `lon_west` (degrees west).
  void start(double lon_west) noexcept {
    lon_west_ = lon_west;
    day_ = std::numeric_limits<double>::quiet_NaN();  // no date yet
    year_bits_ = 0;
    filled_.fill(false);
  }

  double operator()(double day, double year, double hour) noexcept {
    const std::uint64_t year_bits = std::bit_cast<std::uint64_t>(year);
    if (!(day == day_) || year_bits != year_bits_) {
      eqt_hours_ = eqt_hours(day, year, year_bits);
      day_ = day;
      year_bits_ = year_bits;
    }
    return eqt_hours_ + (hour - lon_west_ / 15.0);
  }

 private:
  static constexpr int kYearPlaces = 16;

  struct DateTerm {
    std::uint64_t year_bits;
    double eqt_hours;
  };

  static double eqt_of(double day, double year) noexcept {
    return time::LOCTIME_FCT(time::JJDAT(day, year), 0.0, 0.0);
  }

  double eqt_hours(double day, double year, std::uint64_t year_bits) noexcept {
    const int day_index = refdata::table_day_index(day);
    if (day_index < 0) return eqt_of(day, year);
    // Consecutive years differ in the high bits of their mantissa; the multiplication
    // spreads them over the place number.
    const std::size_t place = (year_bits * 0x9E3779B97F4A7C15ULL) >> 60;
    const std::size_t index = static_cast<std::size_t>(day_index) * kYearPlaces + place;
    DateTerm& term = terms_[index];
    if (!filled_[index] || term.year_bits != year_bits) {
      term = {year_bits, eqt_of(day, year)};
      filled_[index] = true;
    }
    return term.eqt_hours;
  }

  double lon_west_ = 0.0;
  double day_ = std::numeric_limits<double>::quiet_NaN();
  std::uint64_t year_bits_ = 0;
  double eqt_hours_ = 0.0;
  std::array<DateTerm, std::size_t{refdata::kTableDays} * kYearPlaces> terms_;
  std::array<bool, std::size_t{refdata::kTableDays} * kYearPlaces> filled_{};
};

namespace {

// The albedo of a measurement on the (clamped) `day`: that of the day's month in the
// climatology, else the control file's.
double albedo_on(const LoopInputs& inputs, double day) noexcept {
  return inputs.climatology_albedo ? inputs.SITE_ALBEDO[albedo_month(day) - 1] : inputs.ALBEDO;
}

// The albedo of each whole table day (index 0 for day 15).
std::array<double, refdata::kTableDays> albedo_of_days(const LoopInputs& inputs) noexcept {
  std::array<double, refdata::kTableDays> albedos{};
  for (std::size_t d = 0; d < albedos.size(); ++d) {
    albedos[d] = albedo_on(inputs, refdata::kFirstTableDay + static_cast<double>(d));
  }
  return albedos;
}

}  // namespace

LoopWorkspace::LoopWorkspace() : local_times_(std::make_unique<LocalTimes>()) {}

LoopWorkspace::~LoopWorkspace() = default;

void run_measurement_loop(const LoopInputs& inputs, const LoopTimes& times,
                          LoopWorkspace& workspace, record::MeasurementSink& sink) {
  ProfileCache& profiles = workspace.profiles_;
  profiles.start(inputs.tables, inputs.LATITUDE, inputs.WAVELENGTH, inputs.table_choice);
  if (workspace.all_profiles_threads_ > 0) {
    profiles.compute_all(albedo_of_days(inputs), workspace.all_profiles_threads_, &sink);
  }
  LocalTimes& local_times = *workspace.local_times_;
  // LOCTIME_FCT counts longitude positive to the west.
  local_times.start(-inputs.LONGITUDE);

  const std::span<const double> years = times.years;
  const std::span<const double> frac_days = times.frac_days;
  const bool split_here = times.days.empty();
  for (std::size_t i = 0; i < years.size(); ++i) {
    const DayAndHour time =
        split_here ? split_day(frac_days[i]) : DayAndHour{times.days[i], times.hours[i]};
    const double day = clamp_day(time.day);
    const double albedo = albedo_on(inputs, day);
    const double local_time = local_times(day, years[i], time.hour);
    const ProfileCache::Profile profile = profiles.profile(local_time, albedo, day);
    // The record shows the local time that chose the table: of day, or as it stands. The
    // solar zenith angle chooses nothing; a run that shows it sets it.
    sink.take(record::MeasurementRecord{
        result_year(years[i]), frac_days[i],
        refdata::choosing_local_time(local_time, inputs.table_choice),
        refdata::table_index(local_time, inputs.table_choice), albedo,
        std::numeric_limits<double>::quiet_NaN(), profile.values, profile.place, profile.fresh});
  }
}

}  // namespace no2avk::core
