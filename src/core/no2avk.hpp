// no2avk: NO2 column averaging kernels of ground-based twilight measurements, computed on
// arrays in memory. This is the one public header of the library: everything a caller
// needs is declared here, and nothing else is meant to be included.
//
// The kernels are interpolated, not computed by radiative transfer: for one site and one
// wavelength, each measurement time chooses the sunrise or the sunset table by its local
// apparent solar time, and the table is reduced linearly in surface albedo, by cubic
// spline in day of year, linearly in latitude and by cubic spline in wavelength to 60
// values on the levels 0.5 km to 59.5 km in 1 km steps. The results are those of the
// program no2avk on the same inputs, bit for bit: the program reads its files, calls the
// same loop and writes what it hands over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>

#include "core/site_range.hpp"
#include "io/error.hpp"
#include "refdata/avk_table.hpp"

namespace no2avk {

namespace core {
struct ReferenceData;
class LoopWorkspace;
}  // namespace core

// The number of kernel values of one measurement: level k (0-based) lies at k + 0.5 km.
inline constexpr std::size_t kLevels = refdata::N_ALT;

// How the local time chooses the table: by the local time of day (the default: the sunrise
// table up to local noon of the measurement's own local day) or by the local solar time as
// computed from the universal time, not reduced to 0..24 h (the choice as results were
// first made, wrong for a dawn east of about 90 E or a dusk west of about 90 W).
using TableChoice = refdata::TableChoice;

// A failure of an input file: which file, which line (0 when none applies), what went
// wrong; what() is the line the program prints after "no2avk: ".
using FileError = io::FileError;

// Which range check refused a site or wavelength.
using RangeMessage = core::RangeMessage;

// A site or wavelength outside its accepted range, or not a number: wavelength 350..550
// nm, latitude -90..90, longitude -180..180 degrees, bounds included, checked in that
// order. what() is the program's range message text exactly as it writes it after the
// blank that begins its line, e.g. " !! PLEASE CHOOSE LATITUDE IN THE -90deg - +90deg
// RANGE !!" (the text begins with a blank of its own).
class RangeError : public std::invalid_argument {
 public:
  explicit RangeError(RangeMessage message);
  RangeMessage message() const noexcept { return message_; }

 private:
  RangeMessage message_;
};

// The reference data: the sunrise and sunset kernel tables and the monthly surface albedo
// climatology, loaded from a directory with the program's own loaders (the files, formats
// and errors of a run: no2_avk_sr.dat, no2_avk_ss.dat, albedo_MM_380nm.dat,
// albedo_MM_494nm.dat).
//
// Guarantees: a Tables is immutable once loaded. Copies are cheap and share the data,
// which lives as long as the last copy; any number of threads may compute with the same
// Tables at once.
class Tables {
 public:
  // Everything, for any site and wavelength: both kernel tables whole (every latitude
  // node), and the twelve maps of each climatology wavelength whose January map
  // (albedo_01_380nm.dat, albedo_01_494nm.dat) is in `dir`, whole.
  //
  // A climatology without its January map is left out: a computation that needs it (the
  // climatology albedo at a wavelength that takes it: 380 nm below 450 nm, else 494 nm)
  // throws the FileError that opening that map gave. Any other fault of any file throws
  // its FileError here, as does a file that changed while it was read.
  //
  // Loads run one at a time (the file layer keeps the file being read for its reports);
  // a load on another thread waits.
  static Tables load(const std::filesystem::path& dir);

  // The same with only the climatologies that the given wavelengths take (none for no
  // wavelength): a climatology is 2.5 times as many values as both kernel tables, so a
  // caller of one wavelength saves a third of the time. A computation that needs a
  // climatology not asked for throws std::invalid_argument. Throws RangeError for a
  // wavelength out of range, before reading anything.
  static Tables load(const std::filesystem::path& dir, std::span<const double> wavelengths);

  // Only what a run at one site and wavelength reads, as the program's own start-up does:
  // the two latitude nodes of the tables around the site, and the site albedo of the one
  // climatology the wavelength takes, reduced from the maps' two columns around the site.
  // A tenth of the time of load(). Such Tables compute for this site and wavelength, and,
  // with a fixed albedo, for any site between the same two latitude nodes and any
  // wavelength; anything else throws std::invalid_argument.
  //
  // Throws RangeError before reading anything for a site or wavelength outside its range,
  // and FileError for any fault of a file (including a missing map).
  static Tables load_for_site(const std::filesystem::path& dir, double latitude, double longitude,
                              double wavelength);

