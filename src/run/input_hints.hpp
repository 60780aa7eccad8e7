#pragma once

#include <string_view>

#include "io/error.hpp"

namespace no2avk::run {

// Hints at the end of a file error where a usual mistake with the input files explains it.
inline constexpr std::string_view CONTROL_FILE_MISSING_HINT =
    "(the control file; no2avk_demogen DIR writes a complete example)";
inline constexpr std::string_view CONTROL_LAYOUT_HINT =
    "(the control file has 14 lines: a label line before each value, see no2avk --help)";
inline constexpr std::string_view TIME_FILE_HEADER_HINT =
    "(the time file has no header line: one 'year day-of-year' pair per line)";

// `error` with " " and `hint` after its condition; file, line and offending text kept.
io::FileError with_hint(const io::FileError& error, std::string_view hint);

// Whether `error` says that a file does not exist (rather than that it cannot be read).
bool is_missing_file(const io::FileError& error) noexcept;

}  // namespace no2avk::run
