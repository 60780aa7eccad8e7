#include "time/jjdat.hpp"

#include <cmath>

namespace no2avk::time {

DATE JJDAT(double DAY, double YEAR) noexcept {
  std::array<double, 12> MS = MONTH_START;
  // fmod is exact and carries the sign of YEAR; a year with a fraction never divides.
  if (std::fmod(YEAR, 4.0) == 0.0) {
    for (int m = 2; m < 12; ++m) MS[m] += 1.0;
  }

  // The month is the last one starting at or before DAY. The search starts at February,
  // so a DAY below 1 (which callers must not pass) stays in January.
  int month = 12;
  for (int m = 1; m < 12; ++m) {
    if (MS[m] > DAY) {
      month = m;
      break;
    }
  }

  return {(DAY - MS[month - 1]) + 1.0, static_cast<double>(month), YEAR};
}

}  // namespace no2avk::time
