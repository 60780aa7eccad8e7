#pragma once

#include <array>
#include <string_view>

#include "check/kind_text.hpp"
#include "check/plausible_values.hpp"
#include "refdata/site_albedo.hpp"
#include "run/meas_times.hpp"
#include "run/twilight_times.hpp"

namespace no2avk::check {

// The kinds whose words hold a bound, composed from the bound itself so that the list
// shows the value the watches test against. 80 characters hold any kind: the help gives
// each on one line.
namespace kind_words {
inline constexpr FixedText<80> kOutside{
    "kernel values outside ", kKernelLow,          " ... ", kKernelHigh,
    " and albedos outside ",  refdata::ALBEDO_LOW, " ... ", refdata::ALBEDO_HIGH};
inline constexpr FixedText<80> kSiteAlbedo{"months whose site albedo lies outside ",
                                           refdata::ALBEDO_LOW, " ... ", refdata::ALBEDO_HIGH};
inline constexpr FixedText<80> kTimes{"years outside ", kFirstYear,        " ... ",
                                      kLastYear,        ", days outside ", kFirstDay,
                                      " ... ",          kLastDay,          " and repeated times"};
inline constexpr FixedText<80> kTooMany{"more than ", run::MAX_MEAS, " time pairs"};
inline constexpr FixedText<80> kTwilight{"over ",
                                         run::kMostOutsideTwilightPercent,
                                         " % of the times in daylight or at night (zenith angle < ",
                                         run::kDaylightZenith,
                                         " or > ",
                                         run::kNightZenith,
                                         ")"};
}  // namespace kind_words

// What a check of the input files reports, one kind an entry. `no2avk --help`, the man
// page and the README list exactly these, in this order (a test compares them), so that a
// kind added here is added to every description of the check.
inline constexpr std::array<std::string_view, 13> REPORT_KINDS{
    "table and map records laid out unlike the rest of their file",
    "block headers of the kernel tables that read as data records",
    "slashes and null values that leave values unread",
    kind_words::kOutside.view(),
    kind_words::kSiteAlbedo.view(),
    "lines with text after the last record that is read",
    "time pairs split over lines, a year without its day at the end",
    "lines of the time file with more numbers after their pair",
    kind_words::kTimes.view(),
    kind_words::kTooMany.view(),
    kind_words::kTwilight.view(),
    "control-file values followed by another number (a decimal comma?)",
    "a wavelength, latitude or longitude out of range",
};

}  // namespace no2avk::check
