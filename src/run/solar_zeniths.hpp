#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>

#include "run/meas_times.hpp"
#include "run/twilight_times.hpp"
#include "time/solar_zenith.hpp"

namespace no2avk::run {

// The solar zenith angle of every measurement of a run (at the site as written and the
// measurement's own moment, twilight_times.hpp) and their twilight count, worked out on a
// thread of its own while the reference data are loaded and ahead of the measurement
// loop, which then only reads them. The sun of each UT day (time::SOLAR_DAY) is worked
// out once and kept in a table of the days met, so that a measurement costs a cosine and
// an arc cosine (some 40 ns). Without a thread (none can be started) they are all worked
// out at construction.
class SolarZeniths {
 public:
  // Starts on the N_MEAS measurements of `times`, which must outlive this object
  // unchanged. Throws std::bad_alloc when the angles cannot be held.
  SolarZeniths(const MeasTimes& times, const time::SolarSite& site);
  SolarZeniths(const SolarZeniths&) = delete;
  SolarZeniths& operator=(const SolarZeniths&) = delete;

  // The angle of measurement i (below N_MEAS), in degrees; waits until it is worked out.
  // One thread at a time.
  double operator[](std::size_t i) noexcept;

  // The twilight count of all of them; waits until they are worked out.
  const TwilightCount& count() noexcept;

 private:
  // Measurements worked out between two reports to the loop.
  static constexpr std::size_t kBlock = 4096;
  // Places for UT days, by day number modulo their count: eleven years, a series of
  // more finds a year's days in the places of the years before.
  static constexpr std::size_t kDayPlaces = 4096;

  struct DayPlace {
    double start;  // the UT day, days since 1970 at 00:00; NaN: none yet
    time::SolarDay sun;
  };

  void work_out() noexcept;
  double angle_at(double moment) noexcept;
  std::size_t wait_beyond(std::size_t i) noexcept;

  const MeasTimes& times_;
  time::SolarSite site_;
  std::size_t measurements_;
  std::unique_ptr<double[]> angles_;
  std::unique_ptr<DayPlace[]> days_;
  TwilightCount count_;
  std::atomic<std::size_t> ready_{0};  // angles_[0 .. ready_) and, at the end, count_
  std::size_t seen_ready_ = 0;         // ready_ as the reader last saw it
  std::jthread thread_;                // last: joined before the rest goes
};

}  // namespace no2avk::run
