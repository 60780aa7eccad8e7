/*
 * Opens an input without blocking, checks what was opened and reads a descriptor to its end into
 * one string. Because the descriptor starts out nonblocking, a pipe goes through wait_for_pipe and
 * then clear_nonblocking before read_to_end, whose read() would otherwise fail with EAGAIN while a
 * writer has sent nothing. open_for_reading reports failure only through its result and errno,
 * which opened_file_status turns into an exception.
 */
#include "safety/input_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <stdexcept>

#include "io/error.hpp"

namespace no2avk::io {
namespace {

WaitNotice g_wait_notice = nullptr;

// A stream that is not a regular file (a pipe, a device such as /dev/zero) may never end;
// past kMaxStreamBytes it is refused rather than left to exhaust the memory.
constexpr std::size_t kMaxStreamBytes = std::size_t{1} << 30;

}  // namespace

int open_for_reading(const std::filesystem::path& path) noexcept {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void wait_for_pipe(int fd, const std::string& name) {
  pollfd ready{fd, POLLIN, 0};
  // A timeout of 0 only asks: the result 0 means that there is neither data nor a hang-up yet, so
  // the notice is given only when the unlimited poll below follows.
  if (::poll(&ready, 1, 0) == 0) {
    if (g_wait_notice != nullptr) g_wait_notice(name);
    while (::poll(&ready, 1, -1) < 0) {
      if (errno != EINTR) throw open_error(name, errno);
    }
  }
}

void clear_nonblocking(int fd, const std::string& name) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) throw open_error(name, errno);
}

std::string read_to_end(int fd, std::size_t size_hint, const std::string& name) {
  std::string text;
  const auto grow = [&](std::size_t size) {
    try {
      text.resize(size);
    } catch (const std::bad_alloc&) {
      throw out_of_memory_error(name, "the text of the file", size);
    } catch (const std::length_error&) {
      throw out_of_memory_error(name, "the text of the file", size);
    }
  };
  grow(size_hint + 1);  // one byte more, so that the end is seen by the same loop
  std::size_t used = 0;
  for (;;) {
    if (used == text.size()) {
      // Tested only when the buffer is full. From a hint of 0 the buffer grows from 1 byte to 8192
      // and then doubles up to 1 GiB; a larger regular file fits its hint plus one byte and does
      // not get here unless it has grown.
      if (used >= kMaxStreamBytes) {
        throw FileError(name, 0, "cannot read: more than 1 GiB of text, not a regular file");
      }
      grow(text.size() < 4096 ? 8192 : text.size() * 2);
    }
    const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw open_error(name, errno);
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  text.resize(used);
  return text;
}

struct stat opened_file_status(const ReadOnlyFd& file, const std::string& name) {
  // errno must still be that of the failed open, so no call that may change it can come between
  // the open and this check.
  if (file.get() < 0) throw open_error(name, errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) throw open_error(name, errno);
  if (S_ISDIR(info.st_mode)) throw open_error(name, EISDIR);
  return info;
}

void require_openable(const std::filesystem::path& path, const std::string& display_name) {
  const ReadOnlyFd file(open_for_reading(path));
  opened_file_status(file, display_name);
}

void set_wait_notice(WaitNotice notice) noexcept {
  g_wait_notice = notice;
}

}  // namespace no2avk::io
