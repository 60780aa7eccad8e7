#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "run/value_lines.hpp"

namespace no2avk::io {
class ReadObserver;
}

namespace no2avk::run {

inline constexpr const char* CONTROL_FILE = "input_file_no2_avk.dat";
inline constexpr std::size_t TIME_FILE_WIDTH = 30;

// The run parameters, read once from the control file and kept for the whole run.
struct RUN_PARAMS {
  double WAVELENGTH = 0.0;         // nm, accepted 350..550
  double LATITUDE_IN = 0.0;        // degrees north as written in the control file
  double LONGITUDE_IN = 0.0;       // degrees east as written in the control file
  std::int32_t ALBEDO_SWITCH = 0;  // 1: monthly climatology albedo; else ALBEDO throughout
  double ALBEDO = 0.0;             // surface albedo, not range-checked (extrapolated)
  std::string TIME_FILE = std::string(TIME_FILE_WIDTH, ' ');  // blank-padded name field
  double LATITUDE = 0.0;   // working latitude, -85..85, set by CHECK_RUN_PARAMS
  double LONGITUDE = 0.0;  // working longitude, -179.5..179.5, set by CHECK_RUN_PARAMS
};

// What READ_CONTROL_FILE noticed beyond the values: value lines whose value is followed
// by another number, which is not read (a decimal comma among them).
struct ControlNote {
  struct Line {
    long line;
    NumberAfterValue number;
  };
  std::string file;  // name of the control file as reports show it
  std::vector<Line> numbers_after_values;
};

// READ_CONTROL_FILE: reads input_file_no2_avk.dat in the working directory `dir` (empty:
// the current one) in its fixed sequence of header skips, label skips, five one-value
// free-format reads and the 30-character name field. Lines after the name field are never
// read. Throws io::FileError for a missing file, an early end of file (naming the value
// that was being read), a value that is not a number of its type, or a blank name field.
//
// `observer`, when given, watches the skipped lines and the five value reads in order
// (reals: the value read; none for the albedo switch, an integer). `note`, when given,
// receives what was noticed.
RUN_PARAMS READ_CONTROL_FILE(const std::filesystem::path& dir, io::ReadObserver* observer = nullptr,
                             ControlNote* note = nullptr);

// The time-file name: TIME_FILE without its leading and trailing blanks.
std::string_view time_file_name(const RUN_PARAMS& params) noexcept;

// The outcome of the range checks: none, or which message ends the run.
enum class RangeMessage { kNone, kWavelength, kLatitude, kLongitude };

// The accepted ranges of the run parameters, bounds included.
struct RangeBounds {
  double low;
  double high;
  bool outside(double value) const noexcept { return value < low || value > high; }
};
inline constexpr RangeBounds WAVELENGTH_RANGE{350.0, 550.0};
inline constexpr RangeBounds LATITUDE_RANGE{-90.0, 90.0};
inline constexpr RangeBounds LONGITUDE_RANGE{-180.0, 180.0};

// The range tests of the run parameters, each on its own: WAVELENGTH, LATITUDE_IN and
// LONGITUDE_IN against the ranges above.
struct RangeFailures {
  bool wavelength = false;
  bool latitude = false;
  bool longitude = false;
  // The message a run stops with: the first failure in the order wavelength, latitude,
  // longitude; kNone when all pass.
  RangeMessage first() const noexcept;
};
RangeFailures range_failures(const RUN_PARAMS& params) noexcept;

// The working site of a site that passed its range tests: the latitude clamped to
// +-84.99 beyond +-85, so that it stays inside the outermost latitude interval of the
// kernel tables, and the longitude clamped to +-179.5, the outermost column centres of
// the albedo maps.
struct WorkingSite {
  double LATITUDE = 0.0;
  double LONGITUDE = 0.0;
};
WorkingSite working_site(double LATITUDE_IN, double LONGITUDE_IN) noexcept;

// CHECK_RUN_PARAMS: the range tests of a run; the first failure decides and LATITUDE and
// LONGITUDE are then left unset. When all pass, sets LATITUDE and LONGITUDE to the
// working site.
RangeMessage CHECK_RUN_PARAMS(RUN_PARAMS& params) noexcept;

// The text of a range message, beginning with its own blank; empty for kNone.
std::string_view range_message_text(RangeMessage message) noexcept;

// The message as written to standard output: one record of a single blank, the text and
// CR LF. Empty for kNone.
std::string range_message_record(RangeMessage message);

}  // namespace no2avk::run
