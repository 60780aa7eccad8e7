#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>

namespace no2avk::io {

// The opening of an input file and the reading of its whole text where it is not mapped
// (safety/input_text.hpp puts the two together).

// Throws the FileError that opening `path` for its records would throw (a missing file,
// no permission, a directory), without reading it: a named pipe keeps its data for the
// reader that comes later, and nothing waits for a writer.
void require_openable(const std::filesystem::path& path, const std::string& display_name);

// Called with a file's name when a reader is about to wait for a named pipe that holds no
// data yet; by default nothing is said.
using WaitNotice = void (*)(const std::string& file);
void set_wait_notice(WaitNotice notice) noexcept;

// Closes the descriptor on every way out of the constructor unless it is kept.
class ReadOnlyFd {
 public:
  explicit ReadOnlyFd(int fd) noexcept : fd_(fd) {}
  ~ReadOnlyFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadOnlyFd(const ReadOnlyFd&) = delete;
  ReadOnlyFd& operator=(const ReadOnlyFd&) = delete;
  int get() const noexcept { return fd_; }
  int keep() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Opened without waiting: a named pipe with no writer would block open() itself, before
// anything could be said. Waiting, where needed, comes after a notice (wait_for_pipe).
int open_for_reading(const std::filesystem::path& path) noexcept;

// The checks of a file just opened for reading: throws open_error when the open failed, the
// file cannot be examined or is a directory; otherwise returns its fstat.
struct stat opened_file_status(const ReadOnlyFd& file, const std::string& name);

// A named pipe that holds no data yet: says so (see set_wait_notice), then waits until a
// writer sends data or closes the pipe. The reads that follow block as for any pipe.
void wait_for_pipe(int fd, const std::string& name);

// Makes the reads of `fd` block again. Throws open_error.
void clear_nonblocking(int fd, const std::string& name);

// The whole content of the open file `fd`, read on until read() says the end has come.
// `size_hint` (the size of a regular file, 0 otherwise) sizes the buffer so that one read()
// usually suffices. Throws open_error, out_of_memory_error, and FileError for a stream of
// more than 1 GiB that is not a regular file.
std::string read_to_end(int fd, std::size_t size_hint, const std::string& name);

}  // namespace no2avk::io
