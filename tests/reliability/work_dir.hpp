#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace no2avk::reliability {

// A fresh, empty directory under the system's temporary directory, removed with all its
// content when the object goes out of scope.
class TempDir {
 public:
  explicit TempDir(const std::string& tag);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// How a child process ended and what it wrote.
struct ProcessResult {
  int exit_status = -1;  // the status passed to exit(), or -1 if it did not exit normally
  int signal = 0;        // the signal that ended it, 0 if none
  bool timed_out = false;
  std::string out;
  std::string err;
};

struct SpawnOptions {
  // Run the child with this RLIMIT_FSIZE and SIGXFSZ ignored, so that a write beyond the
  // limit fails with EFBIG instead of killing the process. Standard output and standard
  // error go through pipes, which the limit does not cover.
  std::optional<rlim_t> file_size_limit;
  int timeout_seconds = 120;
};

// Runs `program` with `args` in the working directory `cwd`; standard input is /dev/null.
ProcessResult run_program(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const std::filesystem::path& cwd,
                          const SpawnOptions& options = {});

// Fills `dir` with a complete working directory from the demo generator.
void generate_demo(const std::filesystem::path& dir, const std::vector<std::string>& options);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Every regular file of a directory (not recursive) with its full content.
using DirSnapshot = std::map<std::string, std::string>;
DirSnapshot snapshot(const std::filesystem::path& dir);

// Names that are in `after` but not in `before`, and names in `before` that are gone or
// whose content differs in `after`.
std::vector<std::string> added_files(const DirSnapshot& before, const DirSnapshot& after);
std::vector<std::string> changed_files(const DirSnapshot& before, const DirSnapshot& after);

// Empty when the two byte strings are equal, else where and how they differ, short enough
// for a test message.
std::string first_difference(const std::string& want, const std::string& got);

// Text files as lines. Each line keeps its own line end ("\n" or "\r\n"; the last line
// may have none), so that joining the lines gives back the file byte for byte.
std::vector<std::string> split_lines(const std::string& text);
std::string join_lines(const std::vector<std::string>& lines);

// The blank-separated tokens of one line (line end removed) and their start offsets.
struct Token {
  std::size_t offset;
  std::string text;
};
std::vector<Token> tokens_of(const std::string& line);

}  // namespace no2avk::reliability
