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
// loop, which then only reads them: some 90 ns a measurement (a sine and cosine each of
// the day angle and the declination, a cosine, an arc cosine) that the loop does not
// pay. Without a thread (none can be started) they are all worked out at construction.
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

  void work_out() noexcept;
  std::size_t wait_beyond(std::size_t i) noexcept;

  const MeasTimes& times_;
  time::SolarSite site_;
  std::size_t measurements_;
  std::unique_ptr<double[]> angles_;
  TwilightCount count_;
  std::atomic<std::size_t> ready_{0};  // angles_[0 .. ready_) and, at the end, count_
  std::size_t seen_ready_ = 0;         // ready_ as the reader last saw it
  std::jthread thread_;                // last: joined before the rest goes
};

}  // namespace no2avk::run
