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

}  // namespace no2avk::io
