/*
 * Runs child programs with their standard output and error on two pipes, and gathers what they
 * write and how they end. A child is spawned, its pipes are read until they close or time runs
 * out, and then it is reaped. That happens in one call for a plain run, while RunningProcess keeps
 * the pid and the read ends between calls, so that a test can stop, signal or watch the child
 * before finish() collects the rest. Its ended_ flag records that the status has been taken from
 * waitpid and stored.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <system_error>

namespace no2avk::testing {

namespace fs = std::filesystem;

namespace {

// Reads errno, so a caller that closes descriptors first has to put the saved value back.
[[noreturn]] void fail_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// In the child after fork: only async-signal-safe calls until exec.
[[noreturn]] void exec_child(const char* program, char* const argv[], char* const envp[],
                             const char* cwd, int out_fd, int err_fd, const SpawnOptions& options) {
  // Setup failures checked here end the child with status 126 and a failed execve with 127. _exit
  // leaves alone the atexit handlers and stdio buffers copied from the parent.
  if (::chdir(cwd) != 0) ::_exit(126);
  const int null_fd = ::open("/dev/null", O_RDONLY);
  // Copies made by dup2 lack the close-on-exec flag, so they stay open in the new program while
  // the pipe ends they came from are closed.
  if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0 || ::dup2(out_fd, STDOUT_FILENO) < 0 ||
      ::dup2(err_fd, STDERR_FILENO) < 0) {
    ::_exit(126);
  }
  // Ignored signals and the signal mask are inherited across exec; handlers are not.
  for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  if (options.file_size_limit) {
    // Soft and hard limit are equal, so an unprivileged program cannot raise its limit again.
    const rlimit limit{*options.file_size_limit, *options.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  if (options.address_space_limit) {
    const rlimit limit{*options.address_space_limit, *options.address_space_limit};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
  }
  ::execve(program, argv, envp);
  ::_exit(127);
}

// Reads both pipes until the child closes them or the deadline passes; on timeout the
// child is killed.
void collect_output(pid_t pid, int out_fd, int err_fd, int timeout_seconds, ProcessResult& result) {
  // Both pipes are polled together: a child blocked on a full pipe would never close the other
  // one.
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  // A descriptor of -1 counts as closed already, and poll ignores it; finish() passes one when the
  // error pipe has ended before.
  int open_pipes = (out_fd >= 0 ? 1 : 0) + (err_fd >= 0 ? 1 : 0);
  while (open_pipes > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) fail_errno("poll");
    for (int i = 0; i < 2 && ready > 0; ++i) {
      // Any event leads to a read, since a closed write end can be reported as a hang-up without
      // POLLIN; the read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // Keeps poll from looking at the closed descriptor and the loop at the end from closing it
        // twice.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (const pollfd& fd : fds) close_quietly(fd.fd);
}

// The test's environment with `added` (NAME=VALUE each) put in, made before the fork.
std::vector<std::string> child_environment(const std::vector<std::string>& added) {
  const auto name_of = [](const std::string& variable) {
    return variable.substr(0, variable.find('='));
  };
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string inherited = *variable;
    bool replaced = false;
    for (const std::string& mine : added)
      replaced = replaced || name_of(mine) == name_of(inherited);
    // An inherited variable gives way to an added one of the same name, so the child does not see
    // both.
    if (!replaced) environment.push_back(inherited);
  }
  environment.insert(environment.end(), added.begin(), added.end());
  return environment;
}

// The caller takes over both read ends, to be closed, and the pid, to be reaped.
struct Spawned {
  pid_t pid;
  int out_fd;
  int err_fd;
};

Spawned spawn(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
              const SpawnOptions& options) {
  // All strings and pointer arrays are built before the fork, because the child must not allocate.
  // The pointers refer into these strings, which therefore stay unchanged from here on.
  std::vector<std::string> argv_text;
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string program_text = program.string();
  const std::string cwd_text = cwd.string();
  std::vector<std::string> env_text = child_environment(options.environment);
  std::vector<char*> envp;
  for (std::string& variable : env_text) envp.push_back(variable.data());
  envp.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps these ends out of other programs started meanwhile; a stray copy of a
  // write end would hold back the end of file.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) fail_errno("pipe");
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int saved = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    errno = saved;
    fail_errno("pipe");
  }

  const pid_t pid = ::fork();
  if (pid < 0) {
    const int saved = errno;
    for (const int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
    errno = saved;
    fail_errno("fork");
  }
  if (pid == 0) {
    exec_child(program_text.c_str(), argv.data(), envp.data(), cwd_text.c_str(), out_pipe[1],
               err_pipe[1], options);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // Only the read ends are left here: with a write end still open in the parent, the pipes would
  // never report end of file.
  return {pid, out_pipe[0], err_pipe[0]};
}

void record_end(int status, ProcessResult& result) {
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

int wait_for_end(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail_errno("waitpid");
  }
  return status;
}

}  // namespace

ProcessResult run_program(const fs::path& program, const std::vector<std::string>& args,
                          const fs::path& cwd, const SpawnOptions& options) {
  const Spawned child = spawn(program, args, cwd, options);
  ProcessResult result;
  // Output is drained before the wait, as a child with more output than a pipe holds could not
  // exit.
  collect_output(child.pid, child.out_fd, child.err_fd, options.timeout_seconds, result);
  record_end(wait_for_end(child.pid), result);
  return result;
}

RunningProcess::RunningProcess(const fs::path& program, const std::vector<std::string>& args,
                               const fs::path& cwd, const SpawnOptions& options)
    : timeout_seconds_(options.timeout_seconds) {
  const Spawned child = spawn(program, args, cwd, options);
  pid_ = child.pid;
  out_fd_ = child.out_fd;
  err_fd_ = child.err_fd;
}

RunningProcess::~RunningProcess() {
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    // Reaps the killed child so that no zombie is left; errors are passed over because a
    // destructor must not throw.
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close_quietly(out_fd_);
  close_quietly(err_fd_);
}

bool RunningProcess::stop() {
  if (ended_) return false;
  ::kill(pid_, SIGSTOP);
  return wait_until_stopped();
}

// True once the child is seen stopped, false if it has ended instead. WUNTRACED makes waitpid
// report stops as well as ends.
bool RunningProcess::wait_until_stopped() {
  if (ended_) return false;
  int status = 0;
  for (;;) {
    if (::waitpid(pid_, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      fail_errno("waitpid");
    }
    if (WIFSTOPPED(status)) return true;
    // waitpid hands out the end status once, so it is stored at once and no later call waits
    // again.
    ended_ = true;
    record_end(status, result_);
    return false;
  }
}

bool RunningProcess::running() {
  if (ended_) return false;
  int status = 0;
  // Returns 0 at once if the child has not ended; a stopped child therefore counts as running.
  const pid_t changed = ::waitpid(pid_, &status, WNOHANG);
  if (changed < 0 && errno != EINTR) fail_errno("waitpid");
  if (changed == pid_) {
    ended_ = true;
    record_end(status, result_);
  }
  return !ended_;
}

void RunningProcess::resume() {
  if (!ended_) ::kill(pid_, SIGCONT);
}

void RunningProcess::send(int signal) {
  if (!ended_) ::kill(pid_, signal);
}

// Searches everything read so far, so a text split over two reads or received in an earlier call
// is found. Standard output is not read meanwhile. False means that the time ran out or the error
// pipe closed first.
bool RunningProcess::wait_for_error_output(const std::string& text, int timeout_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (result_.err.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || err_fd_ < 0) return false;
    pollfd fd{err_fd_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) fail_errno("poll");
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(err_fd_, buffer, sizeof buffer);
    if (got > 0) {
      result_.err.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      ::close(err_fd_);
      err_fd_ = -1;
    }
  }
  return true;
}

ProcessResult RunningProcess::finish() {
  // A stopped child would hold its pipes open until the deadline, so it is continued first.
  if (!ended_) ::kill(pid_, SIGCONT);
  ProcessResult rest;
  collect_output(pid_, out_fd_, err_fd_, timeout_seconds_, rest);
  // collect_output() has closed both descriptors; -1 keeps the destructor from closing numbers
  // that may be in use again.
  out_fd_ = -1;
  err_fd_ = -1;
  result_.out += rest.out;
  result_.err += rest.err;
  if (!ended_) {
    result_.timed_out = rest.timed_out;
    record_end(wait_for_end(pid_), result_);
    ended_ = true;
  }
  return result_;
}

ProcessResult run_no2avk(const fs::path& cwd, const std::vector<std::string>& args,
                         const SpawnOptions& options) {
  return run_program(NO2AVK_BINARY, args, cwd, options);
}

ProcessResult run_demogen(const fs::path& dir, const std::vector<std::string>& options) {
  // The directory serves twice, as the first argument and as the working directory.
  std::vector<std::string> args{dir.string()};
  args.insert(args.end(), options.begin(), options.end());
  return run_program(NO2AVK_DEMOGEN, args, dir);
}

}  // namespace no2avk::testing
