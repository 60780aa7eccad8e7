#include "run/netcdf_file.hpp"

#include <dlfcn.h>
#include <netcdf.h>
#include <netcdf_mem.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "io/error.hpp"
#include "io/output_file.hpp"
#include "refdata/avk_table.hpp"
#include "refdata/site_albedo.hpp"
#include "run/result_file.hpp"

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
//  - Deflate level 1 with shuffle for the kernel and the values that repeat (year,
//    table, albedo). The time, the day and the local solar time differ in their low
//    bytes from one measurement to the next: deflating them too made the file 11.0 MB
//    instead of 15.6 MB but the run 40 % longer, so they are stored as they are.
//  - 32,768 measurements per chunk: fewer, larger chunks compressed better and faster
//    than 8,192, and more did not gain.
namespace {

constexpr std::size_t kLevels = refdata::N_ALT;
constexpr std::size_t kChunkLength = 32768;  // measurements per chunk along time
constexpr int kDeflateLevel = 1;
constexpr int kYearFill = NC_FILL_INT;
constexpr std::size_t kInitialImageBytes = std::size_t{1} << 20;

// A system error that the library leaves in errno when it fails; other errno values may
// be left over from its probing and say nothing about the failure.
bool is_write_errno(int error) noexcept {
  switch (error) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
    case EIO:
    case EROFS:
    case EACCES:
    case EPERM:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

// The netCDF library, loaded by the first NetCDF result rather than at program start: it
// brings some forty shared libraries (HDF5, curl, XML, crypto) whose loading would cost
// every run, the text runs included, about 10 ms.
struct NetcdfLibrary {
  decltype(&nc_create_mem) create_mem = nullptr;
  decltype(&nc_close_memio) close_memio = nullptr;
  decltype(&nc_def_dim) def_dim = nullptr;
  decltype(&nc_def_var) def_var = nullptr;
  decltype(&nc_def_var_chunking) def_var_chunking = nullptr;
  decltype(&nc_def_var_deflate) def_var_deflate = nullptr;
  decltype(&nc_def_var_fill) def_var_fill = nullptr;
  decltype(&nc_enddef) enddef = nullptr;
  decltype(&nc_put_att_double) put_att_double = nullptr;
  decltype(&nc_put_att_schar) put_att_schar = nullptr;
  decltype(&nc_put_att_text) put_att_text = nullptr;
  decltype(&nc_put_var_double) put_var_double = nullptr;
  decltype(&nc_put_vara_double) put_vara_double = nullptr;
  decltype(&nc_put_vara_float) put_vara_float = nullptr;
  decltype(&nc_put_vara_int) put_vara_int = nullptr;
  decltype(&nc_put_vara_schar) put_vara_schar = nullptr;
  decltype(&nc_set_var_chunk_cache) set_var_chunk_cache = nullptr;
  decltype(&nc_strerror) strerror = nullptr;
};

template <class Function>
void resolve(void* handle, const char* symbol, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(::dlsym(handle, symbol));
  if (function == nullptr) missing += missing.empty() ? symbol : std::string(", ") + symbol;
}

NetcdfLibrary load_netcdf_library() {
  void* handle = ::dlopen(NO2AVK_NETCDF_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    throw io::FileError(NETCDF_RESULT_FILE, 0,
                        std::string("cannot load the netCDF library (") +
                            (reason != nullptr ? reason : NO2AVK_NETCDF_SONAME) + ")");
  }
  NetcdfLibrary nc;
  std::string missing;
  resolve(handle, "nc_create_mem", nc.create_mem, missing);
  resolve(handle, "nc_close_memio", nc.close_memio, missing);
  resolve(handle, "nc_def_dim", nc.def_dim, missing);
  resolve(handle, "nc_def_var", nc.def_var, missing);
  resolve(handle, "nc_def_var_chunking", nc.def_var_chunking, missing);
  resolve(handle, "nc_def_var_deflate", nc.def_var_deflate, missing);
  resolve(handle, "nc_def_var_fill", nc.def_var_fill, missing);
  resolve(handle, "nc_enddef", nc.enddef, missing);
  resolve(handle, "nc_put_att_double", nc.put_att_double, missing);
  resolve(handle, "nc_put_att_schar", nc.put_att_schar, missing);
  resolve(handle, "nc_put_att_text", nc.put_att_text, missing);
  resolve(handle, "nc_put_var_double", nc.put_var_double, missing);
  resolve(handle, "nc_put_vara_double", nc.put_vara_double, missing);
  resolve(handle, "nc_put_vara_float", nc.put_vara_float, missing);
  resolve(handle, "nc_put_vara_int", nc.put_vara_int, missing);
  resolve(handle, "nc_put_vara_schar", nc.put_vara_schar, missing);
  resolve(handle, "nc_set_var_chunk_cache", nc.set_var_chunk_cache, missing);
  resolve(handle, "nc_strerror", nc.strerror, missing);
  if (!missing.empty()) {
    throw io::FileError(
        NETCDF_RESULT_FILE, 0,
        "cannot load the netCDF library (" NO2AVK_NETCDF_SONAME " lacks " + missing + ")");
  }
  return nc;
}

// Loaded once for the process and kept: a library with HDF5 inside is not made to be
// unloaded.
const NetcdfLibrary& netcdf_library() {
  static const NetcdfLibrary library = load_netcdf_library();
  return library;
}

std::string shortest(double value) {
  std::array<char, 32> text{};
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} ? std::string(text.data(), end) : std::string("?");
}

std::string albedo_source(const RUN_PARAMS& params) {
  if (params.ALBEDO_SWITCH != 1) {
    return "control file: ALBEDO = " + shortest(params.ALBEDO) + " for every measurement";
  }
  const int nm = params.WAVELENGTH < refdata::ALB_WL_SPLIT ? 380 : 494;
  return "monthly surface albedo climatology at " + std::to_string(nm) + " nm (" +
         refdata::albedo_map_name(1, params.WAVELENGTH) + " ... " +
         refdata::albedo_map_name(12, params.WAVELENGTH) +
         "), interpolated to the site; the month of the clamped day of year";
}

std::string history(const NetcdfRunInfo& info) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  std::array<char, 32> stamp{};
  const std::size_t length = std::strftime(stamp.data(), stamp.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(stamp.data(), length) + " " + info.command_line;
}

}  // namespace

