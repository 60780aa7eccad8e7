#pragma once

#include <array>
#include <filesystem>
#include <string>

namespace no2avk::refdata {

inline constexpr double ALB_WL_SPLIT = 450.0;  // nm: below it the 380 nm maps, else 494 nm
inline constexpr int N_MAP_LON = 360;
inline constexpr int N_MAP_LAT = 180;

// The albedo climatology reduced to the site, January .. December, with what the
// warnings about damaged maps need to name.
struct SiteAlbedo {
  std::array<double, 12> SITE_ALBEDO{};
  std::array<std::string, 12> map_file{};  // display name of each month's map
  // The four map cells around the site, per month: (south-west, south-east, north-west,
  // north-east), the cells of the two rows and two columns whose interval INTER uses (at
  // a cell centre the cell itself and its northern and eastern neighbours, whose weight
  // is then 0; at longitude 179.5 columns 359 and 360).
  std::array<std::array<double, 4>, 12> corner_cells{};
};

// The map file of month m (1..12) for a run at `wavelength` nm.
std::string albedo_map_name(int month, double wavelength);

// LOAD_SITE_ALBEDO: reads the twelve monthly maps of the climatology wavelength chosen by
// WAVELENGTH from `dir` (one map buffer serves all months) and interpolates each
// bilinearly, latitude first, then longitude, to LATITUDE (-85..85) and LONGITUDE
// (-179.5..179.5). Runs whatever the albedo switch says. A map value that a record leaves
// unread (slash, null value) keeps the previous month's value, 0 in January. Throws
// io::FileError on a missing map (which is not created), a value that cannot be read, or
// an early end of file ("map column J", J = 1..360 the record being read).
SiteAlbedo LOAD_SITE_ALBEDO(const std::filesystem::path& dir, double WAVELENGTH, double LATITUDE,
                            double LONGITUDE);

}  // namespace no2avk::refdata
