/*
 * Gives a test its own directory on disk, to be filled file by file under plain names.
 */
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace no2avk::refdata::testing {

// A fresh directory under the system's temporary directory, removed with everything in it
// when the object goes.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> counter{0};
    // The pid separates concurrent processes and the counter separates objects within one: process
    // 812 gets suffix 812_0, then 812_1.
    path_ = std::filesystem::temp_directory_path() /
            ("no2avk_refdata_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // Pids get reused, so a killed run may have left files under this name.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy's destructor would delete the directory while the other object still used it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  void write(std::string_view name, std::string_view text) const {
    // Opening truncates, so a second write to a name replaces the first.
    std::ofstream out(path_ / name, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  bool exists(std::string_view name) const { return std::filesystem::exists(path_ / name); }

 private:
  std::filesystem::path path_;
};

}  // namespace no2avk::refdata::testing