std::int64_t days_to_new_year(std::int64_t year) noexcept {
  // 1 January belongs to the previous "March year" of the civil-from-days algorithm:
  // counting years from March puts the leap day at the end.
  const std::int64_t y = year - 1;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  constexpr std::int64_t kDayOfMarchYear = 306;  // 1 January, counted from 1 March
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + kDayOfMarchYear;
  constexpr std::int64_t kDaysFromMarchYear0To1970 = 719468;
  return era * 146097 + day_of_era - kDaysFromMarchYear0To1970;
}

double days_since_1970(std::int32_t year, double frac_day) noexcept {
  return static_cast<double>(days_to_new_year(year)) + (frac_day - 1.0);
}

struct NetcdfResultFile::Writer {
  Writer(const std::filesystem::path& dir, const RUN_PARAMS& params, std::int32_t measurements,
         const NetcdfRunInfo& info);
  ~Writer();

  void check(int status) const;
  void put_text(int varid, const char* name, std::string_view text) const;
  void put_double(int varid, const char* name, double value) const;
  enum class Compression { kNone, kDeflate };
  int define(const char* name, nc_type type, int dims, const int* dimids, std::size_t chunk_levels,
             Compression compression);
  void define_file(const RUN_PARAMS& params, const NetcdfRunInfo& info);
  void write_fixed(const RUN_PARAMS& params) const;
  void take(const MeasurementRecord& record);
  void flush_block();
  void close();

  std::string name = NETCDF_RESULT_FILE;
  const NetcdfLibrary& nc;
  io::AtomicOutputFile temp;
  int ncid = -1;
  std::size_t measurements;
  std::size_t chunk_length;
  int time_dim = -1, altitude_dim = -1, bounds_dim = -1;
  int time_var = -1, year_var = -1, day_var = -1, avk_var = -1;
  int twilight_var = -1, local_time_var = -1, albedo_var = -1;
  int altitude_var = -1, altitude_bounds_var = -1;
  int latitude_var = -1, longitude_var = -1, wavelength_var = -1;

  // The block of measurements not yet written, starting at measurement `written`.
  std::size_t written = 0;
  std::size_t filled = 0;
  std::vector<double> times, days, local_times, albedos;
  std::vector<int> years;
  std::vector<signed char> twilights;
  std::vector<float> kernels;  // kLevels x chunk_length, level major
};

