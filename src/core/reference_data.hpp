#pragma once

#include <array>
#include <filesystem>
#include <optional>

#include "io/error.hpp"
#include "refdata/avk_table.hpp"
#include "refdata/site_albedo.hpp"

namespace no2avk::core {

// What no2avk::Tables holds: the kernel tables and the albedo climatology, either whole
// (for any site) or as a run at one site loads them.
struct ReferenceData {
  refdata::AvkTables tables;

  // One climatology wavelength held whole, or the error that loading it met when its
  // January map was missing; neither when it was not asked for.
  struct Climatology {
    std::optional<refdata::AlbedoMaps> maps;
    std::optional<io::FileError> missing;
  };
  std::array<Climatology, 2> climatologies;  // 380 nm, then 494 nm

  // A load for one site: its working site, the climatology wavelength and the site albedo.
  struct SiteLoad {
    double LATITUDE;
    double LONGITUDE;
    int nm;
    refdata::SiteAlbedo site_albedo;
  };
  std::optional<SiteLoad> site;
};

// The climatology wavelengths, in the order of ReferenceData::climatologies, and a
// wavelength in each that takes it.
inline constexpr std::array<int, 2> kClimatologyNm{380, 494};
inline constexpr std::array<double, 2> kClimatologyWavelength{380.0, 494.0};

// The place of the climatology that a run at `wavelength` nm takes.
std::size_t climatology_place(double wavelength) noexcept;

// ReferenceData for any site (Tables::load: the climatologies of `climatologies`, true for
// those to load) and for one site (Tables::load_for_site, the site and wavelength already
// range-checked).
ReferenceData load_reference_data(const std::filesystem::path& dir,
                                  std::array<bool, 2> climatologies);
ReferenceData load_reference_data_for_site(const std::filesystem::path& dir, double LATITUDE,
                                           double LONGITUDE, double WAVELENGTH);

}  // namespace no2avk::core
