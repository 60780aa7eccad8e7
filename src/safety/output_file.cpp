#include "safety/output_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "io/error.hpp"

namespace no2avk::io {

AtomicOutputFile::AtomicOutputFile(std::filesystem::path target, std::string display_name)
    : file_(std::move(target), std::move(display_name)),
      buffer_(new (std::nothrow) char[kBufferSize]) {
  if (buffer_ == nullptr) throw out_of_memory_error(file_.name(), "the output buffer", kBufferSize);
}

void AtomicOutputFile::write(std::string_view bytes) {
  if (bytes.size() > kBufferSize - used_) {
    flush();
    if (bytes.size() > kBufferSize) {
      write_all(bytes.data(), bytes.size());
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

char* AtomicOutputFile::reserve(std::size_t count) {
  if (count > kBufferSize - used_) flush();
  return buffer_.get() + used_;
}

void AtomicOutputFile::flush() {
  write_all(buffer_.get(), used_);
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
