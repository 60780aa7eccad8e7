#pragma once

#include <array>
#include <string_view>

namespace no2avk::check {

// What a check of the input files reports, one kind an entry. `no2avk --help`, the man
// page and the README list exactly these, in this order (a test compares them), so that a
// kind added here is added to every description of the check.
inline constexpr std::array<std::string_view, 13> REPORT_KINDS{
    "table and map records laid out unlike the rest of their file",
    "block headers of the kernel tables that read as data records",
    "slashes and null values that leave values unread",
    "kernel values outside -1 ... 5 and albedos outside 0 ... 1",
    "months whose site albedo lies outside 0 ... 1",
    "lines with text after the last record that is read",
    "time pairs split over lines, a year without its day at the end",
    "lines of the time file with more numbers after their pair",
    "years outside 1900 ... 2100, days outside 1 ... 366 and repeated times",
    "more than 500000 time pairs",
    "over 5 % of the times in daylight or at night (zenith angle < 75 or > 100)",
    "control-file values followed by another number (a decimal comma?)",
    "a wavelength, latitude or longitude out of range",
};

}  // namespace no2avk::check
