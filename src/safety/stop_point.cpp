/*
 * Raises SIGSTOP when the environment names exactly this moment and file.
 */
#include "safety/stop_point.hpp"

#include <csignal>
#include <cstdlib>

namespace no2avk::io {

void stop_here_if_asked(std::string_view moment, std::string_view name) noexcept {
  const char* const asked = std::getenv("NO2AVK_STOP_AT");
  if (asked == nullptr) return;
  const std::string_view wanted(asked);
  // The length test comes first: it keeps the index in range and the prefix and suffix from
  // overlapping.
  if (wanted.size() == moment.size() + 1 + name.size() && wanted.starts_with(moment) &&
      wanted[moment.size()] == ':' && wanted.ends_with(name)) {
    std::raise(SIGSTOP);
  }
}

}  // namespace no2avk::io
