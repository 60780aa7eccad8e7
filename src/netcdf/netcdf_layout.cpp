#include "netcdf/netcdf_layout.hpp"

#include <hdf5.h>
#include <netcdf.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "io/error.hpp"
#include "io/number_text.hpp"
#include "netcdf/chunk_image.hpp"
#include "netcdf/netcdf_libraries.hpp"
#include "netcdf/netcdf_variables.hpp"

// The layout of the NetCDF result: dimensions, variables with their storage, and the CF
// attributes that make it self-describing.
namespace no2avk::netcdf {
namespace {

// The name the library's file is made under.
constexpr const char* kImageName = "/dev/null/no2_avk_output.nc";

// What ties every per-measurement variable to the site and the station (time is their
// coordinate itself). The wavelength, a scalar coordinate of the kernel, is not named: CDO
// warns of every name here that it cannot take as a longitude, latitude, vertical or
// character coordinate.
constexpr const char* kSiteCoordinates = "latitude longitude station";

std::string albedo_source(const record::RunDescription& run) {
  if (run.albedo_choice == record::RunDescription::AlbedoChoice::kControlFile) {
    return "control file: ALBEDO = " + io::shortest_text(run.albedo) + " for every measurement";
  }
  return "monthly surface albedo climatology at " + std::to_string(run.albedo_climatology_nm) +
         " nm (" + run.first_albedo_map + " ... " + run.last_albedo_map +
         "), interpolated to the site; the month of the clamped day of year";
}

// The title names the station, the site as the control file gives it and the wavelength.
std::string title(const record::RunDescription& run) {
  return "NO2 column averaging kernels at " + io::shortest_text(run.wavelength) + " nm, station " +
         run.station + " (latitude " + io::shortest_text(run.latitude.as_written) + ", longitude " +
         io::shortest_text(run.longitude.as_written) + ")";
}

std::string history(const record::RunDescription& run) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  std::array<char, 32> stamp{};
  const std::size_t length = std::strftime(stamp.data(), stamp.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(stamp.data(), length) + " " + run.command_line;
}

// Which local time local_solar_time holds: the one that chose the table of each measurement.
std::string_view local_time_comment(refdata::TableChoice choice) {
  if (choice == refdata::TableChoice::kUnreducedLocalTime) {
    return "not reduced to 0 .. 24 h (--unreduced-local-time): the UT hour moved by the "
           "longitude and the equation of time of the UT date; it chose the table as it "
           "stands, so below 0 h (an evening of the previous local day) it chose sunrise "
           "and from 24 h on (a morning of the next local day) sunset";
  }
  return "the local time of day, 0 .. 24 h: the UT hour moved by the longitude and the "
         "equation of time of the UT date, reduced modulo 24 h";
}

// The definitions of one file, by the library, on the file `ncid`.
class Layout {
 public:
  Layout(const std::string& name, int ncid, std::size_t measurements, std::size_t chunk_length)
      : name_(name), ncid_(ncid), measurements_(measurements), chunk_length_(chunk_length) {}

  void define(const record::RunDescription& run);
  void write_fixed(const record::RunDescription& run) const;

 private:
  struct SiteCoordinate {
    const char* name;  // also its standard name
    const char* long_name;
    const char* units;
    record::RunDescription::Coordinate value;
    const char* working_means;
  };

  void check(int status) const { check_netcdf(status, name_); }
  void put_text(int varid, const char* attribute, std::string_view text) const {
    check(nc_put_att_text(ncid_, varid, attribute, text.size(), text.data()));
  }
  void put_double(int varid, const char* attribute, double value) const {
    check(nc_put_att_double(ncid_, varid, attribute, NC_DOUBLE, 1, &value));
  }
  template <NetcdfVariable V>
  int define_time_series(const int* dimids, bool with_fill = true);
  int define_site_coordinate(const SiteCoordinate& coordinate);
  void define_global_attributes(const record::RunDescription& run);
  void define_albedo(int albedo_var, const record::RunDescription& run);
  void define_station(const std::string& station);

