#include "safety/replacement_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "io/error.hpp"
#include "safety/stop_point.hpp"
#include "safety/temporary_files.hpp"
#include "safety/termination_cleanup.hpp"

namespace no2avk::io {
namespace {

constexpr int kNameAttempts = 100;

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
    unregister_from_cleanup(cleanup_slot_);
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
  stop_here_if_asked("renaming", name_);  // for tests: see safety/stop_point.hpp
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    discard();
    throw write_error(name_, error);
  }
  unregister_from_cleanup(cleanup_slot_);
  cleanup_slot_ = -1;
  temp_path_.clear();
  sync_directory(target_.parent_path());
  ::close(fd_);  // releases the lock, now that the name is gone
  fd_ = -1;
}

}  // namespace no2avk::io
