// Helpers of the reliability tests: demo working directories, snapshots of a directory's
// files, and line and token edits that keep the rest of a file byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/first_difference.hpp"
#include "support/lines.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace no2avk::reliability {

// The shared test helpers (scratch directories, program runs, first differences, lines)
// by their short names.
using namespace no2avk::testing;

// The text result file of a run, in its working directory.
inline constexpr const char* kResultFile = "no2_avk_output.dat";

// The content of an old result file that a failed or interrupted run must leave as it is:
// CR LF lines, at least `size` bytes of them.
std::string old_result_bytes(std::size_t size);

// Fills `dir` with a complete working directory from the demo generator; throws
// std::runtime_error when the generator fails.
void generate_demo(const std::filesystem::path& dir, const std::vector<std::string>& options);

// Every regular file of a directory (not recursive) with its full content.
using DirSnapshot = std::map<std::string, std::string>;
DirSnapshot snapshot(const std::filesystem::path& dir);

// Names that are in `after` but not in `before`, and names in `before` that are gone or
// whose content differs in `after`.
std::vector<std::string> added_files(const DirSnapshot& before, const DirSnapshot& after);
std::vector<std::string> changed_files(const DirSnapshot& before, const DirSnapshot& after);

// The blank-separated tokens of one line (line end removed) and their start offsets.
struct Token {
  std::size_t offset;
  std::string text;
};
std::vector<Token> tokens_of(const std::string& line);

// The temporary files of result file `result` being written in `dir`, by name.
std::vector<std::string> temporary_files(const std::filesystem::path& dir,
                                         const std::string& result = kResultFile);
// The size of a file, 0 when there is none.
std::uintmax_t size_or_zero(const std::filesystem::path& file);

// Watches `child` until `ready` holds, then stops it; when `ready` still holds while it is
// stopped, it is left stopped and the answer is true, else it goes on. False when the
// child ended first.
bool stop_when(RunningProcess& child, const std::function<bool()>& ready);

}  // namespace no2avk::reliability
