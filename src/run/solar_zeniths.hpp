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
// an arc cosine (some 40 ns). A run whose result holds no angle (the text result, the
// check) needs only the count: its measurements are then told from their cosines
// (TwilightCosines), without the arc cosine, and no angle is kept.
//
// The angles are kept only until they are read: the thread works a few blocks ahead of
// the reader (kKeptAngles of them, in a ring) and waits for it there, so that the angles
// of 500,000 measurements take 128 KiB instead of 4 MB. Without a thread (none can be
// started) the reader works out each block as it comes to it.
enum class ZenithUse {
  kAngles,         // every angle, by operator[], and the count
  kTwilightCount,  // the count alone
};

class SolarZeniths {
 public:
  // Starts on the N_MEAS measurements of `times`, which must outlive this object
  // unchanged. Throws std::bad_alloc when the kept angles cannot be held.
  SolarZeniths(const MeasTimes& times, const time::SolarSite& site,
               ZenithUse use = ZenithUse::kAngles);
  ~SolarZeniths();
  SolarZeniths(const SolarZeniths&) = delete;
  SolarZeniths& operator=(const SolarZeniths&) = delete;

  // The angle of measurement i (below N_MEAS), in degrees; waits until it is worked out.
  // The angles are read in order (i never below the one before it), by one thread, and
  // not after count(). Only for ZenithUse::kAngles.
  double operator[](std::size_t i) noexcept;

  // The twilight count of all of them; waits until they are worked out. The angles not
  // read by then are passed over.
  const TwilightCount& count() noexcept;

 private:
  // Measurements worked out between two reports to the reader, and the angles kept.
  static constexpr std::size_t kBlock = 4096;
  static constexpr std::size_t kKeptAngles = 4 * kBlock;
  // Places for UT days, by day number modulo their count: eleven years, a series of
  // more finds a year's days in the places of the years before.
  static constexpr std::size_t kDayPlaces = 4096;
  // `read_` once the reader reads no more angles.
  static constexpr std::size_t kAllRead = static_cast<std::size_t>(-1);

  struct DayPlace {
    double start;  // the UT day, days since 1970 at 00:00; NaN: none yet
    time::SolarDay sun;
  };

  void work_out() noexcept;
  void work_out_block(std::size_t first) noexcept;
  void wait_for_room(std::size_t end) noexcept;
  void release_kept_angles() noexcept;
  const time::SolarDay& day_of(double moment) noexcept;
  double angle_at(double moment) noexcept;
  bool outside_twilight_at(double moment) noexcept;
  std::size_t wait_beyond(std::size_t i) noexcept;

  const MeasTimes& times_;
  time::SolarSite site_;
  std::size_t measurements_;
  std::unique_ptr<double[]> angles_;  // kKeptAngles, by i % kKeptAngles; null for the count
  TwilightCosines cosines_;
  std::unique_ptr<DayPlace[]> days_;
  time::SolarDay unplaced_day_{};      // the sun of a day without a place in days_
  TwilightCount counting_;             // of the blocks worked out so far
  TwilightCount count_;                // of all of them, once the last block is worked out
  std::atomic<std::size_t> ready_{0};  // angles [0 .. ready_) worked out and, at the end, count_
  // The first measurement of the block the reader is in, or kAllRead.
  std::atomic<std::size_t> read_{0};
  std::size_t seen_ready_ = 0;   // ready_ as the reader last saw it
  std::size_t next_report_ = 0;  // the first measurement of the reader's next block
  bool threaded_ = false;        // worked out by thread_, else by the reader
  std::jthread thread_;          // last: joined before the rest goes
};

}  // namespace no2avk::run
