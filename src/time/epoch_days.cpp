#include "time/epoch_days.hpp"

namespace no2avk::time {

std::int64_t DAYS_TO_NEW_YEAR(std::int64_t YEAR) noexcept {
  // 1 January belongs to the previous "March year" of the civil-from-days algorithm:
  // counting years from March puts the leap day at the end.
  const std::int64_t y = YEAR - 1;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  constexpr std::int64_t kDayOfMarchYear = 306;  // 1 January, counted from 1 March
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + kDayOfMarchYear;
  constexpr std::int64_t kDaysFromMarchYear0To1970 = 719468;
  return era * 146097 + day_of_era - kDaysFromMarchYear0To1970;
}

double DAYS_SINCE_1970(std::int32_t YEAR, double FRAC_DAY) noexcept {
  return static_cast<double>(DAYS_TO_NEW_YEAR(YEAR)) + (FRAC_DAY - 1.0);
}

}  // namespace no2avk::time
