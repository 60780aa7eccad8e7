#pragma once

#include <array>
#include <span>
#include <vector>

#include "refdata/avk_table.hpp"

namespace no2avk::kernel {

using AvkProfile = std::array<double, refdata::N_ALT>;  // AVK_PROFILE, level k at k - 0.5 km

// The intermediate arrays of one profile, allocated once for the run and overwritten by
// every call: AVK_ALB (6, 18, 12, 60), AVK_DAY (6, 18, 60), AVK_LAT (6, 60), the spline
// scratch.
class AvkWorkspace {
 public:
  AvkWorkspace();
  std::vector<double> AVK_ALB;
  std::vector<double> AVK_DAY;
  std::vector<double> AVK_LAT;
  std::array<double, 12> U{};
  std::array<double, 12> Y2A{};
};

// COMPUTE_AVK_PROFILE: the kernel profile of one measurement. Chooses AVK_SR when
// LOCAL_TIME <= 12 (and AVK_SS otherwise, a NaN included), then reduces the table linearly
// in albedo (extrapolated outside 0..1), by spline in day, linearly in latitude and by
// spline in wavelength. `day` is the whole day of year, 15..349; LATITUDE -85..85;
// WAVELENGTH 350..550. Allocates nothing.
void COMPUTE_AVK_PROFILE(const refdata::AvkTables& tables, double LOCAL_TIME, double ALBEDO,
                         double day, double LATITUDE, double WAVELENGTH, AvkWorkspace& work,
                         AvkProfile& AVK_PROFILE);

}  // namespace no2avk::kernel