NetcdfResultFile::Writer::Writer(const std::filesystem::path& dir, const RUN_PARAMS& params,
                                 std::int32_t measurements_, const NetcdfRunInfo& info)
    : nc(netcdf_library()),
      temp(dir / NETCDF_RESULT_FILE, NETCDF_RESULT_FILE),
      measurements(static_cast<std::size_t>(std::max<std::int32_t>(measurements_, 0))),
      chunk_length(std::clamp<std::size_t>(measurements, 1, kChunkLength)),
      times(chunk_length),
      days(chunk_length),
      local_times(chunk_length),
      albedos(chunk_length),
      years(chunk_length),
      twilights(chunk_length),
      kernels(chunk_length * kLevels) {
  errno = 0;
  // The library builds the file in memory (its compressed size: 16 MB for 500,000
  // measurements of the demo), and close() writes it to the temporary file as the text
  // result is written, with the same reports and the same replacement. The library never
  // sees a failing disk: after a failed write it could not be closed cleanly.
  check(nc.create_mem(NETCDF_RESULT_FILE, NC_NETCDF4, kInitialImageBytes, &ncid));
  try {
    define_file(params, info);
    write_fixed(params);
  } catch (...) {
    NC_memio image{};
    nc.close_memio(ncid, &image);
    std::free(image.memory);
    throw;
  }
}

NetcdfResultFile::Writer::~Writer() {
  if (ncid >= 0) {
    NC_memio image{};
    nc.close_memio(ncid, &image);
    std::free(image.memory);
  }
}

void NetcdfResultFile::Writer::check(int status) const {
  if (status == NC_NOERR) return;
  const int error = errno;
  if (is_write_errno(error)) throw io::write_error(name, error);
  throw io::FileError(name, 0, std::string("cannot write (") + nc.strerror(status) + ")");
}

void NetcdfResultFile::Writer::put_text(int varid, const char* attribute,
                                        std::string_view text) const {
  check(nc.put_att_text(ncid, varid, attribute, text.size(), text.data()));
}

void NetcdfResultFile::Writer::put_double(int varid, const char* attribute, double value) const {
  check(nc.put_att_double(ncid, varid, attribute, NC_DOUBLE, 1, &value));
}

// A per-measurement variable (first dimension time), chunked along time and written
// without fill values (every element is written); `chunk_levels` is the chunk length along
// the second dimension, if any. `compress`: shuffle and deflate.
int NetcdfResultFile::Writer::define(const char* var_name, nc_type type, int dims,
                                     const int* dimids, std::size_t chunk_levels,
                                     Compression compression) {
  int varid = -1;
  check(nc.def_var(ncid, var_name, type, dims, dimids, &varid));
  const std::array<std::size_t, 2> chunks{chunk_length, chunk_levels};
  check(nc.def_var_chunking(ncid, varid, NC_CHUNKED, chunks.data()));
  if (compression == Compression::kDeflate) {
    check(nc.def_var_deflate(ncid, varid, type == NC_BYTE ? 0 : 1, 1, kDeflateLevel));
  }
  check(nc.def_var_fill(ncid, varid, NC_NOFILL, nullptr));
  return varid;
}

