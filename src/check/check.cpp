#include "check/check.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "check/findings.hpp"
#include "check/map_watch.hpp"
#include "check/table_watch.hpp"
#include "check/time_watch.hpp"
#include "io/error.hpp"
#include "io/read_observer.hpp"
#include "io/record_reader.hpp"
#include "refdata/avk_tables.hpp"
#include "refdata/site_albedo.hpp"
#include "run/input_hints.hpp"
#include "run/meas_times.hpp"
#include "run/run_params.hpp"
#include "run/solar_zeniths.hpp"
#include "run/twilight_times.hpp"
#include "safety/input_file.hpp"
#include "safety/paths.hpp"

namespace no2avk::check {
namespace {

// Notes the lines of the wavelength, the latitude and the longitude.
class ControlWatch final : public io::ReadObserver {
 public:
  void list_read(const io::RecordReader& reader, const io::ListReadInfo& info,
                 std::span<const double> /*reals*/) override {
    file_ = reader.name();
    if (reads_ < value_lines_.size()) value_lines_[reads_] = info.first_line;
    ++reads_;
  }

  const std::string& file() const noexcept { return file_; }
  long wavelength_line() const noexcept { return value_lines_[0]; }
  long latitude_line() const noexcept { return value_lines_[1]; }
  long longitude_line() const noexcept { return value_lines_[2]; }

