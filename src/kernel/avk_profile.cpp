#include "kernel/avk_profile.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <span>

#include "numeric/inter.hpp"
#include "numeric/spline.hpp"

namespace no2avk::kernel {
namespace {

using refdata::ALB_GRID;
using refdata::DAY_GRID;
using refdata::LAT_GRID;
using refdata::N_ALB;
using refdata::N_ALT;
using refdata::N_DAY;
using refdata::N_LAT;
using refdata::N_WL;
using refdata::WL_GRID;

// Flat positions in the intermediate arrays, 1-based indices, first index fastest.
constexpr std::size_t alb_index(int w, int l, int d, int k) noexcept {
  return static_cast<std::size_t>((w - 1) + N_WL * ((l - 1) + N_LAT * ((d - 1) + N_DAY * (k - 1))));
}
constexpr std::size_t day_index(int w, int l, int k) noexcept {
  return static_cast<std::size_t>((w - 1) + N_WL * ((l - 1) + N_LAT * (k - 1)));
}
constexpr std::size_t lat_index(int w, int k) noexcept {
  return static_cast<std::size_t>((w - 1) + N_WL * (k - 1));
}

// Each step below reduces the latitude nodes l_first .. l_last only, in the nesting
// wavelength, latitude, (day,) level with the level innermost. The literal profile runs
// them over all 18 latitudes; the two-latitude variant over the two that INTER reads.

// Albedo: the two albedo entries of one (w, l, d, k) are adjacent in the table, so they
// are handed to INTER in place. Outside 0..1 the straight line is extrapolated.
double albedo_value(const refdata::AvkTable& T, double ALBEDO, int w, int l, int d, int k) {
  return numeric::INTER(ALBEDO, ALB_GRID, T.albedo_pair(w, l, d, k)).Y;
}

void albedo_step(const refdata::AvkTable& T, double ALBEDO, int l_first, int l_last,
                 AvkWorkspace& work) {
  for (int w = 1; w <= N_WL; ++w) {
    for (int l = l_first; l <= l_last; ++l) {
      for (int d = 1; d <= N_DAY; ++d) {
        for (int k = 1; k <= N_ALT; ++k) {
          work.AVK_ALB[alb_index(w, l, d, k)] = albedo_value(T, ALBEDO, w, l, d, k);
        }
      }
    }
  }
}

// Day: the spline through the 12 day nodes of one (w, l, k), evaluated at the whole day.
// The day values lie N_WL * N_LAT apart in AVK_ALB and are gathered first (a plain copy).
void day_step(double day, int l_first, int l_last, AvkWorkspace& work) {
  std::array<double, N_DAY> along_day;
  for (int w = 1; w <= N_WL; ++w) {
    for (int l = l_first; l <= l_last; ++l) {
      for (int k = 1; k <= N_ALT; ++k) {
        for (int d = 1; d <= N_DAY; ++d) along_day[d - 1] = work.AVK_ALB[alb_index(w, l, d, k)];
        numeric::SPLINE(DAY_GRID, along_day, N_DAY, work.U, work.Y2A);
        work.AVK_DAY[day_index(w, l, k)] =
            numeric::SPLINT(DAY_GRID, along_day, work.Y2A, N_DAY, day);
      }
    }
  }
}

// Latitude: INTER over all 18 nodes. Latitudes outside l_first .. l_last stay 0 in the
// gathered column; the two-latitude variant relies on INTER never reading them.
void latitude_step(double LATITUDE, int l_first, int l_last, AvkWorkspace& work) {
  std::array<double, N_LAT> along_lat{};
  for (int w = 1; w <= N_WL; ++w) {
    for (int k = 1; k <= N_ALT; ++k) {
      for (int l = l_first; l <= l_last; ++l) along_lat[l - 1] = work.AVK_DAY[day_index(w, l, k)];
      work.AVK_LAT[lat_index(w, k)] = numeric::INTER(LATITUDE, LAT_GRID, along_lat).Y;
    }
  }
}

// Wavelength: the spline through the 6 wavelength nodes of one level; AVK_LAT holds them
// contiguously.
void wavelength_step(double WAVELENGTH, AvkWorkspace& work, AvkProfile& AVK_PROFILE) {
  const std::span<const double> avk_lat(work.AVK_LAT);
  for (int k = 1; k <= N_ALT; ++k) {
    const std::span<const double> along_wl = avk_lat.subspan(lat_index(1, k), N_WL);
    numeric::SPLINE(WL_GRID, along_wl, N_WL, work.U, work.Y2A);
    AVK_PROFILE[k - 1] = numeric::SPLINT(WL_GRID, along_wl, work.Y2A, N_WL, WAVELENGTH);
  }
}

}  // namespace

namespace {

constexpr std::size_t kAlbSize = std::size_t{N_WL} * N_LAT * N_DAY * N_ALT;
constexpr std::size_t kDaySize = std::size_t{N_WL} * N_LAT * N_ALT;
constexpr std::size_t kLatSize = std::size_t{N_WL} * N_ALT;

}  // namespace

AvkWorkspace::AvkWorkspace()
    : storage_(std::make_unique_for_overwrite<double[]>(kAlbSize + kDaySize + kLatSize)) {
  AVK_ALB = {storage_.get(), kAlbSize};
  AVK_DAY = {storage_.get() + kAlbSize, kDaySize};
  AVK_LAT = {storage_.get() + kAlbSize + kDaySize, kLatSize};
}

void COMPUTE_AVK_PROFILE(const refdata::AvkTables& tables, double LOCAL_TIME, double ALBEDO,
                         double day, double LATITUDE, double WAVELENGTH, AvkWorkspace& work,
                         AvkProfile& AVK_PROFILE, refdata::TableChoice choice) {
  const refdata::AvkTable& T = refdata::table_for(tables, LOCAL_TIME, choice);
  albedo_step(T, ALBEDO, 1, N_LAT, work);
  day_step(day, 1, N_LAT, work);
  latitude_step(LATITUDE, 1, N_LAT, work);
  wavelength_step(WAVELENGTH, work, AVK_PROFILE);
}

void compute_avk_profile_at_two_latitudes(const refdata::AvkTables& tables, double LOCAL_TIME,
                                          double ALBEDO, double day, double LATITUDE,
                                          double WAVELENGTH, AvkWorkspace& work,
                                          AvkProfile& AVK_PROFILE, refdata::TableChoice choice) {
  const refdata::AvkTable& T = refdata::table_for(tables, LOCAL_TIME, choice);
  const int J = numeric::inter_nodes(LATITUDE, LAT_GRID);
  albedo_step(T, ALBEDO, J, J + 1, work);
  day_step(day, J, J + 1, work);
  latitude_step(LATITUDE, J, J + 1, work);
  wavelength_step(WAVELENGTH, work, AVK_PROFILE);
}

namespace {

// Position of the first of the N_DAY values of one day spline in AvkDaySplines, for the
// wavelength w, the held latitude node j (0 for J, 1 for J+1) and the level k, 1-based w, k.
constexpr std::size_t day_spline_index(int w, int j, int k) noexcept {
  return static_cast<std::size_t>(N_DAY * ((k - 1) + N_ALT * (j + 2 * (w - 1))));
}

}  // namespace

AvkDaySplines::AvkDaySplines() : storage_(std::make_unique_for_overwrite<double[]>(2 * kValues)) {}

void prepare_avk_day_splines(const refdata::AvkTables& tables, double LOCAL_TIME, double ALBEDO,
                             double LATITUDE, AvkWorkspace& work, AvkDaySplines& splines,
                             refdata::TableChoice choice) {
  const refdata::AvkTable& T = refdata::table_for(tables, LOCAL_TIME, choice);
  const int J = numeric::inter_nodes(LATITUDE, LAT_GRID);
  splines.LATITUDE = LATITUDE;
  splines.J = J;
  const std::span<double> values = splines.along_day();
  const std::span<double> second = splines.second_derivatives();
  for (int w = 1; w <= N_WL; ++w) {
    for (int j = 0; j < 2; ++j) {
      for (int k = 1; k <= N_ALT; ++k) {
        const std::span<double> along_day = values.subspan(day_spline_index(w, j, k), N_DAY);
        // The albedo step of the same (w, l, d, k), stored here rather than in AVK_ALB.
        for (int d = 1; d <= N_DAY; ++d) along_day[d - 1] = albedo_value(T, ALBEDO, w, J + j, d, k);
        numeric::SPLINE(DAY_GRID, along_day, N_DAY, work.U,
                        second.subspan(day_spline_index(w, j, k), N_DAY));
      }
    }
  }
}

void compute_avk_profile_from_day_splines(const AvkDaySplines& splines, double day,
                                          double WAVELENGTH, AvkWorkspace& work,
                                          AvkProfile& AVK_PROFILE) {
  const std::span<const double> values = splines.along_day();
  const std::span<const double> second = splines.second_derivatives();
  const int J = splines.J;
  for (int w = 1; w <= N_WL; ++w) {
    for (int j = 0; j < 2; ++j) {
      for (int k = 1; k <= N_ALT; ++k) {
        const std::size_t at = day_spline_index(w, j, k);
        work.AVK_DAY[day_index(w, J + j, k)] = numeric::SPLINT(
            DAY_GRID, values.subspan(at, N_DAY), second.subspan(at, N_DAY), N_DAY, day);
      }
    }
  }
  latitude_step(splines.LATITUDE, J, J + 1, work);
  wavelength_step(WAVELENGTH, work, AVK_PROFILE);
}

}  // namespace no2avk::kernel
