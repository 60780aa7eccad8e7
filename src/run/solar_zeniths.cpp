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
      angles_(use == ZenithUse::kAngles ? std::make_unique_for_overwrite<double[]>(kKeptAngles)
                                        : nullptr),
      days_(std::make_unique<DayPlace[]>(kDayPlaces)) {
  for (std::size_t d = 0; d < kDayPlaces; ++d) {
    days_[d].start = std::numeric_limits<double>::quiet_NaN();
  }
  try {
    thread_ =
        io::start_thread_with_termination_signals_blocked<std::jthread>([this] { work_out(); });
    threaded_ = true;
  } catch (const std::system_error&) {
  }
}

// A thread waiting for the reader to make room goes on to the end (the angles no longer
// kept) and is joined.
SolarZeniths::~SolarZeniths() {
  release_kept_angles();
}

void SolarZeniths::work_out() noexcept {
  for (std::size_t first = 0; first < measurements_; first += kBlock) {
    wait_for_room(std::min(first + kBlock, measurements_));
    work_out_block(first);
  }
}

// Measurements first .. first + kBlock - 1 (as far as there are), then reported: their
// angles are ready, and with the last block the count.
void SolarZeniths::work_out_block(std::size_t first) noexcept {
  const std::span<const double> years = times_.years();
  const std::span<const double> frac_days = times_.frac_days();
  const std::span<const long> lines = times_.lines();
  const std::size_t end = std::min(first + kBlock, measurements_);
  for (std::size_t i = first; i < end; ++i) {
    const double moment = measurement_moment(years[i], frac_days[i]);
    const auto index = static_cast<std::int32_t>(i);
    if (angles_ == nullptr) {
      counting_.add_outside(index, lines[i], outside_twilight_at(moment), site_, moment);
      continue;
    }
    const double angle = angle_at(moment);
    angles_[i % kKeptAngles] = angle;
    counting_.add(index, lines[i], angle, site_, moment);
  }
  if (end == measurements_) count_ = counting_;  // published with the last block
  ready_.store(end, std::memory_order_release);
  ready_.notify_all();
}

// Waits until the angles up to `end` have room: the reader has left the block they take
// the place of (or reads no more).
void SolarZeniths::wait_for_room(std::size_t end) noexcept {
  if (angles_ == nullptr || end <= kKeptAngles) return;
  const std::size_t needed = end - kKeptAngles;
  std::size_t read = read_.load(std::memory_order_acquire);
  while (read < needed) {
    read_.wait(read, std::memory_order_acquire);
    read = read_.load(std::memory_order_acquire);
  }
}

void SolarZeniths::release_kept_angles() noexcept {
  read_.store(kAllRead, std::memory_order_release);
  read_.notify_all();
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

// Waits until measurement i is worked out (working it out here where there is no thread).
std::size_t SolarZeniths::wait_beyond(std::size_t i) noexcept {
  std::size_t ready = ready_.load(std::memory_order_acquire);
  while (ready <= i && ready < measurements_) {
    if (threaded_) {
      ready_.wait(ready, std::memory_order_acquire);
    } else {
      work_out_block(ready);
    }
    ready = ready_.load(std::memory_order_acquire);
  }
  return ready;
}

// The reader reports the block it is at as it enters it, so that the thread may work out
// the angles that take the place of the blocks before.
double SolarZeniths::operator[](std::size_t i) noexcept {
  if (i >= next_report_) {
    const std::size_t block = i - i % kBlock;
    read_.store(block, std::memory_order_release);
    read_.notify_all();
    next_report_ = block + kBlock;
  }
  if (i >= seen_ready_) seen_ready_ = wait_beyond(i);
  return angles_[i % kKeptAngles];
}

const TwilightCount& SolarZeniths::count() noexcept {
  release_kept_angles();
  if (measurements_ > 0) seen_ready_ = wait_beyond(measurements_ - 1);
  return count_;
}

}  // namespace no2avk::run