void NetcdfResultFile::Writer::define_file(const RUN_PARAMS& params, const NetcdfRunInfo& info) {
  // A run without measurements still has a time dimension; a length of 0 makes it the
  // unlimited one.
  check(nc.def_dim(ncid, "time", measurements, &time_dim));
  check(nc.def_dim(ncid, "altitude", kLevels, &altitude_dim));
  check(nc.def_dim(ncid, "bnds", 2, &bounds_dim));

  put_text(NC_GLOBAL, "Conventions", "CF-1.8");
  put_text(NC_GLOBAL, "title", "NO2 column averaging kernels");
  put_text(NC_GLOBAL, "source", info.source);
  put_text(NC_GLOBAL, "history", history(info));
  put_text(NC_GLOBAL, "albedo_source", albedo_source(params));
  put_text(NC_GLOBAL, "time_file", info.time_file);

  check(nc.def_var(ncid, "altitude", NC_DOUBLE, 1, &altitude_dim, &altitude_var));
  put_text(altitude_var, "standard_name", "altitude");
  put_text(altitude_var, "long_name", "altitude of the layer centre above the surface");
  put_text(altitude_var, "units", "km");
  put_text(altitude_var, "positive", "up");
  put_text(altitude_var, "axis", "Z");
  put_text(altitude_var, "bounds", "altitude_bnds");
  const std::array<int, 2> bounds_dims{altitude_dim, bounds_dim};
  check(nc.def_var(ncid, "altitude_bnds", NC_DOUBLE, 2, bounds_dims.data(), &altitude_bounds_var));

  time_var = define("time", NC_DOUBLE, 1, &time_dim, 0, Compression::kNone);
  put_text(time_var, "standard_name", "time");
  put_text(time_var, "long_name", "measurement time (UT)");
  put_text(time_var, "units", "days since 1970-01-01 00:00:00");
  put_text(time_var, "calendar", "proleptic_gregorian");
  put_text(time_var, "axis", "T");

  year_var = define("year", NC_INT, 1, &time_dim, 0, Compression::kDeflate);
  check(nc.def_var_fill(ncid, year_var, NC_FILL, &kYearFill));
  put_text(year_var, "long_name", "year as in the text result (truncated toward zero)");
  put_text(year_var, "comment",
           "the fill value stands for a year the text result prints as ******");

  day_var = define("day_of_year", NC_DOUBLE, 1, &time_dim, 0, Compression::kNone);
  put_text(day_var, "long_name", "fractional day of year (UT) as read; 1.0 is 1 January 00:00");
  put_text(day_var, "units", "1");

  const std::array<int, 2> avk_dims{time_dim, altitude_dim};
  avk_var = define("avk", NC_FLOAT, 2, avk_dims.data(), 1, Compression::kDeflate);
  // Each level of a block is one whole chunk, written at once: a cache of one chunk lets
  // it go straight to the file.
  check(nc.set_var_chunk_cache(ncid, avk_var, chunk_length * sizeof(float) + 4096, 1009, 1.0f));
  put_text(avk_var, "long_name", "NO2 column averaging kernel");
  put_text(avk_var, "units", "1");
  put_text(avk_var, "coordinates", "latitude longitude wavelength");
  put_text(avk_var, "comment",
           "one value per 1-km layer (altitude_bnds); applied to a profile of partial columns "
           "x (per layer, e.g. molec cm-2) as: smoothed column = sum over levels of avk * x");

  twilight_var = define("twilight", NC_BYTE, 1, &time_dim, 0, Compression::kDeflate);
  const std::array<signed char, 2> flags{0, 1};
  check(nc.put_att_schar(ncid, twilight_var, "flag_values", NC_BYTE, flags.size(), flags.data()));
  put_text(twilight_var, "flag_meanings", "sunrise sunset");
  put_text(twilight_var, "long_name",
           "kernel table used: sunrise when the local solar time is at or before 12 h");

  local_time_var = define("local_solar_time", NC_DOUBLE, 1, &time_dim, 0, Compression::kNone);
  put_text(local_time_var, "long_name",
           "local apparent solar time at the site that chose the table (not reduced to 0..24)");
  // UDUNITS "h": xarray would turn "hours" into a time span, which a local time is not.
  put_text(local_time_var, "units", "h");

  albedo_var = define("surface_albedo", NC_DOUBLE, 1, &time_dim, 0, Compression::kDeflate);
  put_text(albedo_var, "standard_name", "surface_albedo");
  put_text(albedo_var, "long_name", "surface albedo used in the kernel interpolation");
  put_text(albedo_var, "units", "1");

  check(nc.def_var(ncid, "latitude", NC_DOUBLE, 0, nullptr, &latitude_var));
  put_text(latitude_var, "standard_name", "latitude");
  put_text(latitude_var, "long_name", "site latitude as written in the control file");
  put_text(latitude_var, "units", "degrees_north");
  if (params.LATITUDE != params.LATITUDE_IN) {
    put_double(latitude_var, "working_value", params.LATITUDE);
    put_text(latitude_var, "comment", "working_value: the latitude used, inside the kernel tables");
  }
  check(nc.def_var(ncid, "longitude", NC_DOUBLE, 0, nullptr, &longitude_var));
  put_text(longitude_var, "standard_name", "longitude");
  put_text(longitude_var, "long_name", "site longitude as written in the control file");
  put_text(longitude_var, "units", "degrees_east");
  if (params.LONGITUDE != params.LONGITUDE_IN) {
    put_double(longitude_var, "working_value", params.LONGITUDE);
    put_text(longitude_var, "comment", "working_value: the longitude used, inside the albedo maps");
  }
  check(nc.def_var(ncid, "wavelength", NC_DOUBLE, 0, nullptr, &wavelength_var));
  put_text(wavelength_var, "standard_name", "radiation_wavelength");
  put_text(wavelength_var, "long_name", "wavelength of the measurement");
  put_text(wavelength_var, "units", "nm");

  check(nc.enddef(ncid));
}

