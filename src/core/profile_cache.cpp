#include "core/profile_cache.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <limits>
#include <vector>

#include "safety/parallel_jobs.hpp"

namespace no2avk::core {
namespace {

constexpr auto kDays = static_cast<std::size_t>(refdata::kTableDays);
constexpr std::size_t kSlots = refdata::kTableCount * kDays;
static_assert(kSlots + 1 == record::kProfilePlaces);

// A local time that chooses each table under either table choice: the tables depend on
// nothing else of it.
constexpr std::array<double, refdata::kTableCount> kLocalTimeOfTable = {6.0, 18.0};
constexpr std::size_t kNoState = std::numeric_limits<std::size_t>::max();

}  // namespace

ProfileCache::ProfileCache()
    : keys_(kSlots),
      slots_(std::make_unique_for_overwrite<kernel::AvkProfile[]>(kSlots + 1)),
      prepared_states_(kPreparedStates) {}

ProfileCache::ProfileCache(const refdata::AvkTables& tables, double LATITUDE, double WAVELENGTH,
                           refdata::TableChoice choice)
    : ProfileCache() {
  start(tables, LATITUDE, WAVELENGTH, choice);
}

void ProfileCache::start(const refdata::AvkTables& tables, double LATITUDE, double WAVELENGTH,
                         refdata::TableChoice choice) noexcept {
  tables_ = &tables;
  latitude_ = LATITUDE;
  wavelength_ = WAVELENGTH;
  choice_ = choice;
  std::fill(keys_.begin(), keys_.end(), SlotKey{});
  computed_ = 0;
  prepared_ = 0;
}

ProfileCache::Profile ProfileCache::profile(double LOCAL_TIME, double ALBEDO, double day) {
  // The slot of the chosen table and a whole day, or kSlots for a day that has none.
  const int day_index = refdata::table_day_index(day);
  const std::size_t index = day_index < 0 ? kSlots
                                          : refdata::table_index(LOCAL_TIME, choice_) * kDays +
                                                static_cast<std::size_t>(day_index);
  kernel::AvkProfile& values = slots_[index];
  const std::uint64_t albedo_bits = std::bit_cast<std::uint64_t>(ALBEDO);
  if (index == kSlots) {
    fill(values, LOCAL_TIME, ALBEDO, day);
    return {values, index, true};
  }
  SlotKey& key = keys_[index];
  if (key.filled && key.albedo_bits == albedo_bits) {
    const bool fresh = !key.handed_out;
    key.handed_out = true;
    return {values, index, fresh};
  }
  fill(values, LOCAL_TIME, ALBEDO, day);
  key = {true, true, albedo_bits};
  return {values, index, true};
}

const kernel::AvkDaySplines* ProfileCache::day_splines(double LOCAL_TIME, double ALBEDO) {
  const PreparedKey key{refdata::table_index(LOCAL_TIME, choice_),
                        std::bit_cast<std::uint64_t>(ALBEDO)};
  for (std::size_t i = 0; i < prepared_; ++i) {
    const PreparedKey& held = prepared_keys_[i];
    if (held.table == key.table && held.albedo_bits == key.albedo_bits) {
      return &prepared_states_[i];
    }
  }
  if (prepared_ == kPreparedStates) return nullptr;
  kernel::AvkDaySplines& splines = prepared_states_[prepared_];
  kernel::prepare_avk_day_splines(*tables_, LOCAL_TIME, ALBEDO, latitude_, work_, splines, choice_);
  prepared_keys_[prepared_++] = key;
  return &splines;
}

void ProfileCache::fill(kernel::AvkProfile& values, double LOCAL_TIME, double ALBEDO, double day) {
  if (const kernel::AvkDaySplines* splines = day_splines(LOCAL_TIME, ALBEDO)) {
    kernel::compute_avk_profile_from_day_splines(*splines, day, wavelength_, work_, values);
  } else {
    kernel::compute_avk_profile_at_two_latitudes(*tables_, LOCAL_TIME, ALBEDO, day, latitude_,
                                                 wavelength_, work_, values, choice_);
  }
  ++computed_;
}

void ProfileCache::compute_all(std::span<const double, refdata::kTableDays> albedo_of_day,
                               unsigned threads, record::MeasurementSink* sink) {
  for (std::size_t table = 0; table < refdata::kTableCount; ++table) {
    if (refdata::table_index(kLocalTimeOfTable[table], choice_) != table) return;
  }
  // The state of each slot: its table and the albedo of its day, in the order of the
  // slots; a slot beyond the prepared states is left to profile().
  const std::size_t prepared_before = prepared_;
  std::array<std::size_t, kSlots> state_of_slot{};
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    const PreparedKey key{slot / kDays, std::bit_cast<std::uint64_t>(albedo_of_day[slot % kDays])};
    std::size_t state = 0;
    while (state < prepared_ && !(prepared_keys_[state].table == key.table &&
                                  prepared_keys_[state].albedo_bits == key.albedo_bits)) {
      ++state;
    }
    if (state == prepared_ && prepared_ < kPreparedStates) prepared_keys_[prepared_++] = key;
    state_of_slot[slot] = state < prepared_ ? state : kNoState;
  }

  const std::size_t workers = std::clamp<std::size_t>(threads, 1, kSlots);
  std::vector<kernel::AvkWorkspace> work(workers);
  // One pass of threads: each prepares its share of the new states, then computes a run
  // of neighbouring slots (so that no two write the same cache line), preparing a state
  // it needs that nobody has taken yet, or waiting for the thread that has. A thread only
  // waits for a state another is busy preparing, so all of them always get on.
  enum : int { kUnclaimed, kPreparing, kReady };
  std::vector<std::atomic<int>> status(prepared_);
  for (std::size_t state = 0; state < prepared_before; ++state) status[state].store(kReady);
  const auto ready = [&](std::size_t state, kernel::AvkWorkspace& own_work) {
    int expected = kUnclaimed;
    if (status[state].compare_exchange_strong(expected, kPreparing)) {
      const PreparedKey& key = prepared_keys_[state];
      kernel::prepare_avk_day_splines(*tables_, kLocalTimeOfTable[key.table],
                                      std::bit_cast<double>(key.albedo_bits), latitude_, own_work,
                                      prepared_states_[state], choice_);
      status[state].store(kReady);
      status[state].notify_all();
      return;
    }
    for (int now = expected; now != kReady; now = status[state].load()) status[state].wait(now);
  };
  const auto compute = [&](std::size_t k) {
    for (std::size_t state = prepared_before + k; state < prepared_; state += workers) {
      ready(state, work[k]);
    }
    for (std::size_t slot = kSlots * k / workers; slot < kSlots * (k + 1) / workers; ++slot) {
      const std::size_t state = state_of_slot[slot];
      if (state == kNoState) continue;
      ready(state, work[k]);
      const double day = refdata::kFirstTableDay + static_cast<double>(slot % kDays);
      kernel::compute_avk_profile_from_day_splines(prepared_states_[state], day, wavelength_,
                                                   work[k], slots_[slot]);
      keys_[slot] = {true, false, prepared_keys_[state].albedo_bits};
      if (sink != nullptr) sink->take_ahead(slot, slots_[slot]);
    }
  };
  io::run_jobs(workers, compute);
  computed_ += std::count_if(state_of_slot.begin(), state_of_slot.end(),
                             [](std::size_t state) { return state != kNoState; });
}

}  // namespace no2avk::core
