// Texts as lines, for tests that look at or edit single lines of a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace no2avk::testing {

enum class LineEnds {
  kDrop,  // each line without its LF (a CR before it stays)
  kKeep,  // each line with its LF, so that joining the lines gives back the text
};

// The lines of a text, split after each LF. A last line without LF is a line; an empty
// text has none, and a text ending in LF has no empty line after it.
std::vector<std::string> split_lines(std::string_view text, LineEnds ends = LineEnds::kDrop);

// The lines one after another: the inverse of split_lines(text, LineEnds::kKeep).
std::string join_lines(const std::vector<std::string>& lines);

// The text without the warning of times outside twilight (run/twilight_times.hpp), for
// the tests of other messages, whose made-up times lie at any time of day; the warning's
// own tests look at it whole.
std::string without_twilight_warning(std::string_view text);

}  // namespace no2avk::testing
