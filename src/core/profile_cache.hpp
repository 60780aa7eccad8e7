#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "kernel/avk_profile.hpp"
#include "record/measurement_record.hpp"
#include "refdata/avk_table.hpp"

namespace no2avk::core {

// The kernel profiles of one run, each computed once and shared by every measurement with
// the same inputs.
//
// COMPUTE_AVK_PROFILE depends on nothing but the table that the local time chooses (by the
// run's refdata::TableChoice, fixed for the run), the albedo, the whole day, the latitude and the
// wavelength. The last two are fixed for a run, and the measurement loop clamps the day to the
// whole days 15..349, so a run of any length has at most 2 x 335 distinct profiles. The cache holds
// one slot per table and day, allocated at construction: the albedo the slot's profile was computed
// for and the 60 values. The slots are the profile places of record::MeasurementRecord.
//
// A slot is reused only when the albedo is the same double bit for bit (not merely equal:
// -0.0 and 0.0 stay apart), so a reused profile is the one a fresh computation would give.
// A different albedo for the same table and day (which the monthly albedo never produces,
// as a day lies in one month) recomputes the slot. A day that is not a whole number in
// 15..349 is computed afresh every time.
//
// Misses are computed from day splines (kernel::prepare_avk_day_splines), made once per
// table and albedo when first needed and evaluated at the day of each miss: with the
// monthly albedo a run has at most 12 albedos for each of the 2 tables, with the control
// file's albedo just one. Both give the profile of COMPUTE_AVK_PROFILE bit for bit. Should
// more distinct albedos appear than there are prepared states, the rest are computed with
// kernel::compute_avk_profile_at_two_latitudes, which is identical too. Nothing is
// allocated after construction; start() makes the cache ready for another run.
class ProfileCache {
 public:
  // A cache for no run yet: start() must come before profile().
  ProfileCache();
  // A cache started for the run of `tables`, LATITUDE, WAVELENGTH and `choice`.
  ProfileCache(const refdata::AvkTables& tables, double LATITUDE, double WAVELENGTH,
               refdata::TableChoice choice = refdata::TableChoice::kLocalTimeOfDay);
  ProfileCache(const ProfileCache&) = delete;
  ProfileCache& operator=(const ProfileCache&) = delete;

  // Forgets every profile and prepared state and serves the run of `tables` (which must
  // outlive that run and stay unchanged meanwhile; they need hold only the two latitude
  // nodes around LATITUDE), LATITUDE, WAVELENGTH and the table choice. Allocates nothing.
  void start(const refdata::AvkTables& tables, double LATITUDE, double WAVELENGTH,
             refdata::TableChoice choice) noexcept;

  struct Profile {
    std::span<const double, refdata::N_ALT> values;  // AVK_PROFILE
    std::size_t place;                               // its slot, < record::kProfilePlaces
    bool fresh;                                      // computed by this call
  };

  // The profile of COMPUTE_AVK_PROFILE(LOCAL_TIME, ALBEDO, day, LATITUDE, WAVELENGTH,
  // choice), from the table that LOCAL_TIME chooses under the run's choice. The span stays
  // valid until the next call.
  Profile profile(double LOCAL_TIME, double ALBEDO, double day);

  // Computes the profiles of both tables and every whole table day now, each at the albedo
  // that `albedo_of_day` gives for its day (index 0 for day 15), on up to `threads`
  // threads: the day splines of each table and distinct albedo first, then the days.
  // Each is the profile profile() would compute, bit for bit, and is still handed out
  // fresh by the first call that asks for it (with the same albedo; another albedo
  // computes the slot again, as always). For a long run, which reaches most of them
  // anyway: their computation, some 15 ms on one core, then takes a few milliseconds
  // before the loop instead of holding up its first rows. Allocates the threads' work.
  // Each profile is also handed to `sink`'s take_ahead, when given, on the thread that
  // computed it.
  void compute_all(std::span<const double, refdata::kTableDays> albedo_of_day, unsigned threads,
                   record::MeasurementSink* sink = nullptr);

  refdata::TableChoice table_choice() const noexcept { return choice_; }

  // Number of profiles computed since start (calls that found no slot to reuse).
  std::int64_t computed() const noexcept { return computed_; }

  // Number of (table, albedo) day-spline states prepared since start; at most
  // kPreparedStates.
  std::size_t prepared() const noexcept { return prepared_; }

  static constexpr std::size_t kPreparedStates = refdata::kTableCount * 12;  // 12 months

 private:
  // What a slot was computed for; its profile is current only when `filled`.
  struct SlotKey {
    bool filled = false;
    bool handed_out = false;  // by profile(), since it was computed
    std::uint64_t albedo_bits = 0;
  };

  // What a prepared state was made for: the table (0 sunrise, 1 sunset) and the albedo.
  struct PreparedKey {
    std::size_t table;
    std::uint64_t albedo_bits;
  };

  void fill(kernel::AvkProfile& values, double LOCAL_TIME, double ALBEDO, double day);
  // The day splines of the table that LOCAL_TIME chooses and ALBEDO, prepared now if they
  // are new; null when every prepared state is taken by other albedos.
  const kernel::AvkDaySplines* day_splines(double LOCAL_TIME, double ALBEDO);

  const refdata::AvkTables* tables_ = nullptr;
  double latitude_ = 0.0;
  double wavelength_ = 0.0;
  refdata::TableChoice choice_ = refdata::TableChoice::kLocalTimeOfDay;
  kernel::AvkWorkspace work_;
  std::vector<SlotKey> keys_;  // sunrise days 15..349, then sunset days 15..349
  // The profiles, left uninitialised until computed, so that a short run touches only
  // the memory of the slots it uses; one more at the end for a day outside the slots,
  // recomputed on every call.
  std::unique_ptr<kernel::AvkProfile[]> slots_;
  std::int64_t computed_ = 0;
  std::array<PreparedKey, kPreparedStates> prepared_keys_{};
  std::vector<kernel::AvkDaySplines> prepared_states_;  // kPreparedStates, filled in order
  std::size_t prepared_ = 0;
};

}  // namespace no2avk::core
