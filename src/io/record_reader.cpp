#include "io/record_reader.hpp"

#include <fcntl.h>
#include <sys/mman.h>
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

// The whole content of the open file `fd`, read on until read() says the end has come.
// `size_hint` (the size of a regular file, 0 otherwise) sizes the buffer so that one read()
// usually suffices.
// A stream that is not a regular file (a pipe, a device such as /dev/zero) may never end;
// past kMaxStreamBytes it is refused rather than left to exhaust the memory.
constexpr std::size_t kMaxStreamBytes = std::size_t{1} << 30;

std::string read_to_end(int fd, std::size_t size_hint, const std::string& name) {
  std::string text;
  text.resize(size_hint + 1);  // one byte more, so that the end is seen by the same loop
  std::size_t used = 0;
  for (;;) {
    if (used == text.size()) {
      if (used >= kMaxStreamBytes) {
        throw FileError(name, 0, "cannot read: more than 1 GiB of text, not a regular file");
      }
      text.resize(text.size() < 4096 ? 8192 : text.size() * 2);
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

}  // namespace

RecordReader::RecordReader(const std::filesystem::path& path, std::string display_name)
    : name_(display_name.empty() ? path.string() : std::move(display_name)) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw open_error(name_, errno);
  const ReadOnlyFd file(fd);

  struct stat info {};
  if (::fstat(fd, &info) != 0) throw open_error(name_, errno);
  if (S_ISDIR(info.st_mode)) throw open_error(name_, EISDIR);

  const bool regular = S_ISREG(info.st_mode);
  const std::size_t size = regular ? static_cast<std::size_t>(info.st_size) : 0;
  // A private read-only mapping of the whole file, its pages entered at once: the text is
  // then in memory without a buffer to fault in and copy into. An empty file (which cannot
  // be mapped) or a failed mapping is read instead, as is a file whose size says nothing
  // (a pipe, or a file of the proc kind that reports size 0).
  if (size > 0) {
    void* const mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped != MAP_FAILED) {
      mapping_ = mapped;
      mapped_size_ = size;
      text_ = std::string_view(static_cast<const char*>(mapped), size);
      return;
    }
  }
  owned_ = read_to_end(fd, size, name_);
  text_ = owned_;
}

RecordReader::RecordReader(std::string text, std::string display_name, int /*tag*/)
    : owned_(std::move(text)), text_(owned_), name_(std::move(display_name)) {}

RecordReader RecordReader::from_text(std::string text, std::string display_name) {
  return RecordReader(std::move(text), std::move(display_name), 0);
}

RecordReader::RecordReader(RecordReader&& other) noexcept
    : owned_(std::move(other.owned_)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapped_size_(std::exchange(other.mapped_size_, 0)),
      name_(std::move(other.name_)),
      pos_(other.pos_),
      line_(other.line_) {
  // A moved string may have moved its characters (short strings live inside the object),
  // so the view is made anew.
  text_ = mapping_ != nullptr ? other.text_ : std::string_view(owned_);
  other.text_ = {};
}

RecordReader& RecordReader::operator=(RecordReader&& other) noexcept {
  if (this != &other) {
    unmap();
    owned_ = std::move(other.owned_);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapped_size_ = std::exchange(other.mapped_size_, 0);
    text_ = mapping_ != nullptr ? other.text_ : std::string_view(owned_);
    other.text_ = {};
    name_ = std::move(other.name_);
    pos_ = other.pos_;
    line_ = other.line_;
  }
  return *this;
}

RecordReader::~RecordReader() {
  unmap();
}

void RecordReader::unmap() noexcept {
  if (mapping_ != nullptr) ::munmap(mapping_, mapped_size_);
  mapping_ = nullptr;
  mapped_size_ = 0;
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
