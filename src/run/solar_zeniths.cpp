#include "run/solar_zeniths.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <system_error>

#include "safety/termination_cleanup.hpp"

namespace no2avk::run {

SolarZeniths::SolarZeniths(const MeasTimes& times, const time::SolarSite& site, ZenithUse use)
    : times_(times),
      site_(site),
      measurements_(times.years().size()),
      angles_(use == ZenithUse::kAngles ? std::make_unique_for_overwrite<double[]>(measurements_)
                                        : nullptr),
      days_(std::make_unique<DayPlace[]>(kDayPlaces)) {
  for (std::size_t d = 0; d < kDayPlaces; ++d) {
    days_[d].start = std::numeric_limits<double>::quiet_NaN();
  }
  try {
    thread_ =
        io::start_thread_with_termination_signals_blocked<std::jthread>([this] { work_out(); });
  } catch (const std::system_error&) {
    work_out();
  }
}

void SolarZeniths::work_out() noexcept {
  const std::span<const double> years = times_.years();
  const std::span<const double> frac_days = times_.frac_days();
  const std::span<const long> lines = times_.lines();
  TwilightCount count;
  for (std::size_t first = 0; first < measurements_; first += kBlock) {
    const std::size_t end = std::min(first + kBlock, measurements_);
    for (std::size_t i = first; i < end; ++i) {
      const double moment = measurement_moment(years[i], frac_days[i]);
      const auto index = static_cast<std::int32_t>(i);
      if (angles_ == nullptr) {
        count.add_outside(index, lines[i], outside_twilight_at(moment), site_, moment);
        continue;
      }
      angles_[i] = angle_at(moment);
      count.add(index, lines[i], angles_[i], site_, moment);
    }
    if (end == measurements_) count_ = count;  // published with the last block
    ready_.store(end, std::memory_order_release);
    ready_.notify_all();
  }
}

// time::SOLAR_DAY(moment), from the table where it is there.
const time::SolarDay& SolarZeniths::day_of(double moment) noexcept {
  const double start = std::floor(moment);
  // A day number far beyond any calendar has no place (nor a meaning): it is worked out
  // into a place of its own every time.
  if (!(std::fabs(start) < 1e15)) {
    unplaced_day_ = time::SOLAR_DAY(moment);
    return unplaced_day_;
  }
  const auto number = static_cast<std::uint64_t>(static_cast<std::int64_t>(start));
  DayPlace& place = days_[number % kDayPlaces];
  if (place.start != start) place = {start, time::SOLAR_DAY(moment)};
  return place.sun;
}

// The same double as time::SOLAR_ZENITH_ANGLE(site_, moment).
double SolarZeniths::angle_at(double moment) noexcept {
  return time::SOLAR_ZENITH_ANGLE(site_, day_of(moment), moment);
}

// outside_twilight(angle_at(moment)), mostly without the arc cosine.
bool SolarZeniths::outside_twilight_at(double moment) noexcept {
  return cosines_.outside(time::SOLAR_ZENITH_COSINE(site_, day_of(moment), moment));
}

std::size_t SolarZeniths::wait_beyond(std::size_t i) noexcept {
  std::size_t ready = ready_.load(std::memory_order_acquire);
  while (ready <= i && ready < measurements_) {
    ready_.wait(ready, std::memory_order_acquire);
    ready = ready_.load(std::memory_order_acquire);
  }
  return ready;
}

double SolarZeniths::operator[](std::size_t i) noexcept {
  if (i >= seen_ready_) seen_ready_ = wait_beyond(i);
  return angles_[i];
}

const TwilightCount& SolarZeniths::count() noexcept {
  if (measurements_ > 0) seen_ready_ = wait_beyond(measurements_ - 1);
  return count_;
}

}  // namespace no2avk::run
