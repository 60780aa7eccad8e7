#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "record/measurement_record.hpp"
#include "refdata/avk_table.hpp"
#include "run/global_attributes.hpp"
#include "run/run_params.hpp"

namespace no2avk::run {

struct NetcdfWriter;

inline constexpr const char* NETCDF_RESULT_FILE = "no2_avk_output.nc";

// Starts loading the netCDF library (some 20 ms) on a thread of its own, so that it is
// ready by the time the inputs are read; a failure is left to the first NetCDF result to
// report. The thread is joined when the returned object goes.
std::jthread preload_netcdf_library();

// What the NetCDF result says about its run beyond the run parameters.
struct NetcdfRunInfo {
  std::string source;        // program and version, e.g. "no2avk 1.0.0"
  std::string command_line;  // as typed, for the history attribute
  std::string time_file;     // the name of the time file
  // How the local times chose the tables, which local_solar_time says.
  refdata::TableChoice table_choice = refdata::TableChoice::kLocalTimeOfDay;
  std::string station;                      // the station's name, UTF-8
  std::vector<GlobalAttribute> attributes;  // the user's, beside the file's own
  // Where each measurement, in the order they are taken, stood in the time file (0 for its
  // first pair); empty: they are taken in the order of the file. Read as measurements are
  // taken, and no longer once the last is.
  std::span<const std::uint32_t> file_positions;
  bool unshown_years = false;  // some year is one the text result prints as asterisks
};

// The result of a run as a NetCDF-4 file following the CF conventions (CF-1.8), for the
// tools of the field (xarray, ncview, Panoply, CDO): the time series of one station (CF
// feature type timeSeries), with dimensions time (one per measurement, in time order) and
// altitude (the 60 levels); the kernel avk(time, altitude) with the measurement time as a
// CF time coordinate, each measurement's position in the time file, the year and day the
// text result prints, and per measurement the table, local solar time and albedo that
// decided its profile; every per-measurement variable names the site's coordinates and
// the station.
//
// Storage: every per-measurement variable is chunked along time (the kernel one level at
// a time), shuffled and deflated; the kernel is held in 32-bit floats (see
// netcdf_writer.hpp for the measurements behind these choices). The values are gathered
// into blocks of one chunk allocated at construction, so that taking a measurement
// allocates nothing, and each block is compressed on worker threads while the next one
// is filled.
//
// Like the text result, the file is written into a temporary file in the working
// directory and renamed over no2_avk_output.nc by close(); until then, and after any
// failure, an existing file is left byte-identical, and a file that is destroyed
// without close() removes its temporary file.
class NetcdfResultFile final : public record::MeasurementSink {
 public:
  // Starts the file in `dir` for `measurements` measurements of a run with the checked
  // `params`. Throws io::FileError when the temporary file cannot be created or written.
  NetcdfResultFile(const std::filesystem::path& dir, const RUN_PARAMS& params,
                   std::int32_t measurements, const NetcdfRunInfo& info);
  ~NetcdfResultFile();
  NetcdfResultFile(const NetcdfResultFile&) = delete;
  NetcdfResultFile& operator=(const NetcdfResultFile&) = delete;

  // Adds the next measurement; throws io::FileError when the file cannot be written.
  void take(const record::MeasurementRecord& record) override;

  // Writes what is left, closes the file and puts it in place of no2_avk_output.nc.
  // Throws io::FileError on failure, after which the temporary file is gone.
  void close();

 private:
  std::unique_ptr<NetcdfWriter> writer_;
};

}  // namespace no2avk::run
