#include "core/reference_data.hpp"

#include <mutex>
#include <system_error>

#include "refdata/avk_tables.hpp"
#include "safety/input_changes.hpp"
#include "safety/paths.hpp"

namespace no2avk::core {
namespace {

// The file layer notes the file it reads (for its reports of a failed allocation) and the
// first input that changed while it was read, process-wide: loads take turns.
std::mutex g_load_turn;

// One climatology whole, or, when its January map is not there, the error its load met.
ReferenceData::Climatology load_climatology(const std::filesystem::path& dir, std::size_t place) {
  const double wavelength = kClimatologyWavelength[place];
  ReferenceData::Climatology climatology;
  const io::WorkFile january = io::in_directory(dir, refdata::albedo_map_name(1, wavelength));
  std::error_code error;
  if (std::filesystem::exists(january.path, error)) {
    climatology.maps = refdata::LOAD_ALBEDO_MAPS(dir, wavelength);
    return climatology;
  }
  try {
    climatology.maps = refdata::LOAD_ALBEDO_MAPS(dir, wavelength);
  } catch (const io::FileError& missing) {
    climatology.missing = missing;
  }
  return climatology;
}

// Runs `load` in its turn. A file truncated while it was read reads as zeros past its new
// end, which may stop the read with any error: the change is what to report, as a run
// reports it.
template <class Load>
ReferenceData in_turn(Load&& load) {
  const std::scoped_lock turn(g_load_turn);
  try {
    ReferenceData data = load();
    io::throw_if_an_input_changed();
    return data;
  } catch (const io::FileError&) {
    io::throw_if_an_input_changed();
    throw;
  }
}

}  // namespace

std::size_t climatology_place(double wavelength) noexcept {
  return refdata::albedo_climatology_nm(wavelength) == kClimatologyNm[0] ? 0 : 1;
}

ReferenceData load_reference_data(const std::filesystem::path& dir,
                                  std::array<bool, 2> climatologies) {
  return in_turn([&] {
    io::require_directory(dir);
    ReferenceData data;
    refdata::LOAD_AVK_TABLES(dir, data.tables);
    for (std::size_t place = 0; place < kClimatologyNm.size(); ++place) {
      if (climatologies[place]) data.climatologies[place] = load_climatology(dir, place);
    }
    return data;
  });
}

ReferenceData load_reference_data_for_site(const std::filesystem::path& dir, double LATITUDE,
                                           double LONGITUDE, double WAVELENGTH) {
  return in_turn([&] {
    io::require_directory(dir);
    ReferenceData data{refdata::tables_holding(refdata::site_latitude_nodes(LATITUDE)), {}, {}};
    refdata::LOAD_AVK_TABLES(dir, data.tables);
    data.site =
        ReferenceData::SiteLoad{LATITUDE, LONGITUDE, refdata::albedo_climatology_nm(WAVELENGTH),
                                refdata::LOAD_SITE_ALBEDO(dir, WAVELENGTH, LATITUDE, LONGITUDE)};
    return data;
  });
}

}  // namespace no2avk::core
