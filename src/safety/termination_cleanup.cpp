#include "safety/termination_cleanup.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace no2avk::io {
namespace {

// The handler may only make async-signal-safe calls: it unlinks paths formatted when the
// files were created, then ends the process with the signal's default action.

constexpr int kTerminationSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr int kCleanupSlots = 8;
constexpr std::size_t kCleanupPathSize = 4096;  // PATH_MAX: no longer path can be opened

struct CleanupSlot {
  char path[kCleanupPathSize];
  volatile sig_atomic_t in_use;
};
CleanupSlot g_cleanup[kCleanupSlots];

extern "C" void remove_temporaries_and_reraise(int signal) {
  const int saved_errno = errno;
  for (CleanupSlot& slot : g_cleanup) {
    if (slot.in_use) ::unlink(slot.path);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  // The signal is blocked while its handler runs: it is delivered, with the default
  // action, as soon as the handler returns.
  ::raise(signal);
  errno = saved_errno;
}

}  // namespace

sigset_t termination_signals() noexcept {
  sigset_t set;
  ::sigemptyset(&set);
  for (const int signal : kTerminationSignals) ::sigaddset(&set, signal);
  return set;
}

void install_signal_handling_once() noexcept {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : kTerminationSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    if (current.sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_reraise;
    action.sa_mask = termination_signals();  // one cleanup at a time
    ::sigaction(signal, &action, nullptr);
  }
  // Beyond RLIMIT_FSIZE a write then fails with EFBIG, reported and cleaned up like any
  // refused write, rather than the process being killed with its temporary file left.
  ::signal(SIGXFSZ, SIG_IGN);
}

int register_for_cleanup(const std::filesystem::path& path) noexcept {
  const std::string& text = path.native();
  if (text.size() >= kCleanupPathSize) return -1;
  for (int i = 0; i < kCleanupSlots; ++i) {
    CleanupSlot& slot = g_cleanup[i];
    if (slot.in_use) continue;
    std::memcpy(slot.path, text.c_str(), text.size() + 1);
    slot.in_use = 1;
    return i;
  }
  return -1;
}

void unregister_from_cleanup(int slot) noexcept {
  if (slot >= 0) g_cleanup[slot].in_use = 0;
}

}  // namespace no2avk::io
