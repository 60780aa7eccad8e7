// Helpers of the run tests: reference data whose values show what the run chose, control
// files in their usual layout, and result-file lines.
#pragma once

#include <string>
#include <vector>

#include "refdata/avk_tables.hpp"
#include "refdata/site_albedo.hpp"
#include "run/meas_times.hpp"
#include "run/run_params.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace no2avk::run::testing {

// The shared test helpers, by their short names in the run tests.
using no2avk::testing::ProcessResult;
using no2avk::testing::run_demogen;
using no2avk::testing::run_no2avk;
using no2avk::testing::TempDir;

// Fills `dir` with symbolic links to a complete set of reference data (both kernel tables
// and the maps of both climatology wavelengths) whose values encode what the run chose:
//  - sunrise table: 0 at albedo node 0.0 and 1 at node 1.0, so its profile is the albedo;
//  - sunset table: 10 and 11, so its profile is 10 + albedo;
//  - 380 nm map of month m: m / 100 everywhere; 494 nm map: 0.5 + m / 100.
// Every level of a profile then holds the same value, exact up to a few units in the last
// place, whatever the day, latitude and wavelength.
void link_reference_data(const TempDir& dir);

// The values of a control file in its usual layout (values at the start of lines 4, 6, 8,
// 10, 12; the name on line 14; header and label lines around them).
struct ControlValues {
  std::string wavelength = "430.0";
  std::string latitude = "45.0";
  std::string longitude = "0.0";
  std::string albedo_switch = "1";
  std::string albedo = "0.05";
  std::string time_file = "times.dat";
};
std::string control_text(const ControlValues& values);

// The inputs of a run as the program reads them, up to the result file: the encoded
// reference data (link_reference_data), the usual control file naming times.dat, and
// `times` as that file. The site must pass the range checks.
struct LoadedInputs {
  RUN_PARAMS params;
  MeasTimes meas;
  refdata::AvkTables tables;
  refdata::SiteAlbedo site;
};
void load_inputs(const TempDir& dir, const std::string& times, LoadedInputs& inputs);

// Run parameters that name the time file `name` (blank-padded as the control file's
// field), nothing else set.
RUN_PARAMS params_naming(std::string name);

// The lines of a result file, each without its CR LF. Fails the test on a line that does
// not end with CR LF.
std::vector<std::string> crlf_lines(const std::string& bytes);

}  // namespace no2avk::run::testing
