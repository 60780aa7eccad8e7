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

// The child starts as from a fresh shell: every signal at its default action and none
// blocked, whatever the test process inherited (a background job ignores SIGINT), and
// with no core files.
struct SpawnOptions {
  // Run the child with this RLIMIT_FSIZE (bytes); SIGXFSZ stays at its default, as for a
  // user's `ulimit -f`. Standard output and standard error go through pipes, which the
  // limit does not cover.
  std::optional<rlim_t> file_size_limit{};
  // Run the child with this RLIMIT_AS (bytes), as `ulimit -v` does.
  std::optional<rlim_t> address_space_limit{};
  // The child is killed when it runs longer than this.
  int timeout_seconds = 120;
  // Variables (NAME=VALUE) added to the child's environment, or replacing the inherited
  // ones of their name.
  std::vector<std::string> environment{};
};

// Runs `program` with `args` in the working directory `cwd`, without a shell; standard
// input is /dev/null, standard output and standard error are captured.
ProcessResult run_program(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const std::filesystem::path& cwd,
                          const SpawnOptions& options = {});

// A child process that runs while the test looks at it: it can be stopped (SIGSTOP) at a
// chosen moment, inspected, signalled and continued. Its output is collected at the end.
class RunningProcess {
 public:
  RunningProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& cwd, const SpawnOptions& options = {});
  ~RunningProcess();  // a child still running is killed
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  int pid() const noexcept { return pid_; }
  // Stops the child and waits until it has stopped; false when it has ended instead.
  bool stop();
  // Waits until the child stops itself (or is stopped); false when it ends instead.
  bool wait_until_stopped();
  // False once the child has ended (it is then reaped); does not wait.
  bool running();
  void resume();
  void send(int signal);
  // Reads standard error until it holds `text`; false when the child closes it first or
  // `timeout_seconds` pass.
  bool wait_for_error_output(const std::string& text, int timeout_seconds);
  // Continues the child if it is stopped, lets it run to its end and returns the result.
  ProcessResult finish();

 private:
  int pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool ended_ = false;
  int timeout_seconds_ = 120;
  ProcessResult result_;
};

// The no2avk binary of this build, run with `args` in `cwd`.
ProcessResult run_no2avk(const std::filesystem::path& cwd,
                         const std::vector<std::string>& args = {},
                         const SpawnOptions& options = {});

// The demo generator of this build writing a data set into `dir` (also its working
// directory), with the given options after the directory.
ProcessResult run_demogen(const std::filesystem::path& dir,
                          const std::vector<std::string>& options = {});

}  // namespace no2avk::testing