void NetcdfResultFile::Writer::write_fixed(const RUN_PARAMS& params) const {
  std::array<double, kLevels> altitudes{};
  std::array<double, kLevels * 2> bounds{};
  for (std::size_t k = 0; k < kLevels; ++k) {
    altitudes[k] = static_cast<double>(k) + 0.5;
    bounds[2 * k] = static_cast<double>(k);
    bounds[2 * k + 1] = static_cast<double>(k + 1);
  }
  check(nc.put_var_double(ncid, altitude_var, altitudes.data()));
  check(nc.put_var_double(ncid, altitude_bounds_var, bounds.data()));
  check(nc.put_var_double(ncid, latitude_var, &params.LATITUDE_IN));
  check(nc.put_var_double(ncid, longitude_var, &params.LONGITUDE_IN));
  check(nc.put_var_double(ncid, wavelength_var, &params.WAVELENGTH));
}

void NetcdfResultFile::Writer::take(const MeasurementRecord& record) {
  const std::size_t i = filled;
  times[i] = days_since_1970(record.year, record.frac_day);
  years[i] = result_year_shown(record.year) ? record.year : kYearFill;
  days[i] = record.frac_day;
  twilights[i] = static_cast<signed char>(record.table);
  local_times[i] = record.local_time;
  albedos[i] = record.albedo;
  // Level-major, so that each level's run of values reaches the library in one piece, as
  // its chunks hold it.
  for (std::size_t k = 0; k < kLevels; ++k) {
    kernels[k * chunk_length + i] = static_cast<float>(record.profile[k]);
  }
  if (++filled == chunk_length) flush_block();
}

void NetcdfResultFile::Writer::flush_block() {
  if (filled == 0) return;
  errno = 0;
  const std::array<std::size_t, 2> start{written, 0};
  const std::array<std::size_t, 2> count{filled, kLevels};
  check(nc.put_vara_double(ncid, time_var, start.data(), count.data(), times.data()));
  check(nc.put_vara_int(ncid, year_var, start.data(), count.data(), years.data()));
  check(nc.put_vara_double(ncid, day_var, start.data(), count.data(), days.data()));
  for (std::size_t k = 0; k < kLevels; ++k) {
    const std::array<std::size_t, 2> level_start{written, k};
    const std::array<std::size_t, 2> level_count{filled, 1};
    check(nc.put_vara_float(ncid, avk_var, level_start.data(), level_count.data(),
                            kernels.data() + k * chunk_length));
  }
  check(nc.put_vara_schar(ncid, twilight_var, start.data(), count.data(), twilights.data()));
  check(nc.put_vara_double(ncid, local_time_var, start.data(), count.data(), local_times.data()));
  check(nc.put_vara_double(ncid, albedo_var, start.data(), count.data(), albedos.data()));
  written += filled;
  filled = 0;
}

void NetcdfResultFile::Writer::close() {
  flush_block();
  errno = 0;
  const int id = ncid;
  ncid = -1;
  NC_memio image{};
  const int status = nc.close_memio(id, &image);
  const std::unique_ptr<void, decltype(&std::free)> owned(image.memory, &std::free);
  check(status);
  temp.write(std::string_view(static_cast<const char*>(image.memory), image.size));
  temp.commit();
}

NetcdfResultFile::NetcdfResultFile(const std::filesystem::path& dir, const RUN_PARAMS& params,
                                   std::int32_t measurements, const NetcdfRunInfo& info)
    : writer_(std::make_unique<Writer>(dir, params, measurements, info)) {}

NetcdfResultFile::~NetcdfResultFile() = default;

void NetcdfResultFile::take(const MeasurementRecord& record) {
  writer_->take(record);
}

void NetcdfResultFile::close() {
  writer_->close();
}

}  // namespace no2avk::run
