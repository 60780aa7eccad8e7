#include "refdata/site_albedo.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "io/error.hpp"
#include "io/list_read.hpp"
#include "io/list_skip.hpp"
#include "io/number_text.hpp"
#include "io/read_observer.hpp"
#include "io/record_reader.hpp"
#include "numeric/inter.hpp"
#include "safety/input_text.hpp"
#include "safety/paths.hpp"

namespace no2avk::refdata {
namespace {

// Cell centres of the climatology grid. The integer index converted to double minus an
// exact half-degree offset, so every node is exact.
struct MapAxes {
  std::array<double, N_MAP_LAT> MAP_LAT{};
  std::array<double, N_MAP_LON> MAP_LON{};
  MapAxes() {
    for (int i = 1; i <= N_MAP_LAT; ++i) MAP_LAT[i - 1] = static_cast<double>(i - 1) - 89.5;
    for (int j = 1; j <= N_MAP_LON; ++j) MAP_LON[j - 1] = static_cast<double>(j - 1) - 179.5;
  }
};

// One month's map, column after column: a file record is one longitude column of
// N_MAP_LAT values from south to north, and is kept contiguous here so that the latitude
// step reads it as one table. The same buffer serves all twelve months, so a value a
// record leaves unread (a slash, a null value) keeps the previous month's value, 0 in
// January. The buffer holds the columns first .. last only: every column for an observer,
// which sees each record, else the two the site needs.
class AlbedoMap {
 public:
  AlbedoMap(int first, int last)
      : first_(first),
        last_(last),
        values_(static_cast<std::size_t>(last - first + 1) * N_MAP_LAT, 0.0) {}

  std::span<double> column(int j) noexcept {
    return std::span<double>(values_).subspan(std::size_t(j - first_) * N_MAP_LAT, N_MAP_LAT);
  }
  double operator()(int j, int i) const noexcept {
    return values_[std::size_t(j - first_) * N_MAP_LAT + std::size_t(i - 1)];
  }

  // Reads the map of `file`: the columns held are converted, every other record is
  // checked value by value all the same.
  void read(const io::WorkFile& file, io::ReadObserver* observer, io::RecordShapes& shapes) {
    io::RecordReader reader = io::open_records(file.path, file.display);
    std::array<double, N_MAP_LAT> scratch;
    for (int j = 1; j <= N_MAP_LON; ++j) {
      const bool held = j >= first_ && j <= last_;
      const io::ListReadInfo info =
          held ? io::read_reals(reader, column(j)) : io::skip_reals(reader, scratch, shapes);
      if (observer != nullptr) observer->list_read(reader, info, column(j));
      if (info.end == io::ListEnd::kEndOfFile) {
        throw io::end_of_file_error(file.display, reader.line_number() + 1,
                                    "map column " + std::to_string(j));
      }
    }
    if (observer != nullptr) observer->file_done(reader);
  }

