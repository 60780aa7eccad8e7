#include "run/run.hpp"

#include <ostream>
#include <string>

#include "kernel/avk_profile.hpp"
#include "refdata/avk_tables.hpp"
#include "refdata/site_albedo.hpp"
#include "run/meas_loop.hpp"
#include "run/meas_times.hpp"
#include "run/profile_cache.hpp"
#include "run/result_file.hpp"

namespace no2avk::run {

namespace {

// A fill value or a damaged record in one of the four map cells around the site passes
// into the month's albedo unnoticed by the loader and gives wrong kernels for the whole
// month. The run goes on as the input says; the user is told which map to look at.
void warn_of_implausible_site_albedo(const refdata::SiteAlbedo& site, std::ostream& diagnostics) {
  for (int m = 1; m <= 12; ++m) {
    const std::string warning = refdata::site_albedo_warning(site, m);
    if (warning.empty()) continue;
    diagnostics << "no2avk: " << site.map_file[static_cast<std::size_t>(m - 1)]
                << ": warning: " << warning << '\n';
  }
  diagnostics << std::flush;
}

// A decimal comma reads as two values of which the first is taken: 45,8 as 45. The run
// goes on as the format says (stored control files rely on it); the user is told.
void warn_of_decimal_commas(const ControlNote& note, std::ostream& diagnostics) {
  for (const ControlNote::Line& line : note.numbers_after_values) {
    if (!line.number.decimal_comma) continue;
    diagnostics << "no2avk: " << note.file << ':' << line.line
                << ": warning: " << line.number.warning() << '\n'
                << std::flush;
  }
}

}  // namespace

RunOutcome run(const std::filesystem::path& dir, std::ostream& diagnostics) {
  RunOutcome outcome;
  ControlNote control_note;
  RUN_PARAMS params = READ_CONTROL_FILE(dir, nullptr, &control_note);
  warn_of_decimal_commas(control_note, diagnostics);

  // The times are read before the checks: a fault in the time file ends the run before
  // any range message.
  MeasTimes times;
  const MeasTimesNote note = READ_MEAS_TIMES(dir, params, times);
  outcome.measurements = times.N_MEAS;
  for (const std::string& warning : {note.numbers_warning(), note.warning()}) {
    if (!warning.empty()) diagnostics << "no2avk: " << warning << '\n' << std::flush;
  }

  outcome.message = CHECK_RUN_PARAMS(params);
  if (outcome.message != RangeMessage::kNone) {
    // A refused run is no success: a script must tell it from one that wrote its result.
    outcome.exit_status = 1;
    return outcome;
  }

  refdata::AvkTables tables;
  refdata::LOAD_AVK_TABLES(dir, tables);
  const refdata::SiteAlbedo site_albedo =
      refdata::LOAD_SITE_ALBEDO(dir, params.WAVELENGTH, params.LATITUDE, params.LONGITUDE);
  if (params.ALBEDO_SWITCH == 1) warn_of_implausible_site_albedo(site_albedo, diagnostics);

  ResultFile result = OPEN_RESULT_FILE(dir, params);
  ProfileCache profiles(tables, params.LATITUDE, params.WAVELENGTH);
  run_measurements(params, times, site_albedo, profiles, result);
  CLOSE_RESULT_FILE(result);
  outcome.result_written = true;
  return outcome;
}

}  // namespace no2avk::run
