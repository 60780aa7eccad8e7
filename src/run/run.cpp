#include "run/run.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <system_error>
#include <thread>

#include "core/measurement_loop.hpp"
#include "io/error.hpp"
#include "kernel/avk_profile.hpp"
#include "record/measurement_record.hpp"
#include "record/netcdf_module.hpp"
#include "refdata/avk_tables.hpp"
#include "refdata/site_albedo.hpp"
#include "run/global_attributes.hpp"
#include "run/meas_loop.hpp"
#include "run/meas_times.hpp"
#include "run/netcdf_loading.hpp"
#include "run/result_file.hpp"
#include "run/solar_zeniths.hpp"
#include "run/time_order.hpp"
#include "run/twilight_times.hpp"
#include "safety/input_changes.hpp"
#include "safety/output_file.hpp"
#include "safety/parallel_jobs.hpp"
#include "safety/paths.hpp"
#include "safety/termination_cleanup.hpp"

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

// The arrays of the measurement times, allocated whole before the time file is read.
MeasTimes allocate_meas_times(const std::filesystem::path& dir, const RUN_PARAMS& params) {
  try {
    return MeasTimes();
  } catch (const std::bad_alloc&) {
    throw io::out_of_memory_error(io::in_directory(dir, time_file_name(params)).display,
                                  "the measurement times", MeasTimes::kBytes);
  }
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

// The tables of a run hold the two latitude nodes around its site alone.
refdata::AvkTables allocate_tables(double LATITUDE) {
  const refdata::LatitudeNodes held = refdata::site_latitude_nodes(LATITUDE);
  try {
    return refdata::tables_holding(held);
  } catch (const std::bad_alloc&) {
    throw io::out_of_memory_error({}, "the kernel tables",
                                  2 * refdata::table_size(held) * sizeof(double));
  }
}

// A series this long reaches most of the 2 x 335 profiles of a site (ten years of a
// sunrise and a sunset a day is 7,304 measurements): they are computed first, on several
// threads, rather than by the first rows of the result, which the disk then waits for.
constexpr std::int32_t kLongSeries = 5000;

// What a failed allocation was for: the file being read, or the run's data.
io::FileError out_of_memory_report() {
  const std::string& file = io::file_being_read();
  if (file.empty()) return io::out_of_memory_error({}, "the data of the run", 0);
  return io::FileError(file, 0, "out of memory while reading the file");
}

// The kernel tables and the albedo of the site, loaded ahead of the step that uses them:
// a fault met while they are loaded is kept and thrown when they are asked for, so that
// it is reported where the run has always reported it.
class SiteReference {
 public:
  void load(const std::filesystem::path& dir, const RUN_PARAMS& params) noexcept {
    try {
      tables_.emplace(allocate_tables(params.LATITUDE));
      refdata::LOAD_AVK_TABLES(dir, *tables_);
      site_albedo_.emplace(
          refdata::LOAD_SITE_ALBEDO(dir, params.WAVELENGTH, params.LATITUDE, params.LONGITUDE));
    } catch (const std::bad_alloc&) {
      try {
        fault_ = std::make_exception_ptr(out_of_memory_report());
      } catch (...) {
        fault_ = std::current_exception();
      }
    } catch (...) {
      fault_ = std::current_exception();
    }
  }

  const refdata::AvkTables& tables() const {
    throw_fault();
    return *tables_;
  }
  const refdata::SiteAlbedo& site_albedo() const {
    throw_fault();
    return *site_albedo_;
  }

 private:
  void throw_fault() const {
    if (fault_) std::rethrow_exception(fault_);
  }

  std::optional<refdata::AvkTables> tables_;
  std::optional<refdata::SiteAlbedo> site_albedo_;
  std::exception_ptr fault_;
};

// What the measurement loop works in, allocated before it starts.
std::unique_ptr<core::LoopWorkspace> make_loop_workspace() {
  try {
    return std::make_unique<core::LoopWorkspace>();
  } catch (const std::bad_alloc&) {
    throw io::out_of_memory_error({}, "the kernel profiles of the run", 0);
  }
}

}  // namespace

record::RunDescription describe_run(const RUN_PARAMS& params, const RunRequest& request) {
  record::RunDescription run;
  run.latitude = {params.LATITUDE_IN, params.LATITUDE};
  run.longitude = {params.LONGITUDE_IN, params.LONGITUDE};
  run.wavelength = params.WAVELENGTH;
  if (params.ALBEDO_SWITCH == 1) {
    run.albedo_choice = record::RunDescription::AlbedoChoice::kClimatology;
    run.albedo_climatology_nm = refdata::albedo_climatology_nm(params.WAVELENGTH);
    run.first_albedo_map = refdata::albedo_map_name(1, params.WAVELENGTH);
    run.last_albedo_map = refdata::albedo_map_name(12, params.WAVELENGTH);
  } else {
    run.albedo_choice = record::RunDescription::AlbedoChoice::kControlFile;
    run.albedo = params.ALBEDO;
  }
  run.program = "no2avk " NO2AVK_VERSION;
  run.command_line = request.command_line;
  run.time_file = std::string(time_file_name(params));
  run.table_choice = request.table_choice;
  run.station = request.station;
  run.attributes = request.attributes;
  return run;
}

