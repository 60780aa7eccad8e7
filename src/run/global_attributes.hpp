#pragma once

#include <array>
#include <string>
#include <string_view>

#include "record/measurement_record.hpp"

namespace no2avk::run {

// A global attribute of the NetCDF result given on the command line (--attribute
// NAME=VALUE): what a data centre asks for (institution, references, comment, its own
// keys) or a title of the user's own.
using GlobalAttribute = record::RunDescription::Attribute;

// The global attributes the NetCDF result states about itself, which no user attribute
// may replace: the conventions it follows and its feature type (which readers take its
// structure from), the program, the run's history, and the inputs the values came from.
// Its title is also the program's, but a user may give one instead.
inline constexpr std::array<std::string_view, 6> kOwnGlobalAttributes{
    "Conventions", "featureType", "source", "history", "albedo_source", "time_file"};

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing beyond
// U+10FFFF), as netCDF names and the text of the station name must be.
bool is_utf8(std::string_view text) noexcept;

// What keeps `name` from being the name of a user's global attribute, as a usage error
// says it ("a netCDF name begins with ..."); empty when nothing does. The name itself is
// shown only when it is one of the program's own.
//  - The netCDF library's rule for names: 1 to 256 bytes of UTF-8, beginning with a letter,
//    a digit, an underscore or a non-ASCII character, holding no control character and no
//    '/', and ending in no blank.
//  - Names beginning with an underscore are reserved for the library (_FillValue,
//    _NCProperties, ...).
//  - The program's own attributes (kOwnGlobalAttributes).
std::string attribute_name_fault(std::string_view name);

}  // namespace no2avk::run
