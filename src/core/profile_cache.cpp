#include "core/profile_cache.hpp"

#include <algorithm>
#include <bit>

namespace no2avk::core {
namespace {

constexpr auto kDays = static_cast<std::size_t>(refdata::kTableDays);
constexpr std::size_t kSlots = refdata::kTableCount * kDays;
static_assert(kSlots + 1 == record::kProfilePlaces);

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
  if (key.filled && key.albedo_bits == albedo_bits) return {values, index, false};
  fill(values, LOCAL_TIME, ALBEDO, day);
  key = {true, albedo_bits};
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

}  // namespace no2avk::core