 private:
  std::string file_;
  std::array<long, 3> value_lines_{};
  std::size_t reads_ = 0;
};

std::string range_warning(std::string_view what, double value, const run::RangeBounds& bounds,
                          run::RangeMessage message) {
  std::string_view text = run::range_message_text(message);
  text.remove_prefix(text.find_first_not_of(' '));
  std::string warning(what);
  warning += ' ';
  io::append_shortest_text(warning, value);
  warning += " lies outside ";
  io::append_shortest_text(warning, bounds.low);
  warning += " ... ";
  io::append_shortest_text(warning, bounds.high);
  warning += ", for which a run stops with the message '";
  warning += text;
  warning += '\'';
  return warning;
}

// The values of the control file followed by another number on their line.
void report_numbers_after_values(const run::ControlNote& note, Findings& findings) {
  FileFindings& file = findings.of(note.file);
  for (const run::ControlNote::Line& line : note.numbers_after_values) {
    file.add(line.line, line.number.warning());
  }
}

// Reports each value out of range, each on its own.
void report_ranges(const run::RUN_PARAMS& params, const run::RangeFailures& failures,
                   const ControlWatch& control, Findings& findings) {
  FileFindings& file = findings.of(control.file());
  if (failures.wavelength) {
    file.add(control.wavelength_line(),
             range_warning("wavelength", params.WAVELENGTH, run::WAVELENGTH_RANGE,
                           run::RangeMessage::kWavelength) +
                 "; it chooses the albedo maps, so they are not checked");
  }
  if (failures.latitude) {
    file.add(control.latitude_line(),
             range_warning("latitude", params.LATITUDE_IN, run::LATITUDE_RANGE,
                           run::RangeMessage::kLatitude));
  }
  if (failures.longitude) {
    file.add(control.longitude_line(),
             range_warning("longitude", params.LONGITUDE_IN, run::LONGITUDE_RANGE,
                           run::RangeMessage::kLongitude));
  }
}

// The run's warning of times outside twilight, at the same line, for a site that a run
// takes (the sun of a site out of range is of no interest).
void report_times_outside_twilight(const run::RUN_PARAMS& params,
                                   const run::RangeFailures& failures, const run::MeasTimes& times,
                                   const run::MeasTimesNote& note, Findings& findings) {
  if (failures.latitude || failures.longitude) return;
  run::SolarZeniths zeniths(times, run::solar_site(params));
  const run::TwilightCount& count = zeniths.count();
  if (!count.warns()) return;
  const long line = times.lines()[static_cast<std::size_t>(count.first_outside)];
  findings.of(note.file).add(line, run::twilight_warning_text(count, line));
}

std::optional<io::FileError> open_failure(const io::WorkFile& file) {
  try {
    io::require_openable(file.path, file.display);
  } catch (const io::FileError& error) {
    return error;
  }
  return std::nullopt;
}

// Adds the open failures of the kernel tables and, with a wavelength that chooses them,
// the maps; throws them all when there are any.
void require_all_openable(const std::filesystem::path& dir, std::vector<io::FileError> failures,
                          const run::RUN_PARAMS* params) {
  std::vector<io::WorkFile> files;
  if (params != nullptr) files.push_back(io::in_directory(dir, run::time_file_name(*params)));
  files.push_back(io::in_directory(dir, refdata::AVK_SR_FILE));
  files.push_back(io::in_directory(dir, refdata::AVK_SS_FILE));
  if (params != nullptr && !run::range_failures(*params).wavelength) {
    for (int m = 1; m <= 12; ++m) {
      files.push_back(io::in_directory(dir, refdata::albedo_map_name(m, params->WAVELENGTH)));
    }
  }
  for (const io::WorkFile& file : files) {
    if (std::optional<io::FileError> failure = open_failure(file)) failures.push_back(*failure);
  }
  if (!failures.empty()) throw MissingInputs(std::move(failures));
}

// The control file as a run reads it; when it is missing, the list of missing inputs.
run::RUN_PARAMS read_control_file(const std::filesystem::path& dir, io::ReadObserver& watch,
                                  run::ControlNote& note) {
  try {
    return run::READ_CONTROL_FILE(dir, &watch, &note);
  } catch (const io::FileError& error) {
    if (!run::is_missing_file(error)) throw;
    require_all_openable(dir, {error}, nullptr);
    throw MissingInputs({error});
  }
}

// Runs `load`; when the file layer fails, writes the warnings found so far (`finish`
// completes those of the file being read) before the error goes on.
template <class Load, class Finish>
auto reading(Findings& findings, std::ostream& report, CheckOutcome& outcome, Load load,
             Finish finish) {
  try {
    return load();
  } catch (const io::FileError&) {
    finish();
    outcome.warnings += findings.write(report);
    throw;
  }
}

}  // namespace

CheckOutcome check_inputs(const std::filesystem::path& dir, std::ostream& report) {
  CheckOutcome outcome;
  Findings findings;
  const auto nothing_pending = [] {};

  ControlWatch control;
  run::ControlNote control_note;
  const run::RUN_PARAMS params = reading(
      findings, report, outcome, [&] { return read_control_file(dir, control, control_note); },
      nothing_pending);
  ++outcome.files;
  require_all_openable(dir, {}, &params);

  run::MeasTimes times;
  TimeWatch time_watch(findings);
  const run::MeasTimesNote note = reading(
      findings, report, outcome,
      [&] { return run::READ_MEAS_TIMES(dir, params, times, &time_watch); },
      [&] { time_watch.finish(nullptr); });
  time_watch.finish(&note);
  const run::RangeFailures failures = run::range_failures(params);
  report_times_outside_twilight(params, failures, times, note, findings);
  ++outcome.files;
  outcome.warnings += findings.write(report);

  report_numbers_after_values(control_note, findings);
  report_ranges(params, failures, control, findings);
  outcome.warnings += findings.write(report);

  refdata::AvkTables tables;
  TableWatch table_watch(findings);
  reading(
      findings, report, outcome, [&] { refdata::LOAD_AVK_TABLES(dir, tables, &table_watch); },
      [&] { table_watch.finish(); });
  outcome.files += table_watch.files_done();
  outcome.warnings += findings.write(report);

  if (!failures.wavelength) {
    // With the site out of range there is no site albedo to judge; the maps are read for
    // their own sake at a site that lies inside them.
    const bool site_in_range = failures.first() == run::RangeMessage::kNone;
    const run::WorkingSite site = site_in_range
                                      ? run::working_site(params.LATITUDE_IN, params.LONGITUDE_IN)
                                      : run::WorkingSite{};
    MapWatch map_watch(findings);
    const refdata::SiteAlbedo albedo = reading(
        findings, report, outcome,
        [&] {
          return refdata::LOAD_SITE_ALBEDO(dir, params.WAVELENGTH, site.LATITUDE, site.LONGITUDE,
                                           &map_watch);
        },
        [&] { map_watch.finish(); });
    if (site_in_range) map_watch.report_site_albedo(albedo, params.ALBEDO_SWITCH == 1);
    outcome.files += map_watch.files_done();
    outcome.warnings += findings.write(report);
  }

  report << check_summary(outcome) << '\n' << std::flush;
  return outcome;
}

std::string check_summary(const CheckOutcome& outcome) {
  std::string summary = "no2avk: checked " + counted(outcome.files, "file", "files") + ": ";
  summary +=
      outcome.warnings == 0 ? "no warnings" : counted(outcome.warnings, "warning", "warnings");
  return summary;
}

}  // namespace no2avk::check
