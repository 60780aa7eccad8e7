#pragma once

#include <string>
#include <string_view>

namespace no2avk::testing {

// Empty when the two byte strings are equal; else where they first differ (byte, line and
// column, 1-based) with an excerpt of that line from both, short enough for a test
// message. Control characters in the excerpts are shown escaped, so that a CR or a
// missing line end is visible.
std::string first_difference(std::string_view expected, std::string_view actual);

}  // namespace no2avk::testing
