#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/site_range.hpp"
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

// The range checks and clamps of a site, shared with the computation on arrays.
using core::LATITUDE_RANGE;
using core::LONGITUDE_RANGE;
using core::RangeBounds;
using core::RangeMessage;
using core::WAVELENGTH_RANGE;

// The range tests of the run parameters, each on its own: WAVELENGTH, LATITUDE_IN and
// LONGITUDE_IN against the ranges above.
using core::RangeFailures;
RangeFailures range_failures(const RUN_PARAMS& params) noexcept;

using core::working_site;
using core::WorkingSite;

// CHECK_RUN_PARAMS: the range tests of a run; the first failure decides and LATITUDE and
// LONGITUDE are then left unset. When all pass, sets LATITUDE and LONGITUDE to the
// working site.
RangeMessage CHECK_RUN_PARAMS(RUN_PARAMS& params) noexcept;

using core::range_message_text;

// The message as written to standard output: one record of a single blank, the text and
// CR LF. Empty for kNone.
std::string range_message_record(RangeMessage message);

}  // namespace no2avk::run
