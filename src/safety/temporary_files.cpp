#include "safety/temporary_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace no2avk::io {
namespace {

constexpr std::size_t kSuffixLength = 6;
constexpr char kSuffixAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// splitmix64: spreads a weak random state (time, process id, a counter) over all bits.
std::uint64_t mix(std::uint64_t x) noexcept {
  x += 0x9e3779b97f4a7c15u;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

bool is_temporary_name(std::string_view name, std::string_view stem) noexcept {
  if (name.size() != stem.size() + kSuffixLength || !name.starts_with(stem)) return false;
  return name.substr(stem.size()).find_first_not_of(kSuffixAlphabet) == std::string_view::npos;
}

}  // namespace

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

std::string temporary_stem(const std::filesystem::path& target) {
  std::string stem(1, '.');
  stem += target.filename().string();
  stem += ".tmp.";
  return stem;
}

bool try_lock(int fd, short type) noexcept {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool same_file(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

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

}  // namespace no2avk::io
