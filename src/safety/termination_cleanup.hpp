#pragma once

#include <signal.h>

#include <filesystem>
#include <thread>
#include <utility>

namespace no2avk::io {

// The removal of temporary files when a termination signal (SIGHUP, SIGINT, SIGQUIT,
// SIGTERM) arrives: the handler unlinks every registered path, then ends the process as
// the signal does by default. A signal ignored when the program started stays ignored.

sigset_t termination_signals() noexcept;

// Installs the handlers (once per process) and ignores SIGXFSZ.
void install_signal_handling_once() noexcept;

// Call with the termination signals blocked. Returns the slot, or -1 when the path is
// too long or every slot is taken (the file is then still removed on every other way out).
int register_for_cleanup(const std::filesystem::path& path) noexcept;
// Forgets the path of `slot` (nothing for -1).
void unregister_from_cleanup(int slot) noexcept;

// Blocks the termination signals for as long as it lives.
class SignalsBlocked {
 public:
  SignalsBlocked() noexcept {
    const sigset_t set = termination_signals();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsBlocked() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// Starts `function` on a thread of its own (a std::thread or std::jthread) that keeps the
// termination signals blocked: a thread starts with the signal mask of its creator, and
// those signals are taken by the main thread alone, which blocks them itself while a
// result is renamed into place. Throws std::system_error when no thread can be started.
template <class Thread = std::thread, class Function>
Thread start_thread_with_termination_signals_blocked(Function&& function) {
  const SignalsBlocked blocked;
  return Thread(std::forward<Function>(function));
}

}  // namespace no2avk::io