  // The data itself, for the library's own use.
  const core::ReferenceData& data() const noexcept { return *data_; }

 private:
  explicit Tables(std::shared_ptr<const core::ReferenceData> data) noexcept;
  std::shared_ptr<const core::ReferenceData> data_;
};

// What is asked: the site, the wavelength, the albedo and the table choice.
struct KernelRequest {
  double latitude = 0.0;    // degrees north, as written: -90..90 (beyond +-85: 84.99)
  double longitude = 0.0;   // degrees east, as written: -180..180 (beyond +-179.5: 179.5)
  double wavelength = 0.0;  // nm, 350..550
  // Empty: the climatology's value of the site for the calendar month of each
  // measurement's day. A value: that surface albedo for every measurement (not checked;
  // outside 0..1 the albedo step extrapolates).
  std::optional<double> fixed_albedo;
  TableChoice table_choice = TableChoice::kLocalTimeOfDay;
};

// Where the results go: arrays of the caller, n = the number of measurements. Each array
// other than `kernels` may be left empty, and is then not filled.
struct KernelArrays {
  std::span<double> kernels;      // n * kLevels: measurement i's level k at [i * kLevels + k]
  std::span<std::int8_t> tables;  // n: the table chosen, 0 sunrise, 1 sunset
  // n: the local apparent solar time, hours, that chose the table: the local time of day
  // (0..24) under kLocalTimeOfDay, the local time as computed under kUnreducedLocalTime.
  std::span<double> local_times;
  std::span<double> albedos;  // n: the surface albedo that entered the interpolation
};

// What a computation works in: the profile cache and the local times of the dates seen,
// about 4.5 MB of address space of which a computation touches what it uses. Reusing one
// spares the allocations of a call; it carries nothing from one call to the next. One
// call at a time may use a workspace; each thread needs its own.
class Workspace {
 public:
  Workspace();  // throws std::bad_alloc
  ~Workspace();
  Workspace(Workspace&&) noexcept;
  Workspace& operator=(Workspace&&) noexcept;

  core::LoopWorkspace& loop() noexcept { return *loop_; }

 private:
  std::unique_ptr<core::LoopWorkspace> loop_;
};

// Kernels: the averaging kernels of the measurements (years[i], frac_days[i]) at one site
// and wavelength.
//
// Given:
//   tables     reference data (Tables::load or load_for_site)
//   request    site, wavelength, albedo, table choice (see KernelRequest)
//   years      the year of each measurement, as a time file gives it (the result shows it
//              truncated; a fraction is kept for the calendar date)
//   frac_days  the day of year of each measurement with its fraction, universal time, as
//              a time file gives it (1.0 is 1 January 00:00 UT); as many as `years`
//   workspace  (optional) where to compute; see Workspace
// Returned (in `out`, in the order of the measurements):
//   kernels, tables, local_times, albedos as KernelArrays describes them.
//
// Notes:
// 1. Each measurement is computed as the program's measurement loop does it: the whole
//    day (truncated toward zero) clamped to 15..349, the albedo of that day's month
//    (months of a common year), the calendar date of the clamped day and year, the local
//    solar time from the universal hour, the longitude and the equation of time of that
//    date, the table by that time under the table choice, then the interpolation. The
//    values are the doubles that the program's text result formats, bit for bit; distinct
//    profiles are computed once per call.
// 2. Errors are found before anything is written to `out`: std::invalid_argument when the
//    arrays' lengths do not fit together, or `tables` were loaded for another site or
//    without the climatology that the albedo needs; RangeError for a site or wavelength
//    out of range; FileError when the climatology that the albedo needs could not be
//    loaded (its January map was missing). On any error `out` is unchanged.
// 3. Allocates nothing per measurement and holds nothing global: concurrent calls on the
//    same Tables, each with its own workspace (or none), are safe. Without a workspace a
//    call allocates one for itself.
void Kernels(const Tables& tables, const KernelRequest& request, std::span<const double> years,
             std::span<const double> frac_days, const KernelArrays& out, Workspace& workspace);
void Kernels(const Tables& tables, const KernelRequest& request, std::span<const double> years,
             std::span<const double> frac_days, const KernelArrays& out);

// The same from the files of directory `dir`, loaded for this call as
// Tables::load_for_site loads them (after the range checks), with their errors.
void Kernels(const std::filesystem::path& dir, const KernelRequest& request,
             std::span<const double> years, std::span<const double> frac_days,
             const KernelArrays& out);

}  // namespace no2avk
