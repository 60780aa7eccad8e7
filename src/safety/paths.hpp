#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace no2avk::io {

// A file of the working directory: the path to open and the name that reports show.
struct WorkFile {
  std::filesystem::path path;
  std::string display;  // the bare name in the current directory, else "DIR/name"
};

// `name` inside the working directory `dir`; an empty `dir` or "." is the current one.
WorkFile in_directory(const std::filesystem::path& dir, std::string_view name);

// Throws FileError, naming `dir` as given, when `dir` is neither empty (the current
// directory) nor an existing directory: "no such directory", "not a directory". Every
// input file would be missing there; one line says why.
void require_directory(const std::filesystem::path& dir);

}  // namespace no2avk::io
