// Running a program of this project as a child process, the way a user would, and
// collecting how it ended and what it wrote.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace no2avk::testing {

// How a child process ended and what it wrote.
struct ProcessResult {
  int exit_status = -1;  // the status passed to exit(), or -1 if it did not exit normally
  int signal = 0;        // the signal that ended it, 0 if none
  bool timed_out = false;
  std::string out;
  std::string err;
};

struct SpawnOptions {
  // Run the child with this RLIMIT_FSIZE (bytes) and SIGXFSZ ignored, so that a write
  // beyond the limit fails with EFBIG instead of killing the process. Standard output and
  // standard error go through pipes, which the limit does not cover.
  std::optional<rlim_t> file_size_limit;
  // The child is killed when it runs longer than this.
  int timeout_seconds = 120;
};

// Runs `program` with `args` in the working directory `cwd`, without a shell; standard
// input is /dev/null, standard output and standard error are captured.
ProcessResult run_program(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const std::filesystem::path& cwd,
                          const SpawnOptions& options = {});

// The no2avk binary of this build, run with `args` in `cwd`.
ProcessResult run_no2avk(const std::filesystem::path& cwd,
                         const std::vector<std::string>& args = {},
                         const SpawnOptions& options = {});

// The demo generator of this build writing a data set into `dir` (also its working
// directory), with the given options after the directory.
ProcessResult run_demogen(const std::filesystem::path& dir,
                          const std::vector<std::string>& options = {});

}  // namespace no2avk::testing
