/*
 * Joins file names to a working directory for opening and for reports, and rejects a missing or
 * non-directory one.
 */
#include "safety/paths.hpp"

#include <system_error>

#include "io/error.hpp"

namespace no2avk::io {

WorkFile in_directory(const std::filesystem::path& dir, std::string_view name) {
  // Only exactly "." counts as current here: "./" with "a.dat" gives "./a.dat".
  if (dir.empty() || dir == ".") {
    return {std::filesystem::path(name), std::string(name)};
  }
  std::filesystem::path path = dir / std::filesystem::path(name);
  return {path, path.string()};
}

void require_directory(const std::filesystem::path& dir) {
  if (dir.empty()) return;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(dir, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    throw FileError(dir.string(), 0, "no such directory");
  }
  // When status() fails, the type is not directory either; without !error, a denied lookup would
  // be misreported.
  if (!error && status.type() != std::filesystem::file_type::directory) {
    throw FileError(dir.string(), 0, "not a directory");
  }
  // Any other failure (no permission to look) shows at the first file opened there.
}

}  // namespace no2avk::io