namespace {

// Times in local time instead of UT, above all, give kernels for twilight at measurements
// in daylight or at night. The run goes on as the times say; the user is told once.
void warn_of_times_outside_twilight(SolarZeniths& zeniths, const MeasTimes& times,
                                    const MeasTimesNote& note, std::ostream& diagnostics) {
  const TwilightCount& count = zeniths.count();
  if (!count.warns()) return;
  const long line = times.lines()[static_cast<std::size_t>(count.first_outside)];
  diagnostics << "no2avk: " << note.file << ':' << line
              << ": warning: " << twilight_warning_text(count, line) << '\n'
              << std::flush;
}

// The measurements of a NetCDF run put in time order on a thread of their own, and the
// positions they had in the time file, while the reference data are loaded and the writer
// set up (some 20-30 ms; the sort of 500,000 measurements takes 8): nothing else touches
// the times meanwhile. On the calling thread when no thread can be started.
class TimeOrder {
 public:
  // Everything the sort needs is allocated here, on the calling thread, and touched only
  // as far as it is used (a file in order touches the positions alone): the run's memory is
  // settled before the writer measures what it may take.
  explicit TimeOrder(MeasTimes& times) : times_(times), count_(times.years().size()) {
    try {
      positions_ = std::make_unique_for_overwrite<std::uint32_t[]>(count_);
      spare_positions_ = std::make_unique_for_overwrite<std::uint32_t[]>(count_);
      digit_counts_ = std::make_unique_for_overwrite<std::uint32_t[]>(kTimeSortCounts);
    } catch (const std::bad_alloc&) {
      throw io::out_of_memory_error({}, "the time order of the measurements",
                                    (2 * count_ + kTimeSortCounts) * sizeof(std::uint32_t));
    }
    const auto sort = [this, &times] {
      sort_by_time(times, {positions_.get(), count_}, {spare_positions_.get(), count_},
                   std::span<std::uint32_t, kTimeSortCounts>(digit_counts_.get(), kTimeSortCounts));
    };
    const io::SignalsBlocked blocked;  // like every thread but the main one
    try {
      sorted_ = std::async(std::launch::async, sort);
    } catch (const std::system_error&) {
      sort();
    }
  }

  // Where the positions will be: read them only after wait().
  [[nodiscard]] std::span<const std::uint32_t> file_positions() const noexcept {
    return {positions_.get(), count_};
  }

  // Waits until the times are in order, and the positions set; the sort's other arrays go,
  // and so do the whole days and hours of the times (8 MB for 500,000 measurements), which
  // the NetCDF run's loop splits off each day itself.
  void wait() {
    if (sorted_.valid()) sorted_.get();
    spare_positions_.reset();
    digit_counts_.reset();
    times_.release_split_days();
  }

