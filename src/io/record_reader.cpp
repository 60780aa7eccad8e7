#include "io/record_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "io/error.hpp"

namespace no2avk::io {
namespace {

// Closes the descriptor on every way out of the constructor.
class ReadOnlyFd {
 public:
  explicit ReadOnlyFd(int fd) noexcept : fd_(fd) {}
  ~ReadOnlyFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadOnlyFd(const ReadOnlyFd&) = delete;
  ReadOnlyFd& operator=(const ReadOnlyFd&) = delete;
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// The whole content of `path`. A regular file is read with one read() into a buffer of its
// size; anything else (a pipe, a file that grows meanwhile) is read on until read() says
// the end has come.
std::string read_whole_file(const std::filesystem::path& path, const std::string& name) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw open_error(name, errno);
  const ReadOnlyFd file(fd);

  struct stat info {};
  if (::fstat(fd, &info) != 0) throw open_error(name, errno);
  if (S_ISDIR(info.st_mode)) throw open_error(name, EISDIR);

  std::string text;
  std::size_t size = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
  text.resize(size + 1);  // one byte more, so that the end is seen by the same loop
  std::size_t used = 0;
  for (;;) {
    if (used == text.size()) text.resize(text.size() < 4096 ? 8192 : text.size() * 2);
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

}  // namespace

RecordReader::RecordReader(const std::filesystem::path& path, std::string display_name)
    : name_(display_name.empty() ? path.string() : std::move(display_name)) {
  text_ = read_whole_file(path, name_);
}

RecordReader::RecordReader(std::string text, std::string display_name, int /*tag*/)
    : text_(std::move(text)), name_(std::move(display_name)) {}

RecordReader RecordReader::from_text(std::string text, std::string display_name) {
  return RecordReader(std::move(text), std::move(display_name), 0);
}

std::optional<std::string_view> RecordReader::next_record() {
  const std::size_t size = text_.size();
  if (pos_ >= size) return std::nullopt;
  const char* const begin = text_.data() + pos_;
  const void* const lf = std::memchr(begin, '\n', size - pos_);
  std::size_t length;
  if (lf == nullptr) {
    length = size - pos_;
    pos_ = size;
  } else {
    length = static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
    pos_ += length + 1;
    if (length > 0 && begin[length - 1] == '\r') --length;
  }
  ++line_;
  return std::string_view(begin, length);
}

std::string_view RecordReader::skip_record(std::string_view what) {
  const std::optional<std::string_view> record = next_record();
  if (!record) throw end_of_file_error(name_, line_ + 1, what);
  return *record;
}

std::string RecordReader::read_fixed_text(std::size_t width, std::string_view what) {
  const std::optional<std::string_view> record = next_record();
  if (!record) throw end_of_file_error(name_, line_ + 1, what);
  std::string field(record->substr(0, width));
  field.resize(width, ' ');
  return field;
}

long RecordReader::records_left() const noexcept {
  if (pos_ >= text_.size()) return 0;
  const char* p = text_.data() + pos_;
  const char* const end = text_.data() + text_.size();
  long count = 0;
  while (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
    ++count;
    p = static_cast<const char*>(lf) + 1;
    if (p == end) return count;
  }
  return count + 1;  // a last line without its line feed
}

}  // namespace no2avk::io
