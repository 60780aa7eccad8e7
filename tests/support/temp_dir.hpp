// Scratch directories and whole-file reads and writes for the tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace no2avk::testing {

// A fresh, empty directory under the system's temporary directory, removed with all its
// content when the object goes. `tag` becomes part of the directory's name, which helps
// when a test leaves something behind after a crash.
class TempDir {
 public:
  explicit TempDir(std::string_view tag = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // A directory below this one, created if it is not there yet.
  std::filesystem::path subdir(std::string_view name) const;

  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;
  // True also for a symbolic link whose target is missing.
  bool exists(std::string_view name) const;
  // The names of all entries, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file; throws std::runtime_error when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Creates or replaces a file with exactly `bytes`; throws std::runtime_error on failure.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace no2avk::testing