 private:
  int first_;
  int last_;
  std::vector<double> values_;
};

}  // namespace

int albedo_climatology_nm(double wavelength) noexcept {
  return wavelength < ALB_WL_SPLIT ? 380 : 494;
}

std::string albedo_map_name(int month, double wavelength) {
  std::string name = "albedo_00_" + std::to_string(albedo_climatology_nm(wavelength)) + "nm.dat";
  name[7] = static_cast<char>('0' + month / 10);
  name[8] = static_cast<char>('0' + month % 10);
  return name;
}

namespace {

// The site albedo of month m and the four map cells around the site, from a map whose
// columns `column(j)` gives (at least col and col + 1). Latitude first, then longitude,
// each intermediate kept in double precision: this order fixes the rounding of the site
// value. The longitude step reads the columns col and col + 1 alone, so only theirs are
// interpolated; the rest of ALB_AT_LAT stays 0.
template <class Column>
void reduce_month_to_site(const MapAxes& axes, Column&& column, int row, int col, double LATITUDE,
                          double LONGITUDE, int m, SiteAlbedo& site) {
  std::array<double, N_MAP_LON> ALB_AT_LAT{};
  for (const int j : {col, col + 1}) {
    ALB_AT_LAT[j - 1] = numeric::INTER(LATITUDE, axes.MAP_LAT, column(j)).Y;
  }
  site.SITE_ALBEDO[m - 1] = numeric::INTER(LONGITUDE, axes.MAP_LON, ALB_AT_LAT).Y;
  const auto cell = [&](int j, int i) { return column(j)[static_cast<std::size_t>(i - 1)]; };
  site.corner_cells[m - 1] = {cell(col, row), cell(col + 1, row), cell(col, row + 1),
                              cell(col + 1, row + 1)};
}

}  // namespace

SiteAlbedo LOAD_SITE_ALBEDO(const std::filesystem::path& dir, double WAVELENGTH, double LATITUDE,
                            double LONGITUDE, io::ReadObserver* observer) {
  const MapAxes axes;
  SiteAlbedo site;

  // The two rows and two columns whose cells the bilinear step blends.
  const int row = numeric::inter_nodes(LATITUDE, axes.MAP_LAT);
  const int col = numeric::inter_nodes(LONGITUDE, axes.MAP_LON);
  site.west_column = col;
  AlbedoMap ALB_MAP = observer != nullptr ? AlbedoMap(1, N_MAP_LON) : AlbedoMap(col, col + 1);

  io::RecordShapes shapes;
  for (int m = 1; m <= 12; ++m) {
    const io::WorkFile file = io::in_directory(dir, albedo_map_name(m, WAVELENGTH));
    ALB_MAP.read(file, observer, shapes);
    reduce_month_to_site(
        axes, [&](int j) { return ALB_MAP.column(j); }, row, col, LATITUDE, LONGITUDE, m, site);
    site.map_file[m - 1] = file.display;
  }
  return site;
}

namespace {

// Where column j of month `month` begins in AlbedoMaps::values.
std::size_t map_column_start(int month, int j) noexcept {
  return (static_cast<std::size_t>(month - 1) * N_MAP_LON + static_cast<std::size_t>(j - 1)) *
         std::size_t{N_MAP_LAT};
}

}  // namespace

std::span<const double> AlbedoMaps::column(int month, int j) const noexcept {
  return std::span<const double>(values).subspan(map_column_start(month, j), N_MAP_LAT);
}

AlbedoMaps LOAD_ALBEDO_MAPS(const std::filesystem::path& dir, double WAVELENGTH) {
  AlbedoMaps maps;
  maps.nm = albedo_climatology_nm(WAVELENGTH);
  maps.values.resize(std::size_t{12} * N_MAP_LON * N_MAP_LAT);
  AlbedoMap ALB_MAP(1, N_MAP_LON);
  io::RecordShapes shapes;
  for (int m = 1; m <= 12; ++m) {
    const io::WorkFile file = io::in_directory(dir, albedo_map_name(m, WAVELENGTH));
    ALB_MAP.read(file, nullptr, shapes);
    for (int j = 1; j <= N_MAP_LON; ++j) {
      const std::span<const double> column = ALB_MAP.column(j);
      std::copy(column.begin(), column.end(), maps.values.begin() + map_column_start(m, j));
    }
    maps.map_file[m - 1] = file.display;
  }
  return maps;
}

SiteAlbedo site_albedo_from_maps(const AlbedoMaps& maps, double LATITUDE, double LONGITUDE) {
  const MapAxes axes;
  SiteAlbedo site;
  const int row = numeric::inter_nodes(LATITUDE, axes.MAP_LAT);
  const int col = numeric::inter_nodes(LONGITUDE, axes.MAP_LON);
  site.west_column = col;
  for (int m = 1; m <= 12; ++m) {
    reduce_month_to_site(
        axes, [&](int j) { return maps.column(m, j); }, row, col, LATITUDE, LONGITUDE, m, site);
    site.map_file[m - 1] = maps.map_file[m - 1];
  }
  return site;
}

bool site_albedo_is_implausible(const SiteAlbedo& site, int month) noexcept {
  const double albedo = site.SITE_ALBEDO[static_cast<std::size_t>(month - 1)];
  return !(albedo >= ALBEDO_LOW && albedo <= ALBEDO_HIGH);
}

namespace {

// An interpolated albedo to six significant digits, unless these round a value outside
// 0..1 onto a bound (1.0000001 to 1): then all the digits it needs.
void append_site_value(std::string& text, double value) {
  char digits[32];
  const std::to_chars_result result =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
  double rounded = 0.0;
  std::from_chars(digits, result.ptr, rounded);
  if (rounded >= 0.0 && rounded <= 1.0) {
    io::append_shortest_text(text, value);
  } else {
    text.append(digits, result.ptr);
  }
}

}  // namespace

std::string site_albedo_warning(const SiteAlbedo& site, int month) {
  if (!site_albedo_is_implausible(site, month)) return {};
  const auto m = static_cast<std::size_t>(month - 1);
  std::string text = "site albedo of month " + std::to_string(month) + " is ";
  append_site_value(text, site.SITE_ALBEDO[m]);
  text += ", outside 0..1 (cells around the site: ";
  for (std::size_t c = 0; c < site.corner_cells[m].size(); ++c) {
    if (c > 0) text += ", ";
    // Map values as the file has them.
    io::append_shortest_text(text, site.corner_cells[m][c]);
  }
  text += ')';
  return text;
}

}  // namespace no2avk::refdata
