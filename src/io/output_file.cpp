#include "io/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "io/error.hpp"

namespace no2avk::io {
namespace {

constexpr int kNameAttempts = 100;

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
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(6, 'X');
  for (char& c : suffix) {
    state = mix(state);
    c = kAlphabet[state % (sizeof kAlphabet - 1)];
  }
  return suffix;
}

// ".NAME.tmp.XXXXXX" beside `target`; created exclusively, mode 0666 less the umask as
// for any new file, so that the renamed result has the permissions of a fresh file (an
// existing target's permissions are carried over by keep_permissions).
int create_temporary(const std::filesystem::path& target, std::filesystem::path& temp_path) {
  const std::filesystem::path dir = target.parent_path();
  std::string stem(1, '.');
  stem += target.filename().string();
  stem += ".tmp.";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::filesystem::path candidate = dir / (stem + random_suffix());
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      temp_path = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST && errno != EINTR) return -1;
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

}  // namespace

AtomicOutputFile::AtomicOutputFile(std::filesystem::path target, std::string display_name)
    : target_(std::move(target)),
      name_(display_name.empty() ? target_.string() : std::move(display_name)) {
  buffer_ = new char[kBufferSize];
  fd_ = create_temporary(target_, temp_path_);
  if (fd_ < 0) {
    const int error = errno;
    delete[] buffer_;
    buffer_ = nullptr;
    throw create_error(name_, error);
  }
  keep_permissions(fd_, target_);
}

AtomicOutputFile::~AtomicOutputFile() {
  discard();
  delete[] buffer_;
}

void AtomicOutputFile::discard() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
  used_ = 0;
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
  if (fd_ < 0) throw write_error(name_, EBADF);
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw write_error(name_, errno);
    }
    // A write that takes nothing and reports nothing: the device is full.
    if (written == 0) throw write_error(name_, ENOSPC);
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void AtomicOutputFile::commit() {
  try {
    flush();
  } catch (...) {
    discard();
    throw;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    const int error = errno;
    discard();
    throw write_error(name_, error);
  }
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    discard();
    throw write_error(name_, error);
  }
  temp_path_.clear();
}

}  // namespace no2avk::io