  const std::string& name_;
  int ncid_;
  std::size_t measurements_;
  std::size_t chunk_length_;
  int time_dim_ = -1, altitude_dim_ = -1, bounds_dim_ = -1;
  int altitude_var_ = -1, altitude_bounds_var_ = -1;
  int latitude_var_ = -1, longitude_var_ = -1, wavelength_var_ = -1;
  int station_length_dim_ = -1, station_var_ = -1;
};

// A per-measurement variable (first dimension time) of its entry in kNetcdfVariables:
// its type, chunked along time (and by single levels) with the filters its chunks are
// made with, its fill value (unless `with_fill` is false), and the site and station it
// belongs to; no fill values are written (the program writes every chunk itself).
template <NetcdfVariable V>
int Layout::define_time_series(const int* dimids, bool with_fill) {
  const auto& variable = kVariable<V>;
  const int dims = variable.levels > 1 ? 2 : 1;
  int varid = -1;
  check(nc_def_var(ncid_, variable.name, variable.type, dims, dimids, &varid));
  const std::array<std::size_t, 2> chunk_shape{chunk_length_, 1};
  check(nc_def_var_chunking(ncid_, varid, NC_CHUNKED, chunk_shape.data()));
  if (variable.deflate) {
    check(nc_def_var_deflate(ncid_, varid, variable.shuffle ? 1 : 0, 1, kNetcdfDeflateLevel));
  }
  check(nc_def_var_fill(ncid_, varid, NC_NOFILL, nullptr));
  if (variable.has_fill && with_fill) {
    const ValueOf<V> fill = variable.fill;
    check(nc_def_var_fill(ncid_, varid, NC_FILL, &fill));
  }
  if constexpr (V != kTimeVariable) put_text(varid, "coordinates", kSiteCoordinates);
  return varid;
}

// The file's own attributes, then the user's (a title of the user's replaces the file's).
void Layout::define_global_attributes(const record::RunDescription& run) {
  put_text(NC_GLOBAL, "Conventions", "CF-1.8");
  put_text(NC_GLOBAL, "featureType", "timeSeries");
  put_text(NC_GLOBAL, "title", title(run));
  put_text(NC_GLOBAL, "source", run.program);
  put_text(NC_GLOBAL, "history", history(run));
  put_text(NC_GLOBAL, "albedo_source", albedo_source(run));
  put_text(NC_GLOBAL, "time_file", run.time_file);
  for (const record::RunDescription::Attribute& attribute : run.attributes) {
    put_text(NC_GLOBAL, attribute.name.c_str(), attribute.value);
  }
}

// What the albedo is, and no more: a climatology's value at its own wavelength (380 or
// 494 nm, not the run's), or the control file's number; neither is the broadband albedo
// that the CF standard name surface_albedo stands for.
void Layout::define_albedo(int albedo_var, const record::RunDescription& run) {
  put_text(albedo_var, "units", "1");
  if (run.albedo_choice == record::RunDescription::AlbedoChoice::kControlFile) {
    put_text(albedo_var, "long_name", "surface albedo from the control file (ALBEDO)");
    put_text(albedo_var, "comment",
             "the same value for every measurement, at no stated wavelength");
    return;
  }
  put_text(albedo_var, "long_name",
           "surface albedo at " + std::to_string(run.albedo_climatology_nm) +
               " nm from the monthly climatology");
  put_double(albedo_var, "climatology_wavelength_nm", run.albedo_climatology_nm);
  put_text(albedo_var, "comment",
           "the climatology's value for the month of the clamped day of year, interpolated to "
           "the site (albedo_source); its wavelength is the climatology's, not the run's");
}

// The station: the time series' identifier (CF timeseries_id) as a character array, which
// CDO takes as a coordinate (a netCDF-4 string it does not) and xarray decodes to a string.
// Its name is never empty (a dimension of length 0 would be the unlimited one).
void Layout::define_station(const std::string& station) {
  check(nc_def_dim(ncid_, "station_strlen", station.size(), &station_length_dim_));
  check(nc_def_var(ncid_, "station", NC_CHAR, 1, &station_length_dim_, &station_var_));
  put_text(station_var_, "long_name", "station name");
  put_text(station_var_, "cf_role", "timeseries_id");
  put_text(station_var_, "_Encoding", "utf-8");
}

// A scalar coordinate of the site with the value as the control file has it; a working
// value that differs (moved inside the reference data) is given beside it.
int Layout::define_site_coordinate(const SiteCoordinate& coordinate) {
  int varid = -1;
  check(nc_def_var(ncid_, coordinate.name, NC_DOUBLE, 0, nullptr, &varid));
  put_text(varid, "standard_name", coordinate.name);
  put_text(varid, "long_name", coordinate.long_name);
  put_text(varid, "units", coordinate.units);
  if (coordinate.value.working != coordinate.value.as_written) {
    put_double(varid, "working_value", coordinate.value.working);
    put_text(varid, "comment", std::string("working_value: ") + coordinate.working_means);
  }
  return varid;
}

void Layout::define(const record::RunDescription& run) {
  // A run without measurements still has a time dimension; a length of 0 makes it the
  // unlimited one.
  check(nc_def_dim(ncid_, "time", measurements_, &time_dim_));
  check(nc_def_dim(ncid_, "altitude", kNetcdfLevels, &altitude_dim_));
  check(nc_def_dim(ncid_, "bnds", 2, &bounds_dim_));

  define_global_attributes(run);

  check(nc_def_var(ncid_, "altitude", NC_DOUBLE, 1, &altitude_dim_, &altitude_var_));
  // The tables give the levels and no more: not whether they count from the surface or
  // from sea level, so no standard name (altitude, height) claims either.
  put_text(altitude_var_, "long_name", "level of the kernel tables: the centre of its 1-km layer");
  put_text(altitude_var_, "units", "km");
  put_text(altitude_var_, "positive", "up");
  put_text(altitude_var_, "axis", "Z");
  put_text(altitude_var_, "bounds", "altitude_bnds");
  const std::array<int, 2> bounds_dims{altitude_dim_, bounds_dim_};
  check(
      nc_def_var(ncid_, "altitude_bnds", NC_DOUBLE, 2, bounds_dims.data(), &altitude_bounds_var_));

  const int time_var = define_time_series<kTimeVariable>(&time_dim_);
  put_text(time_var, "standard_name", "time");
  put_text(time_var, "long_name", "measurement time (UT)");
  put_text(time_var, "units", "days since 1970-01-01 00:00:00");
  put_text(time_var, "calendar", "proleptic_gregorian");
  put_text(time_var, "axis", "T");
  put_text(time_var, "comment",
           "in time order; measurements of equal times keep the order of the time file");

  const int measurement_var = define_time_series<kMeasurementVariable>(&time_dim_);
  put_text(measurement_var, "long_name",
           "position of the measurement in the time file (1: its first pair)");
  put_text(measurement_var, "comment",
           "also its data line in the text result, counted after the header");

  // Readers turn an integer variable with a fill value into floating point: only a run
  // with a year the text result cannot show has one.
  const int year_var = define_time_series<kYearVariable>(&time_dim_, run.unshown_years);
  put_text(year_var, "long_name", "year as in the text result (truncated toward zero)");
  if (run.unshown_years) {
    put_text(year_var, "comment",
             "the fill value stands for a year the text result prints as ******");
  }

  const int day_var = define_time_series<kDayVariable>(&time_dim_);
  put_text(day_var, "long_name", "fractional day of year (UT) as read; 1.0 is 1 January 00:00");
  put_text(day_var, "units", "1");

  const std::array<int, 2> avk_dims{time_dim_, altitude_dim_};
  const int avk_var = define_time_series<kAvkVariable>(avk_dims.data());
  put_text(avk_var, "long_name", "NO2 column averaging kernel");
  put_text(avk_var, "units", "1");
  put_text(avk_var, "comment",
           "one value per 1-km layer (altitude_bnds); applied to a profile of partial columns "
           "x (per layer, e.g. molec cm-2) as: smoothed column = sum over levels of avk * x");

  const int twilight_var = define_time_series<kTwilightVariable>(&time_dim_);
  using Flag = ValueOf<kTwilightVariable>;
  const std::array<Flag, 2> flags{0, 1};
  check(nc_put_att(ncid_, twilight_var, "flag_values", NetcdfTypeOf<Flag>::value, flags.size(),
                   flags.data()));
  put_text(twilight_var, "flag_meanings", "sunrise sunset");
  put_text(twilight_var, "long_name",
           "kernel table used: sunrise when local_solar_time is at or before 12 h");

  const int local_time_var = define_time_series<kLocalTimeVariable>(&time_dim_);
  put_text(local_time_var, "long_name",
           "local apparent solar time at the site that chose the table");
  // UDUNITS "h": xarray would turn "hours" into a time span, which a local time is not.
  put_text(local_time_var, "units", "h");
  put_text(local_time_var, "comment", local_time_comment(run.table_choice));

  const int albedo_var = define_time_series<kAlbedoVariable>(&time_dim_);
  define_albedo(albedo_var, run);

  const int solar_zenith_var = define_time_series<kSolarZenithVariable>(&time_dim_);
  put_text(solar_zenith_var, "standard_name", "solar_zenith_angle");
  put_text(solar_zenith_var, "long_name", "solar zenith angle at the site at the measurement time");
  put_text(solar_zenith_var, "units", "degree");
  put_text(solar_zenith_var, "comment",
           "information only, it chose nothing: geometric (no refraction), from Spencer's "
           "(1971) series at the site as written in the control file; the kernels are for "
           "twilight, about 80 to 95 degrees");

  latitude_var_ = define_site_coordinate(
      {"latitude", "site latitude as written in the control file", "degrees_north", run.latitude,
       "the latitude used, inside the kernel tables"});
  longitude_var_ = define_site_coordinate(
      {"longitude", "site longitude as written in the control file", "degrees_east", run.longitude,
       "the longitude used, inside the albedo maps"});
  check(nc_def_var(ncid_, "wavelength", NC_DOUBLE, 0, nullptr, &wavelength_var_));
  put_text(wavelength_var_, "standard_name", "radiation_wavelength");
  put_text(wavelength_var_, "long_name", "wavelength of the measurement");
  put_text(wavelength_var_, "units", "nm");
  define_station(run.station);

  check(nc_enddef(ncid_));
}

void Layout::write_fixed(const record::RunDescription& run) const {
  std::array<double, kNetcdfLevels> altitudes{};
  std::array<double, kNetcdfLevels * 2> bounds{};
  for (std::size_t k = 0; k < kNetcdfLevels; ++k) {
    altitudes[k] = static_cast<double>(k) + 0.5;
    bounds[2 * k] = static_cast<double>(k);
    bounds[2 * k + 1] = static_cast<double>(k + 1);
  }
  check(nc_put_var_double(ncid_, altitude_var_, altitudes.data()));
  check(nc_put_var_double(ncid_, altitude_bounds_var_, bounds.data()));
  check(nc_put_var_double(ncid_, latitude_var_, &run.latitude.as_written));
  check(nc_put_var_double(ncid_, longitude_var_, &run.longitude.as_written));
  check(nc_put_var_double(ncid_, wavelength_var_, &run.wavelength));
  check(nc_put_var_text(ncid_, station_var_, run.station.data()));
}

// The HDF5 file of the library's file `path`: the one HDF5 file of that name the process
// has open.
hid_t hdf5_file_of(const char* path) {
  const ssize_t count = H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_FILE);
  std::vector<hid_t> files(count > 0 ? static_cast<std::size_t>(count) : 0);
  const ssize_t listed = H5Fget_obj_ids(H5F_OBJ_ALL, H5F_OBJ_FILE, files.size(), files.data());
  std::array<char, 64> name{};
  for (ssize_t i = 0; i < listed; ++i) {
    const hid_t file = files[static_cast<std::size_t>(i)];
    if (H5Fget_name(file, name.data(), name.size()) > 0 && std::string_view(name.data()) == path) {
      return file;
    }
  }
  return -1;
}

}  // namespace

