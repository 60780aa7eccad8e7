#include "io/output_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "io/error.hpp"

namespace no2avk::io {
namespace {

constexpr int kNameAttempts = 100;
constexpr std::size_t kSuffixLength = 6;
constexpr char kSuffixAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// splitmix64: spreads a weak random state (time, process id, a counter) over all bits.
std::uint64_t mix(std::uint64_t x) noexcept {
  x += 0x9e3779b97f4a7c15u;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

std::string random_suffix() {
  static std::uint64_t counter = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t state =
      mix(static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
          (static_cast<std::uint64_t>(::getpid()) << 12) ^ ++counter);
  std::string suffix(kSuffixLength, 'X');
  for (char& c : suffix) {
    state = mix(state);
    c = kSuffixAlphabet[state % (sizeof kSuffixAlphabet - 1)];
  }
  return suffix;
}

// ".NAME.tmp." for the target NAME.
std::string temporary_stem(const std::filesystem::path& target) {
  std::string stem(1, '.');
  stem += target.filename().string();
  stem += ".tmp.";
  return stem;
}

// --- Removal of the temporary files when a termination signal arrives ------------------
//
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

sigset_t termination_signals() noexcept {
  sigset_t set;
  ::sigemptyset(&set);
  for (const int signal : kTerminationSignals) ::sigaddset(&set, signal);
  return set;
}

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

// Call with the termination signals blocked. Returns the slot, or -1 when the path is
// too long or every slot is taken (the file is then still removed on every other way out).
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

void unregister(int slot) noexcept {
  if (slot >= 0) g_cleanup[slot].in_use = 0;
}

// --- Locks, and the sweep of abandoned temporary files ---------------------------------

// An open-file-description lock on the whole file: held as long as any descriptor of this
// open lives, unaffected by other opens of the same file (a library that opens, locks and
// closes the file by its name releases nothing of it), and gone when the process dies.
bool try_lock(int fd, short type) noexcept {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool is_temporary_name(std::string_view name, std::string_view stem) noexcept {
  if (name.size() != stem.size() + kSuffixLength || !name.starts_with(stem)) return false;
  return name.substr(stem.size()).find_first_not_of(kSuffixAlphabet) == std::string_view::npos;
}

bool same_file(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary files of earlier replacements of the same target that nobody
// holds any more: their writer was killed before it could remove them. A file whose lock
// is held belongs to a run that is still writing and stays.
void remove_abandoned_temporaries(const std::filesystem::path& dir,
                                  std::string_view stem) noexcept {
  DIR* const listing = ::opendir(dir.empty() ? "." : dir.c_str());
  if (listing == nullptr) return;
  const int dir_fd = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!is_temporary_name(name, stem)) continue;
    const int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    struct stat named {};
    // A read lock is refused while a writer holds its write lock. Taken, it also keeps a
    // writer that has just created the file from locking it: that writer then gives the
    // name up and takes another one.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && try_lock(fd, F_RDLCK) &&
        ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(opened, named)) {
      ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(listing);
}

// Creates ".NAME.tmp.XXXXXX" beside `target` exclusively, mode 0666 less the umask as for
// any new file (an existing target's permission bits are carried over separately), locks
// it and registers it for removal on a termination signal. A name that a concurrent sweep
// took hold of before the lock is given up for another.
int create_temporary(const std::filesystem::path& target, std::filesystem::path& temp_path,
                     int& cleanup_slot) {
  const std::filesystem::path dir = target.parent_path();
  const std::string stem = temporary_stem(target);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path candidate = dir / (stem + random_suffix());
    const SignalsBlocked blocked;  // no signal between the creation and the registration
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      return -1;
    }
    // A file system without such locks leaves the file unlocked: it is then never swept.
    if (!try_lock(fd, F_WRLCK) && (errno == EAGAIN || errno == EACCES)) {
      ::close(fd);  // a sweep holds it and removes it
      continue;
    }
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0 || ::stat(candidate.c_str(), &named) != 0 ||
        !same_file(opened, named)) {
      ::close(fd);  // removed by a sweep before the lock was taken
      continue;
    }
    cleanup_slot = register_for_cleanup(candidate);
    temp_path = std::move(candidate);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

// A result file that already exists keeps its permission bits when it is replaced, as it
// would when written over in place.
void keep_permissions(int fd, const std::filesystem::path& target) noexcept {
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    ::fchmod(fd, existing.st_mode & 07777);
  }
}

bool names_a_directory(const std::filesystem::path& path) noexcept {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The file behind `fd`, or the file now at `path` when a writer has replaced it there
// (the content to keep is the one under the name). EINVAL or ENOTSUP: a file system that
// cannot sync, where the rename is all there is to do.
int sync_file(int fd, const std::filesystem::path& path) noexcept {
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && !same_file(held, named)) {
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (other < 0) return -1;
    const int result = ::fsync(other);
    ::close(other);
    return result;
  }
  return ::fsync(fd);
}

// Makes the rename itself durable. Not every file system can sync a directory; the
// result has been replaced by then either way, so a failure here changes no outcome.
void sync_directory(const std::filesystem::path& dir) noexcept {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

ReplacementFile::ReplacementFile(std::filesystem::path target, std::string display_name)
    : target_(std::move(target)),
      name_(display_name.empty() ? target_.string() : std::move(display_name)) {
  if (names_a_directory(target_)) throw write_error(name_, EISDIR);
  install_signal_handling_once();
  remove_abandoned_temporaries(target_.parent_path(), temporary_stem(target_));
  fd_ = create_temporary(target_, temp_path_, cleanup_slot_);
  if (fd_ < 0) throw create_error(name_, errno);
}

ReplacementFile::~ReplacementFile() {
  discard();
}

void ReplacementFile::discard() noexcept {
  if (!temp_path_.empty()) {
    const SignalsBlocked blocked;
    ::unlink(temp_path_.c_str());
    unregister(cleanup_slot_);
    cleanup_slot_ = -1;
    temp_path_.clear();
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void ReplacementFile::commit() {
  if (fd_ < 0) throw write_error(name_, EBADF);
  // Only now: a writer that opens the file by its name must not find it read-only.
  keep_permissions(fd_, target_);
  if (sync_file(fd_, temp_path_) != 0 && errno != EINVAL && errno != ENOTSUP) {
    const int error = errno;
    discard();
    throw write_error(name_, error);
  }
  // From here on the run ends as a success or with an error, never by these signals: a
  // signal during the rename (which frees the old file, for a big one a noticeable time)
  // would otherwise report a failure for a result that was replaced.
  const sigset_t set = termination_signals();
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    discard();
    throw write_error(name_, error);
  }
  unregister(cleanup_slot_);
  cleanup_slot_ = -1;
  temp_path_.clear();
  sync_directory(target_.parent_path());
  ::close(fd_);  // releases the lock, now that the name is gone
  fd_ = -1;
}

AtomicOutputFile::AtomicOutputFile(std::filesystem::path target, std::string display_name)
    : file_(std::move(target), std::move(display_name)) {
  buffer_ = new (std::nothrow) char[kBufferSize];
  if (buffer_ == nullptr) throw out_of_memory_error(file_.name(), "the output buffer", kBufferSize);
}

AtomicOutputFile::~AtomicOutputFile() {
  delete[] buffer_;
}

void AtomicOutputFile::write(std::string_view bytes) {
  if (bytes.size() > kBufferSize - used_) {
    flush();
    if (bytes.size() > kBufferSize) {
      write_all(bytes.data(), bytes.size());
      return;
    }
  }
  std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

char* AtomicOutputFile::reserve(std::size_t count) {
  if (count > kBufferSize - used_) flush();
  return buffer_ + used_;
}

void AtomicOutputFile::flush() {
  write_all(buffer_, used_);
  used_ = 0;
}

void AtomicOutputFile::write_all(const char* data, std::size_t size) {
  const int fd = file_.descriptor();
  if (fd < 0) throw write_error(file_.name(), EBADF);
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw write_error(file_.name(), errno);
    }
    // A write that takes nothing and reports nothing: the device is full.
    if (written == 0) throw write_error(file_.name(), ENOSPC);
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void AtomicOutputFile::commit() {
  try {
    flush();
  } catch (...) {
    file_.discard();
    throw;
  }
  used_ = 0;
  file_.commit();
}

}  // namespace no2avk::io
