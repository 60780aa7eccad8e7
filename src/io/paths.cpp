/*
 * Joins directory and name purely as text, without file access.
 */
#include "io/paths.hpp"

namespace no2avk::io {

WorkFile in_directory(const std::filesystem::path& dir, std::string_view name) {
  if (dir.empty() || dir == ".") {
    return {std::filesystem::path(name), std::string(name)};
  }
  // An absolute `name` replaces `dir` in this join.
  std::filesystem::path path = dir / std::filesystem::path(name);
  return {path, path.string()};
}

}  // namespace no2avk::io
