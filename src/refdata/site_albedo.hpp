#pragma once

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace no2avk::io {
class ReadObserver;
}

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
  // Map column (1-based) of the south-west cell of the four.
  int west_column = 0;
};

// The wavelength in nm of the climatology whose maps a run at `wavelength` nm reads: 380
// below ALB_WL_SPLIT, else 494.
int albedo_climatology_nm(double wavelength) noexcept;

// The map file of month m (1..12) for a run at `wavelength` nm.
std::string albedo_map_name(int month, double wavelength);

// LOAD_SITE_ALBEDO: reads the twelve monthly maps of the climatology wavelength chosen by
// WAVELENGTH from `dir` (one map buffer serves all months) and interpolates each
// bilinearly, latitude first, then longitude, to LATITUDE (-85..85) and LONGITUDE
// (-179.5..179.5). Runs whatever the albedo switch says. A map value that a record leaves
// unread (slash, null value) keeps the previous month's value, 0 in January. Throws
// io::FileError on a missing map (which is not created), a value that cannot be read, or
// an early end of file ("map column J", J = 1..360 the record being read).
//
// `observer`, when given, watches each map being read: every record of 180 values (as
// stored, cells left unread included) and the end of each file. Without one, only the two
// map columns around the site are converted and held (the only ones the site albedo and
// the cells around it come from); every other record is checked value by value with the
// same errors, as a start-up need not convert 358 of every 360 records.
SiteAlbedo LOAD_SITE_ALBEDO(const std::filesystem::path& dir, double WAVELENGTH, double LATITUDE,
                            double LONGITUDE, io::ReadObserver* observer = nullptr);

// The twelve monthly maps of one climatology wavelength, held whole, from which the site
// albedo of any site can be reduced.
struct AlbedoMaps {
  int nm = 0;  // the climatology wavelength, 380 or 494
  // Month by month, column (west to east) by column, each column's N_MAP_LAT values from
  // south to north.
  std::vector<double> values;
  std::array<std::string, 12> map_file{};  // display name of each month's map
  // The values of column j (1..N_MAP_LON) of month `month` (1..12).
  std::span<const double> column(int month, int j) const noexcept;
};

// LOAD_ALBEDO_MAPS: reads the twelve maps of the climatology wavelength chosen by
// WAVELENGTH from `dir` whole, with the reads, the buffer shared by the months and the
// errors of LOAD_SITE_ALBEDO (which converts only the two columns of its site).
AlbedoMaps LOAD_ALBEDO_MAPS(const std::filesystem::path& dir, double WAVELENGTH);

// The site albedo of LATITUDE (-85..85) and LONGITUDE (-179.5..179.5) from maps held whole:
// the very values, cells and names that LOAD_SITE_ALBEDO gives for that site.
SiteAlbedo site_albedo_from_maps(const AlbedoMaps& maps, double LATITUDE, double LONGITUDE);

// The range of a plausible surface albedo; map cells and site values outside it are a fill
// value or a damaged record.
inline constexpr double ALBEDO_LOW = 0.0;
inline constexpr double ALBEDO_HIGH = 1.0;

// True when the site albedo of month m (1..12) is no albedo: below 0, above 1, or not a
// number. Then a map value the site takes is damaged or a fill value.
bool site_albedo_is_implausible(const SiteAlbedo& site, int month) noexcept;

// The warning about month m, e.g. "site albedo of month 3 is -249.25, outside 0..1 (cells
// around the site: 0.0523, -999, 0.0531, 0.0527)", the cells in the order of
// corner_cells; empty when the value is plausible. The cells are written in the shortest
// form that reads back as the same double, the site albedo to six significant digits
// (more when six would round it onto 0 or 1).
std::string site_albedo_warning(const SiteAlbedo& site, int month);

}  // namespace no2avk::refdata
