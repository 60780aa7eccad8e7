/*
 * Cuts a text into lines at each LF, joins lines again, and filters out the lines that carry one
 * particular warning.
 */
#include "support/lines.hpp"

namespace no2avk::testing {

std::vector<std::string> split_lines(std::string_view text, LineEnds ends) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    // For "a\nb" the first round has lf 1 and next 2, so the line is "a" or, with its LF kept,
    // "a\n"; the last round takes the rest.
    const std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    const std::size_t length = ends == LineEnds::kKeep || lf == std::string_view::npos ? next : lf;
    lines.emplace_back(text.substr(0, length));
    text.remove_prefix(next);
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

std::string without_twilight_warning(std::string_view text) {
  std::string kept;
  for (const std::string& line : split_lines(text, LineEnds::kKeep)) {
    if (line.find(" in daylight or at night (solar zenith angle < ") == std::string::npos) {
      kept += line;
    }
  }
  return kept;
}

}  // namespace no2avk::testing
