#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "record/measurement_record.hpp"
#include "refdata/avk_table.hpp"
#include "run/global_attributes.hpp"
#include "run/netcdf_loading.hpp"
#include "run/run_params.hpp"

namespace no2avk::run {

// How a run that did not fail ended.
struct RunOutcome {
  int exit_status = 0;                         // 0: result written; 1: refused (range)
  RangeMessage message = RangeMessage::kNone;  // the range message to show, if any
  std::int32_t measurements = 0;               // N_MEAS of the time file
  bool result_written = false;                 // the result file was replaced
};

// Which result file a run writes: the text no2_avk_output.dat, or no2_avk_output.nc
// (NetCDF-4, CF), which leaves the text file alone.
enum class ResultForm { kText, kNetcdf };

struct RunRequest {
  ResultForm form = ResultForm::kText;
  std::string command_line;  // for the history of a NetCDF result
  // How the local times choose the tables; kUnreducedLocalTime for results as made before
  // the local time of day chose them.
  refdata::TableChoice table_choice = refdata::TableChoice::kLocalTimeOfDay;
  // The station of a NetCDF result (UTF-8, not empty); empty: the name of the run's
  // directory.
  std::string station{};
  std::vector<GlobalAttribute> attributes{};  // of a NetCDF result, beside its own
};

// The run as its NetCDF result describes it.
record::RunDescription describe_run(const RUN_PARAMS& params, const RunRequest& request);

// The whole program in working directory `dir` (empty: the current one): control file,
// measurement times, range checks (a failing check ends the run here, with nothing
// written), kernel tables, site albedo, result file, measurement loop. Warnings (one line
// each, "no2avk: " first) go to `diagnostics`: decimal commas in the control file, lines
// of the time file with more numbers after their pair, years that are not plausible_year,
// time pairs beyond the capacity, when the albedo comes from the climatology, every month
// whose site albedo lies outside 0..1, and, once the result is in place, times of which
// too many lie outside twilight (twilight_times.hpp).
// The range message is left to the caller. `request` says which result file to write;
// a NetCDF result needs netcdf_supported().
// Throws io::FileError for every file fault; an existing result file is then unchanged.
RunOutcome run(const std::filesystem::path& dir, std::ostream& diagnostics,
               const RunRequest& request = {});

}  // namespace no2avk::run