// The library makes the layout as it makes a file on disk (NC_DISKLESS: in memory, with
// the creation properties of its files on disk): the root group tracks the creation order
// of its links and attributes, which the library needs to open the file for writing again
// (a user who adds a variable). Its files made for memory (nc_create_mem) lack that, and
// it opens them under a name of its own in the current directory. The name given here,
// whose parent is not a directory, can never reach the disk; the image is taken from HDF5.
// The library never sees a failing disk: the program writes the layout into the result's
// temporary file, with the same reports and the same replacement as the text result, and
// HDF5 adds the chunks to it (after a failed write the library could not be closed
// cleanly).
std::vector<unsigned char> make_layout_image(const std::string& result_name,
                                             const record::RunDescription& run,
                                             std::size_t measurements, std::size_t chunk_length) {
  errno = 0;
  int ncid = -1;
  check_netcdf(nc_create(kImageName, NC_NETCDF4 | NC_DISKLESS, &ncid), result_name);
  std::vector<unsigned char> image;
  try {
    Layout layout(result_name, ncid, measurements, chunk_length);
    layout.define(run);
    layout.write_fixed(run);
    check_netcdf(nc_sync(ncid), result_name);
    const hid_t file = hdf5_file_of(kImageName);
    const ssize_t size = file >= 0 && H5Fflush(file, H5F_SCOPE_GLOBAL) >= 0
                             ? H5Fget_file_image(file, nullptr, 0)
                             : -1;
    if (size > 0) {
      image.resize(static_cast<std::size_t>(size));
      if (H5Fget_file_image(file, image.data(), image.size()) != size) image.clear();
    }
  } catch (...) {
    nc_close(ncid);
    throw;
  }
  nc_close(ncid);
  if (image.empty()) {
    throw io::FileError(result_name, 0, "cannot write (HDF5: taking the layout's image failed)");
  }
  reseal_superblock(image);
  return image;
}

}  // namespace no2avk::netcdf
