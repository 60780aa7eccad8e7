#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "netcdf/chunk_image.hpp"
#include "netcdf/netcdf_file.hpp"
#include "netcdf/netcdf_library.hpp"
#include "netcdf/result_chunks.hpp"
#include "record/measurement_record.hpp"
#include "refdata/avk_table.hpp"
#include "run/run_params.hpp"
#include "safety/output_file.hpp"

namespace no2avk::run {

// Storage, as measured on the 500,000-measurement demo run and on ten years of sorted
// twice-daily times (bench/run_bench.cpp writes both beside the text result):
//  - The kernel of a measurement depends on its table, whole day and albedo only, so a
//    series repeats itself from year to year. A chunk of one level along time holds years
//    of that level within deflate's 32 KiB window, where the repeats are found; chunks of
//    whole profiles (240 bytes a measurement) see only weeks and came out four times
//    larger and twice as slow to write.
//  - 32-bit floats keep 7 significant digits where the text result shows 4. Doubles add
//    four bytes of rounding noise per value: 19.2 MB instead of 15.6 MB, 40 % more run
//    time, and 0.104 of the text bytes for the ten years.
//  - Shuffle and deflate level 1 for every per-measurement variable (a byte has nothing to
//    shuffle). Deflating the time, the day and the local solar time, whose low bytes
//    differ from one measurement to the next, made the file 10.9 MB instead of 15.2 MB,
//    in no more time now that it happens beside the loop.
//  - The solar zenith angle in 32-bit floats too (1e-5 degrees, where the series is good
//    to 0.2): in doubles it added 3.0 MB to the 500,000 measurements, in floats 1.5 MB.
//  - 32,768 measurements per chunk: fewer, larger chunks compressed better and faster
//    than 8,192, and more did not gain.
//  - Tried and not kept, as no faster: bit rounding of the kernel to 20 significant bits
//    (16 bits made the file larger), the kernel without shuffle (16.5 MB), an in-memory
//    file of its final size from the start.
//  - Deflating the kernel takes zlib 0.34 s for the 120 MB of 500,000 measurements on one
//    core, more than the whole text run, and HDF5's own filter pipeline more. The program
//    therefore makes the chunks itself, on worker threads beside the measurement loop
//    (result_chunks.hpp), with ISA-L where it is installed (0.06 s for the same bytes,
//    and 13 % smaller streams), and HDF5 puts them into the file as they are
//    (chunk_image.hpp); the netCDF library writes the rest.
inline constexpr std::size_t kNetcdfLevels = refdata::N_ALT;
inline constexpr std::size_t kNetcdfChunkLength = 32768;  // measurements per chunk along time
inline constexpr int kNetcdfDeflateLevel = 1;
inline constexpr int kNetcdfYearFill = NC_FILL_INT;

// The per-measurement variables, their storage and their order in a block.
enum NetcdfVariable : std::size_t {
  kTimeVariable,
  kYearVariable,
  kDayVariable,
  kAvkVariable,
  kTwilightVariable,
  kLocalTimeVariable,
  kAlbedoVariable,
  kSolarZenithVariable,
  kMeasurementVariable,
};
// clang-format off
inline constexpr std::array<ChunkedVariable, 9> kNetcdfVariables{{
    // name                bytes  levels         shuffle deflate
    {"time",               8,     1,             true,   true},
    {"year",               4,     1,             true,   true},
    {"day_of_year",        8,     1,             true,   true},
    {"avk",                4,     kNetcdfLevels, true,   true},
    {"twilight",           1,     1,             false,  true},
    {"local_solar_time",   8,     1,             true,   true},
    {"surface_albedo",     8,     1,             true,   true},
    {"solar_zenith_angle", 4,     1,             true,   true},
    {"measurement",        4,     1,             true,   true},
}};
// clang-format on

// The writer behind NetcdfResultFile: the file's layout and attributes (netcdf_layout.cpp)
// and the measurements, gathered in blocks of one chunk (netcdf_file.cpp).
struct NetcdfWriter {
  NetcdfWriter(const std::filesystem::path& dir, const RUN_PARAMS& params,
               std::int32_t measurements, const NetcdfRunInfo& info);
  ~NetcdfWriter();
  NetcdfWriter(const NetcdfWriter&) = delete;
  NetcdfWriter& operator=(const NetcdfWriter&) = delete;

  void check(int status) const;
  void put_text(int varid, const char* name, std::string_view text) const;
  void put_double(int varid, const char* name, double value) const;
  int define(NetcdfVariable variable, nc_type type, int dims, const int* dimids);
  void define_station(const std::string& station);
  void define_albedo_source(const RUN_PARAMS& params);
  void define_global_attributes(const RUN_PARAMS& params, const NetcdfRunInfo& info);
  struct SiteCoordinate {
    const char* name;  // also its standard name
    const char* long_name;
    const char* units;
    double as_written;
    double working;
    const char* working_means;
  };
  int define_site_coordinate(const SiteCoordinate& coordinate);
  std::vector<unsigned char> make_layout(const RUN_PARAMS& params, const NetcdfRunInfo& info);
  void define_file(const RUN_PARAMS& params, const NetcdfRunInfo& info);
  void write_fixed(const RUN_PARAMS& params, const NetcdfRunInfo& info) const;
  void take(const record::MeasurementRecord& record);
  void point_at_filling_block();
  void store_tile(std::size_t end);
  void flush_block();
  void close();

  std::string name = NETCDF_RESULT_FILE;
  const NetcdfLibrary& nc;
  io::AtomicOutputFile temp;
  int ncid = -1;
  std::size_t measurements;
  std::size_t chunk_length;
  int time_dim = -1, altitude_dim = -1, bounds_dim = -1, station_length_dim = -1;
  int time_var = -1, year_var = -1, day_var = -1, avk_var = -1;
  int twilight_var = -1, local_time_var = -1, albedo_var = -1, solar_zenith_var = -1;
  int altitude_var = -1, altitude_bounds_var = -1;
  int latitude_var = -1, longitude_var = -1, wavelength_var = -1, station_var = -1;
  int measurement_var = -1;
  std::span<const std::uint32_t> file_positions;  // NetcdfRunInfo::file_positions

  ChunkImage image;

  // The block of measurements not yet handed over, starting at measurement `written`,
  // and where its values go.
  std::size_t written = 0;
  std::size_t filled = 0;
  std::optional<ResultChunks> chunks;  // until close() has handed the last chunks on
  double* times = nullptr;
  int* years = nullptr;
  double* days = nullptr;
  float* kernels = nullptr;  // kNetcdfLevels x chunk_length, level major
  signed char* twilights = nullptr;
  double* local_times = nullptr;
  double* albedos = nullptr;
  float* solar_zeniths = nullptr;
  std::int32_t* measurement_numbers = nullptr;
  static constexpr std::size_t kTileLength = 16;
  std::array<float, kTileLength * kNetcdfLevels> tile{};  // profiles, one after the other
};

}  // namespace no2avk::run
