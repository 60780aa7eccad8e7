#include <algorithm>
#include <array>
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "io/number_text.hpp"
#include "netcdf/netcdf_writer.hpp"
#include "refdata/site_albedo.hpp"

// The layout of the NetCDF result: dimensions, variables with their storage, and the CF
// attributes that make it self-describing.
namespace no2avk::run {
namespace {

std::string albedo_source(const RUN_PARAMS& params) {
  if (params.ALBEDO_SWITCH != 1) {
    return "control file: ALBEDO = " + io::shortest_text(params.ALBEDO) + " for every measurement";
  }
  return "monthly surface albedo climatology at " +
         std::to_string(refdata::albedo_climatology_nm(params.WAVELENGTH)) + " nm (" +
         refdata::albedo_map_name(1, params.WAVELENGTH) + " ... " +
         refdata::albedo_map_name(12, params.WAVELENGTH) +
         "), interpolated to the site; the month of the clamped day of year";
}

// The title names the station, the site as the control file gives it and the wavelength.
std::string title(const RUN_PARAMS& params, const NetcdfRunInfo& info) {
  return "NO2 column averaging kernels at " + io::shortest_text(params.WAVELENGTH) +
         " nm, station " + info.station + " (latitude " + io::shortest_text(params.LATITUDE_IN) +
         ", longitude " + io::shortest_text(params.LONGITUDE_IN) + ")";
}

std::string history(const NetcdfRunInfo& info) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  std::array<char, 32> stamp{};
  const std::size_t length = std::strftime(stamp.data(), stamp.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(stamp.data(), length) + " " + info.command_line;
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

}  // namespace

void NetcdfWriter::put_text(int varid, const char* attribute, std::string_view text) const {
  check(nc.put_att_text(ncid, varid, attribute, text.size(), text.data()));
}

void NetcdfWriter::put_double(int varid, const char* attribute, double value) const {
  check(nc.put_att_double(ncid, varid, attribute, NC_DOUBLE, 1, &value));
}

// A per-measurement variable (first dimension time), chunked along time (and by single
// levels) and with the filters of its entry in kNetcdfVariables, which its chunks are made
// with; no fill values are written (the program writes every chunk itself).
int NetcdfWriter::define(NetcdfVariable variable, nc_type type, int dims, const int* dimids) {
  const ChunkedVariable& storage = kNetcdfVariables[variable];
  int varid = -1;
  check(nc.def_var(ncid, storage.name, type, dims, dimids, &varid));
  const std::array<std::size_t, 2> chunk_shape{chunk_length, 1};
  check(nc.def_var_chunking(ncid, varid, NC_CHUNKED, chunk_shape.data()));
  if (storage.deflate) {
    check(nc.def_var_deflate(ncid, varid, storage.shuffle ? 1 : 0, 1, kNetcdfDeflateLevel));
  }
  check(nc.def_var_fill(ncid, varid, NC_NOFILL, nullptr));
  // Every value belongs to the site and the station (time is their coordinate itself). The
  // wavelength, a scalar coordinate of the kernel, is not named: CDO warns of every name
  // here that it cannot take as a longitude, latitude, vertical or character coordinate.
  if (variable != kTimeVariable) put_text(varid, "coordinates", "latitude longitude station");
  return varid;
}

// The station: the time series' identifier (CF timeseries_id) as a character array, which
// CDO takes as a coordinate (a netCDF-4 string it does not) and xarray decodes to a string.
void NetcdfWriter::define_station(const std::string& station) {
  check(nc.def_dim(ncid, "station_strlen", station.size(), &station_length_dim));
  check(nc.def_var(ncid, "station", NC_CHAR, 1, &station_length_dim, &station_var));
  put_text(station_var, "long_name", "station name");
  put_text(station_var, "cf_role", "timeseries_id");
  put_text(station_var, "_Encoding", "utf-8");
}

// What the albedo is, and no more: a climatology's value at its own wavelength (380 or
// 494 nm, not the run's), or the control file's number; neither is the broadband albedo
// that the CF standard name surface_albedo stands for.
void NetcdfWriter::define_albedo_source(const RUN_PARAMS& params) {
  put_text(albedo_var, "units", "1");
  if (params.ALBEDO_SWITCH != 1) {
    put_text(albedo_var, "long_name", "surface albedo from the control file (ALBEDO)");
    put_text(albedo_var, "comment",
             "the same value for every measurement, at no stated wavelength");
    return;
  }
  const int nm = refdata::albedo_climatology_nm(params.WAVELENGTH);
  put_text(albedo_var, "long_name",
           "surface albedo at " + std::to_string(nm) + " nm from the monthly climatology");
  put_double(albedo_var, "climatology_wavelength_nm", nm);
  put_text(albedo_var, "comment",
           "the climatology's value for the month of the clamped day of year, interpolated to "
           "the site (albedo_source); its wavelength is the climatology's, not the run's");
}

// The file's own attributes, then the user's (a title of the user's replaces the file's).
void NetcdfWriter::define_global_attributes(const RUN_PARAMS& params, const NetcdfRunInfo& info) {
  put_text(NC_GLOBAL, "Conventions", "CF-1.8");
  put_text(NC_GLOBAL, "featureType", "timeSeries");
  put_text(NC_GLOBAL, "title", title(params, info));
  put_text(NC_GLOBAL, "source", info.source);
  put_text(NC_GLOBAL, "history", history(info));
  put_text(NC_GLOBAL, "albedo_source", albedo_source(params));
  put_text(NC_GLOBAL, "time_file", info.time_file);
  for (const GlobalAttribute& attribute : info.attributes) {
    put_text(NC_GLOBAL, attribute.name.c_str(), attribute.value);
  }
}

// A scalar coordinate of the site with the value as the control file has it; a working
// value that differs (moved inside the reference data) is given beside it.
int NetcdfWriter::define_site_coordinate(const SiteCoordinate& coordinate) {
  int varid = -1;
  check(nc.def_var(ncid, coordinate.name, NC_DOUBLE, 0, nullptr, &varid));
  put_text(varid, "standard_name", coordinate.name);
  put_text(varid, "long_name", coordinate.long_name);
  put_text(varid, "units", coordinate.units);
  if (coordinate.working != coordinate.as_written) {
    put_double(varid, "working_value", coordinate.working);
    put_text(varid, "comment", std::string("working_value: ") + coordinate.working_means);
  }
  return varid;
}

void NetcdfWriter::define_file(const RUN_PARAMS& params, const NetcdfRunInfo& info) {
  // A run without measurements still has a time dimension; a length of 0 makes it the
  // unlimited one.
  check(nc.def_dim(ncid, "time", measurements, &time_dim));
  check(nc.def_dim(ncid, "altitude", kNetcdfLevels, &altitude_dim));
  check(nc.def_dim(ncid, "bnds", 2, &bounds_dim));

  define_global_attributes(params, info);

  check(nc.def_var(ncid, "altitude", NC_DOUBLE, 1, &altitude_dim, &altitude_var));
  // The tables give the levels and no more: not whether they count from the surface or
  // from sea level, so no standard name (altitude, height) claims either.
  put_text(altitude_var, "long_name", "level of the kernel tables: the centre of its 1-km layer");
  put_text(altitude_var, "units", "km");
  put_text(altitude_var, "positive", "up");
  put_text(altitude_var, "axis", "Z");
  put_text(altitude_var, "bounds", "altitude_bnds");
  const std::array<int, 2> bounds_dims{altitude_dim, bounds_dim};
  check(nc.def_var(ncid, "altitude_bnds", NC_DOUBLE, 2, bounds_dims.data(), &altitude_bounds_var));

  time_var = define(kTimeVariable, NC_DOUBLE, 1, &time_dim);
  put_text(time_var, "standard_name", "time");
  put_text(time_var, "long_name", "measurement time (UT)");
  put_text(time_var, "units", "days since 1970-01-01 00:00:00");
  put_text(time_var, "calendar", "proleptic_gregorian");
  put_text(time_var, "axis", "T");
  put_text(time_var, "comment",
           "in time order; measurements of equal times keep the order of the time file");

  measurement_var = define(kMeasurementVariable, NC_INT, 1, &time_dim);
  put_text(measurement_var, "long_name",
           "position of the measurement in the time file (1: its first pair)");
  put_text(measurement_var, "comment",
           "also its data line in the text result, counted after the header");

  year_var = define(kYearVariable, NC_INT, 1, &time_dim);
  put_text(year_var, "long_name", "year as in the text result (truncated toward zero)");
  // Readers turn an integer variable with a fill value into floating point: only a run
  // with a year the text result cannot show has one.
  if (info.unshown_years) {
    check(nc.def_var_fill(ncid, year_var, NC_FILL, &kNetcdfYearFill));
    put_text(year_var, "comment",
             "the fill value stands for a year the text result prints as ******");
  }

  day_var = define(kDayVariable, NC_DOUBLE, 1, &time_dim);
  put_text(day_var, "long_name", "fractional day of year (UT) as read; 1.0 is 1 January 00:00");
  put_text(day_var, "units", "1");

  const std::array<int, 2> avk_dims{time_dim, altitude_dim};
  avk_var = define(kAvkVariable, NC_FLOAT, 2, avk_dims.data());
  put_text(avk_var, "long_name", "NO2 column averaging kernel");
  put_text(avk_var, "units", "1");
  put_text(avk_var, "comment",
           "one value per 1-km layer (altitude_bnds); applied to a profile of partial columns "
           "x (per layer, e.g. molec cm-2) as: smoothed column = sum over levels of avk * x");

  twilight_var = define(kTwilightVariable, NC_BYTE, 1, &time_dim);
  const std::array<signed char, 2> flags{0, 1};
  check(nc.put_att_schar(ncid, twilight_var, "flag_values", NC_BYTE, flags.size(), flags.data()));
  put_text(twilight_var, "flag_meanings", "sunrise sunset");
  put_text(twilight_var, "long_name",
           "kernel table used: sunrise when local_solar_time is at or before 12 h");

  local_time_var = define(kLocalTimeVariable, NC_DOUBLE, 1, &time_dim);
  put_text(local_time_var, "long_name",
           "local apparent solar time at the site that chose the table");
  // UDUNITS "h": xarray would turn "hours" into a time span, which a local time is not.
  put_text(local_time_var, "units", "h");
  put_text(local_time_var, "comment", local_time_comment(info.table_choice));

  albedo_var = define(kAlbedoVariable, NC_DOUBLE, 1, &time_dim);
  define_albedo_source(params);

  solar_zenith_var = define(kSolarZenithVariable, NC_FLOAT, 1, &time_dim);
  put_text(solar_zenith_var, "standard_name", "solar_zenith_angle");
  put_text(solar_zenith_var, "long_name", "solar zenith angle at the site at the measurement time");
  put_text(solar_zenith_var, "units", "degree");
  put_text(solar_zenith_var, "comment",
           "information only, it chose nothing: geometric (no refraction), from Spencer's "
           "(1971) series at the site as written in the control file; the kernels are for "
           "twilight, about 80 to 95 degrees");

  latitude_var = define_site_coordinate({"latitude", "site latitude as written in the control file",
                                         "degrees_north", params.LATITUDE_IN, params.LATITUDE,
                                         "the latitude used, inside the kernel tables"});
  longitude_var = define_site_coordinate(
      {"longitude", "site longitude as written in the control file", "degrees_east",
       params.LONGITUDE_IN, params.LONGITUDE, "the longitude used, inside the albedo maps"});
  check(nc.def_var(ncid, "wavelength", NC_DOUBLE, 0, nullptr, &wavelength_var));
  put_text(wavelength_var, "standard_name", "radiation_wavelength");
  put_text(wavelength_var, "long_name", "wavelength of the measurement");
  put_text(wavelength_var, "units", "nm");
  define_station(info.station);

  check(nc.enddef(ncid));
}

void NetcdfWriter::write_fixed(const RUN_PARAMS& params, const NetcdfRunInfo& info) const {
  std::array<double, kNetcdfLevels> altitudes{};
  std::array<double, kNetcdfLevels * 2> bounds{};
  for (std::size_t k = 0; k < kNetcdfLevels; ++k) {
    altitudes[k] = static_cast<double>(k) + 0.5;
    bounds[2 * k] = static_cast<double>(k);
    bounds[2 * k + 1] = static_cast<double>(k + 1);
  }
  check(nc.put_var_double(ncid, altitude_var, altitudes.data()));
  check(nc.put_var_double(ncid, altitude_bounds_var, bounds.data()));
  check(nc.put_var_double(ncid, latitude_var, &params.LATITUDE_IN));
  check(nc.put_var_double(ncid, longitude_var, &params.LONGITUDE_IN));
  check(nc.put_var_double(ncid, wavelength_var, &params.WAVELENGTH));
  check(nc.put_var_text(ncid, station_var, info.station.data()));
}

}  // namespace no2avk::run
