#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "refdata/avk_table.hpp"

// What the measurement loop hands to a result, below both the run and the writers of its
// results: a record per measurement and the sink that takes them.
namespace no2avk::record {

// One measurement as the loop settled it: what chose and shaped its profile, and the
// profile. `profile` is valid only during the call that hands the record over.
struct MeasurementRecord {
  std::int32_t year;  // as the result line shows it (result_year)
  double frac_day;    // MEAS_FRAC_DAY as read
  double local_time;  // the local time that chose the table: refdata::choosing_local_time
  std::size_t table;  // the table it chose: refdata::table_index, 0 sunrise
  double albedo;      // the ALBEDO that entered the interpolation
  // Degrees, at the site as written in the control file and at the measurement's own
  // time (UT), not the day and site held inside the tables; information only, it chose
  // nothing (run/twilight_times.hpp).
  double solar_zenith_angle;
  std::span<const double, refdata::N_ALT> profile;
  // Where the loop keeps the profile, one of kProfilePlaces: a record whose
  // `profile_fresh` is false shows the very values of the last record with the same
  // place, so a sink may keep what it made of them (the text result formats each
  // distinct profile once). A fresh profile may differ from what the place held.
  std::size_t profile_place = 0;
  bool profile_fresh = true;
};

// Whether the integer(6) year field of a text result line shows `year` in digits; other
// years are written as six asterisks there, and as the fill value of `year` in the NetCDF
// result.
constexpr bool result_year_shown(std::int32_t year) noexcept {
  return year >= -99999 && year <= 999999;
}

// The places of the profiles: one per table and whole day of the tables, and one for a
// profile that is recomputed every time.
inline constexpr std::size_t kProfilePlaces =
    refdata::kTableCount * static_cast<std::size_t>(refdata::kTableDays) + 1;

// Takes the measurements of a run in file order, one record each.
class MeasurementSink {
 public:
  virtual void take(const MeasurementRecord& record) = 0;

  // A profile computed ahead of the loop (a long series has them all computed first, on
  // several threads), for the sink to prepare what it makes of it; the records that show
  // it still come as usual, the first of them fresh. Called before the first record, from
  // several threads at once, each place once: an override may only touch what belongs to
  // `place`. Nothing by default.
  virtual void take_ahead(std::size_t /*place*/,
                          std::span<const double, refdata::N_ALT> /*profile*/) noexcept {}

 protected:
  MeasurementSink() = default;
  MeasurementSink(const MeasurementSink&) = default;
  MeasurementSink& operator=(const MeasurementSink&) = default;
  ~MeasurementSink() = default;
};

// A run as its results describe it, in plain values: the site, the wavelength, where the
// albedo came from, and what made the result.
struct RunDescription {
  // A site coordinate as the control file has it, and the working value the run used
  // (moved inside the reference data; the same where it was inside already).
  struct Coordinate {
    double as_written = 0.0;
    double working = 0.0;
  };
  Coordinate latitude;      // degrees north
  Coordinate longitude;     // degrees east
  double wavelength = 0.0;  // nm

  enum class AlbedoChoice { kControlFile, kClimatology };
  AlbedoChoice albedo_choice = AlbedoChoice::kControlFile;
  double albedo = 0.0;            // kControlFile: the control file's ALBEDO, for every measurement
  int albedo_climatology_nm = 0;  // kClimatology: the wavelength of the monthly maps
  std::string first_albedo_map;   // kClimatology: the January map's file name
  std::string last_albedo_map;    // kClimatology: the December map's file name

  std::string program;       // program and version, e.g. "no2avk 1.0.0"
  std::string command_line;  // as typed, for the history of the result
  std::string time_file;     // the name of the time file
  // How the local times chose the tables, which the result's local_solar_time says.
  refdata::TableChoice table_choice = refdata::TableChoice::kLocalTimeOfDay;

  std::string station;  // the station's name, UTF-8, not empty
  // Global attributes given by the user (--attribute NAME=VALUE), beside the result's own.
  struct Attribute {
    std::string name;
    std::string value;
  };
  std::vector<Attribute> attributes;
  // Where each measurement, in the order the result takes them (time order), stood in
  // the time file (0 for its first pair); empty: in the order of the file. Read as the
  // measurements are taken, and no longer once the last is.
  std::span<const std::uint32_t> file_positions;
  bool unshown_years = false;  // some year is one the text result prints as asterisks
};

// A result file made from the records of a run: it takes them in file order and is put
// in place by close(). Destroyed without close() (a failure later in the run), it leaves
// the result it replaces as it was.
class ResultWriter : public MeasurementSink {
 public:
  virtual ~ResultWriter() = default;
  // Writes what is left and puts the file in place; throws io::FileError on failure.
  virtual void close() = 0;

 protected:
  ResultWriter() = default;
  ResultWriter(const ResultWriter&) = default;
  ResultWriter& operator=(const ResultWriter&) = default;
};

}  // namespace no2avk::record