 private:
  MeasTimes& times_;
  std::size_t count_;
  std::unique_ptr<std::uint32_t[]> positions_;
  std::unique_ptr<std::uint32_t[]> spare_positions_;
  std::unique_ptr<std::uint32_t[]> digit_counts_;
  std::future<void> sorted_;  // last: waited for before the arrays go
};

// The station of a NetCDF result: as given, or the name of the run's directory (that of
// sites/hohenpeissenberg/ is hohenpeissenberg).
std::string station_name(const std::filesystem::path& dir, const RunRequest& request) {
  if (!request.station.empty()) return request.station;
  std::filesystem::path path =
      std::filesystem::absolute(dir.empty() ? "." : dir).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  const std::string name = path.filename().string();
  if (name.empty() || !is_utf8(name)) {
    throw io::FileError(path.string(), 0,
                        "the directory's name cannot name the station of the NetCDF result "
                        "(give one with --station NAME)");
  }
  return name;
}

bool has_unshown_years(const MeasTimes& times) {
  const std::span<const double> years = times.years();
  return std::any_of(years.begin(), years.end(),
                     [](double year) { return !result_year_shown(result_year(year)); });
}

// The NetCDF result, from the same loop and profiles as the text result, by the writer
// module, the measurements in time order. The writer is set up while they are put in
// order; `unshown_years` was found before. Their solar zenith angles are worked out, into
// `zeniths`, once they are in order, beside the loop.
void write_netcdf_result(const std::filesystem::path& dir, const RUN_PARAMS& params,
                         const MeasTimes& times, bool unshown_years, TimeOrder& order,
                         std::optional<SolarZeniths>& zeniths, const refdata::AvkTables& tables,
                         const refdata::SiteAlbedo& site_albedo, const RunRequest& request) {
  record::OpenNetcdfWriter& open_writer = netcdf_writer_entry();
  record::RunDescription run = describe_run(params, request);
  run.station = station_name(dir, request);
  run.file_positions = order.file_positions();
  run.unshown_years = unshown_years;
  const std::unique_ptr<record::ResultWriter> result(open_writer({dir, &run, times.N_MEAS}));
  order.wait();
  zeniths.emplace(times, solar_site(params), ZenithUse::kAngles);
  const std::unique_ptr<core::LoopWorkspace> workspace = make_loop_workspace();
  run_measurements(params, times, tables, site_albedo, *workspace, *zeniths, *result,
                   request.table_choice);
  io::throw_if_an_input_changed();
  result->close();
}

RunOutcome run_steps(const std::filesystem::path& dir, std::ostream& diagnostics,
                     const RunRequest& request) {
  RunOutcome outcome;
  const std::jthread netcdf_loading =
      request.form == ResultForm::kNetcdf ? preload_netcdf_writer() : std::jthread();
  ControlNote control_note;
  RUN_PARAMS params = READ_CONTROL_FILE(dir, nullptr, &control_note);
  warn_of_decimal_commas(control_note, diagnostics);

  // A fault in the time file ends the run before any range message, and a range message
  // before any fault of the reference data. The range checks need the control file alone:
  // the reference data of a site within range are loaded while the time file is read (on
  // other threads, for a long one), and their faults are reported after the time file's
  // and the range message. A NetCDF run loads them later, while its measurements are put
  // in time order.
  const bool netcdf = request.form == ResultForm::kNetcdf;
  const RangeMessage range_message = CHECK_RUN_PARAMS(params);
  SiteReference reference;
  const std::function<void()> load_reference = [&reference, &dir, &params, range_message, netcdf] {
    if (range_message == RangeMessage::kNone && !netcdf) reference.load(dir, params);
  };
  MeasTimes times = allocate_meas_times(dir, params);
  const MeasTimesNote note = READ_MEAS_TIMES(dir, params, times, nullptr, load_reference);
  outcome.measurements = times.N_MEAS;
  for (const std::string& warning :
       {note.numbers_warning(), note.years_warning(), note.warning()}) {
    if (!warning.empty()) diagnostics << "no2avk: " << warning << '\n' << std::flush;
  }

  outcome.message = range_message;
  if (outcome.message != RangeMessage::kNone) {
    io::throw_if_an_input_changed();
    // A refused run is no success: a script must tell it from one that wrote its result.
    outcome.exit_status = 1;
    return outcome;
  }

  // A NetCDF result lists the measurements in time order, which they are put in beside the
  // loading (its years are looked at first); their solar zenith angles are then worked
  // out on them in that order, those of a text result beside the loading and the loop
  // (solar_zeniths.hpp), where only the twilight warning needs their count.
  const bool unshown_years = netcdf && has_unshown_years(times);
  std::optional<TimeOrder> time_order;
  std::optional<SolarZeniths> zeniths;
  if (netcdf) {
    time_order.emplace(times);
    reference.load(dir, params);
  } else {
    zeniths.emplace(times, solar_site(params), ZenithUse::kTwilightCount);
  }
  const refdata::AvkTables& tables = reference.tables();
  const refdata::SiteAlbedo& site_albedo = reference.site_albedo();
  if (params.ALBEDO_SWITCH == 1) warn_of_implausible_site_albedo(site_albedo, diagnostics);

  if (netcdf) {
    write_netcdf_result(dir, params, times, unshown_years, *time_order, zeniths, tables,
                        site_albedo, request);
    warn_of_times_outside_twilight(*zeniths, times, note, diagnostics);
    outcome.result_written = true;
    return outcome;
  }
  ResultFile result = OPEN_RESULT_FILE(dir, params);
  result.output().reserve_room(result_file_length(params, times.N_MEAS));
  const std::unique_ptr<core::LoopWorkspace> workspace = make_loop_workspace();
  if (times.N_MEAS >= kLongSeries) workspace->compute_all_profiles_first(io::job_threads());
  ResultRows rows(result);
  run_measurements(params, times, tables, site_albedo, *workspace, rows, request.table_choice);
  // Every input has been read whole by now: a result made from a file that changed
  // meanwhile is never put in place.
  io::throw_if_an_input_changed();
  CLOSE_RESULT_FILE(result);
  warn_of_times_outside_twilight(*zeniths, times, note, diagnostics);
  outcome.result_written = true;
  return outcome;
}

}  // namespace

RunOutcome run(const std::filesystem::path& dir, std::ostream& diagnostics,
               const RunRequest& request) {
  try {
    return run_steps(dir, diagnostics, request);
  } catch (const io::FileError&) {
    // A file truncated while it was read reads as zeros past its new end, which may stop
    // the read with any error: the change is what to report.
    io::throw_if_an_input_changed();
    throw;
  } catch (const std::bad_alloc&) {
    io::throw_if_an_input_changed();
    throw out_of_memory_report();
  }
}

}  // namespace no2avk::run
