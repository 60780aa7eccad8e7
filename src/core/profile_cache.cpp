#include "core/profile_cache.hpp"

#include <bit>

namespace no2avk::run {
namespace {

constexpr auto kDays = static_cast<std::size_t>(refdata::kTableDays);
constexpr std::size_t kSlots = refdata::kTableCount * kDays;

// The slot of a table and a whole day, or kSlots for a day that has none. The table is
// the one COMPUTE_AVK_PROFILE chooses.
std::size_t slot_index(double LOCAL_TIME, refdata::TableChoice choice, double day) noexcept {
  const int day_index = refdata::table_day_index(day);
  if (day_index < 0) return kSlots;
  return refdata::table_index(LOCAL_TIME, choice) * kDays + static_cast<std::size_t>(day_index);
}

}  // namespace

ProfileCache::ProfileCache(const refdata::AvkTables& tables, double LATITUDE, double WAVELENGTH,
                           refdata::TableChoice choice)
    : tables_(tables),
      latitude_(LATITUDE),
      wavelength_(WAVELENGTH),
      choice_(choice),
      keys_(kSlots),
      slots_(std::make_unique_for_overwrite<Slot[]>(kSlots + 1)),
      prepared_states_(kPreparedStates) {}

ProfileCache::Profile ProfileCache::profile(double LOCAL_TIME, double ALBEDO, double day) {
  const std::size_t index = slot_index(LOCAL_TIME, choice_, day);
  Slot& slot = slots_[index];
  const std::uint64_t albedo_bits = std::bit_cast<std::uint64_t>(ALBEDO);
  if (index == kSlots) {
    fill(slot, LOCAL_TIME, ALBEDO, day);
  } else if (SlotKey& key = keys_[index]; !key.filled || key.albedo_bits != albedo_bits) {
    fill(slot, LOCAL_TIME, ALBEDO, day);
    key = {true, albedo_bits};
  }
  return {slot.values, slot.fields};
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
  kernel::prepare_avk_day_splines(tables_, LOCAL_TIME, ALBEDO, latitude_, work_, splines, choice_);
  prepared_keys_[prepared_++] = key;
  return &splines;
}

void ProfileCache::fill(Slot& slot, double LOCAL_TIME, double ALBEDO, double day) {
  if (const kernel::AvkDaySplines* splines = day_splines(LOCAL_TIME, ALBEDO)) {
    kernel::compute_avk_profile_from_day_splines(*splines, day, wavelength_, work_, slot.values);
  } else {
    kernel::compute_avk_profile_at_two_latitudes(tables_, LOCAL_TIME, ALBEDO, day, latitude_,
                                                 wavelength_, work_, slot.values, choice_);
  }
  format_kernel_fields(slot.fields.data(), slot.values);
  ++computed_;
}

}  // namespace no2avk::run
