// no2avk_demogen: writes a complete synthetic no2avk working directory (control file, time
// file, both kernel tables, the albedo maps of both climatology wavelengths). All values are
// made up; they only look plausible. See usage_text() for the options.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "demogen_exact.hpp"
#include "demogen_fields.hpp"
#include "demogen_options.hpp"
#include "demogen_times.hpp"
#include "demogen_writers.hpp"

namespace no2avk::demogen {
namespace {

// The numbers also go into the map file names. The albedo functions test for 494 and treat any
// other value as 380, so a further entry would only repeat the 380 nm values under a new name.
constexpr std::array<int, 2> kClimatologies{380, 494};

// Visits every node at compile time, so a changed coefficient that leaves the range stops the
// build. The day axis is skipped because exact values do not depend on it. Example: sunrise level
// 1 at albedo 0, latitude 85 and 350 nm gives 210910 - 24565 - 16500 = 169845, that is 0.169845.
constexpr bool exact_tables_fit_six_digits() {
  for (int t = 0; t < 2; ++t) {
    for (int k = 1; k <= kLevels; ++k) {
      for (const int a : kAlbedoNodes) {
        for (const int w : kWavelengthNodes) {
          for (const int l : kLatitudeNodes) {
            const auto v = exact::node_value_millionths(t, k, a, l, w);
            if (v < 100000 || v > 999999) return false;
          }
        }
      }
    }
  }
  return true;
}
static_assert(exact_tables_fit_six_digits(), "exact kernels must be 0.1 ... 0.999999");

// The exact branch uses the numeric value of the Twilight enumerator as its table index, so
// sunrise must stay 0 and sunset 1. It ignores d, which makes all twelve day records of a node
// equal.
double kernel_at_node(Twilight twilight, TableKind kind, int a, int w, int l, int d, int k) {
  if (kind == TableKind::exact) {
    return static_cast<double>(
               exact::node_value_millionths(static_cast<int>(twilight), k, a, l, w)) /
           1e6;
  }
  return synthetic_kernel(twilight, a, w, l, d, k);
}

// The 155,520 kernels of one table in file order: albedo outermost, then wavelength,
// latitude, day, and the 60 levels of one data record innermost.
std::vector<double> kernel_table_values(Twilight twilight, TableKind kind) {
  std::vector<double> values;
  // The factors are the lengths of the node arrays and must follow them by hand; a mismatch costs
  // a reallocation but not correctness.
  values.reserve(2 * 6 * 18 * 12 * kLevels);
  for (const int a : kAlbedoNodes) {
    for (const int w : kWavelengthNodes) {
      for (const int l : kLatitudeNodes) {
        for (const int d : kDayNodes) {
          for (int k = 1; k <= kLevels; ++k) {
            values.push_back(kernel_at_node(twilight, kind, a, w, l, d, k));
          }
        }
      }
    }
  }
  return values;
}

// Column 0 is centred at -179.5 and column 359 at 179.5; rows likewise run from the south, -89.5,
// to the north, 89.5.
double cell_longitude(int column) {
  return column - 179.5;
}
double cell_latitude(int row) {
  return row - 89.5;
}

// The month-independent part of every map cell, in file order.
struct MapSurface {
  std::vector<SurfaceCover> cover;
  std::vector<double> texture;  // relative, within +-2 %, so that the maps are not too smooth
};

// Draws one random number per cell in file order, so swapping the loops would both transpose the
// map and give each place another texture.
MapSurface map_surface(RandomState& rng) {
  MapSurface surface;
  surface.cover.reserve(kMapColumns * kMapRows);
  surface.texture.reserve(kMapColumns * kMapRows);
  for (int j = 0; j < kMapColumns; ++j) {
    for (int i = 0; i < kMapRows; ++i) {
      surface.cover.push_back(surface_cover(cell_longitude(j), cell_latitude(i)));
      surface.texture.push_back(1.0 + 0.02 * rng.symmetric());
    }
  }
  return surface;
}

// One month's map in file order (latitude row fastest within a longitude column).
std::vector<int> albedo_map_values(int month, int climatology_nm, MapKind kind,
                                   const MapSurface& surface) {
  std::vector<int> values(kMapColumns * kMapRows);
  if (kind == MapKind::constant) {
    std::fill(values.begin(), values.end(),
              exact::monthly_albedo_ten_thousandths(month, climatology_nm));
    return values;
  }
  for (std::size_t cell = 0; cell < values.size(); ++cell) {
    const double albedo =
        synthetic_albedo(surface.cover[cell], month, climatology_nm) * surface.texture[cell];
    // The second clamp is needed because texture is applied after synthetic_albedo has limited its
    // result: 0.9 * 1.02 = 0.918 goes back to 0.9 and is stored as 9000.
    values[cell] = static_cast<int>(std::lround(std::clamp(albedo, 0.02, 0.9) * 1e4));
  }
  return values;
}

std::string map_file_name(int month, int climatology_nm) {
  std::array<char, 32> name{};
  std::snprintf(name.data(), name.size(), "albedo_%02d_%dnm.dat", month, climatology_nm);
  return name.data();
}

// Writes the working directory; returns the number of files written.
int generate_directory(const DemoOptions& options) {
  const std::filesystem::path& dir = options.directory;
  std::filesystem::create_directories(dir);
  // This one generator serves the times first and the map texture later. Any extra draw before
  // map_surface changes the texture of the synthetic maps for the same --rng value.
  RandomState rng(options.rng);

  write_control_file(dir / "input_file_no2_avk.dat", options);
  const std::string time_file = time_file_name_as_opened(options.time_file);
  const auto times =
      twilight_times(options.measurements, options.latitude.value, options.longitude.value, rng);
  int files = 1;
  // With an empty name, dir / time_file would denote the directory itself, so no time file is
  // written or counted. The total is then 27 instead of 28.
  if (!time_file.empty()) {
    write_time_file(dir / time_file, times, options.crlf);
    ++files;
  }

  write_kernel_table(dir / "no2_avk_sr.dat", Twilight::sunrise,
                     kernel_table_values(Twilight::sunrise, options.tables), options.table_layout,
                     options.trailing_lines, options.crlf);
  write_kernel_table(dir / "no2_avk_ss.dat", Twilight::sunset,
                     kernel_table_values(Twilight::sunset, options.tables), options.table_layout,
                     options.trailing_lines, options.crlf);

  // Computed once outside the loops, so all 24 synthetic maps share the same coastlines and
  // texture and differ only by season and wavelength.
  const MapSurface surface = map_surface(rng);
  for (const int nm : kClimatologies) {
    for (int month = 1; month <= 12; ++month) {
      write_albedo_map(dir / map_file_name(month, nm),
                       albedo_map_values(month, nm, options.maps, surface), options.map_layout,
                       options.trailing_lines, options.crlf);
      ++files;
    }
  }
  return files + 2;  // and the two kernel tables
}

}  // namespace
}  // namespace no2avk::demogen

int main(int argc, char** argv) {
  namespace dg = no2avk::demogen;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  try {
    const dg::CommandLine line = dg::parse_command_line(args);
    // Help and version are handled before anything touches the disk, and help wins if both are
    // given.
    if (line.help) {
      std::cout << dg::usage_text();
      return 0;
    }
    if (line.version) {
      std::cout << "no2avk_demogen " NO2AVK_VERSION "\n";
      return 0;
    }
    const int files = dg::generate_directory(line.options);
    const std::string dir = line.options.directory.string();
    std::cout << "no2avk_demogen: wrote " << files << " input files to " << dir << "; next: no2avk "
              << dir << '\n';
  } catch (const std::invalid_argument& error) {
    // This handler has to precede the one for std::exception, which would also match; only here is
    // the usage text added.
    std::cerr << "no2avk_demogen: " << error.what() << '\n' << dg::usage_text();
    return 2;
  } catch (const std::exception& error) {
    // Failures such as a directory that cannot be created end here, with the same exit status 2 as
    // a bad command line.
    std::cerr << "no2avk_demogen: " << error.what() << '\n';
    return 2;
  }
  return 0;
}
