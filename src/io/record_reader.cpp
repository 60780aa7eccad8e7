#include "io/record_reader.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

#include "io/error.hpp"
#include "safety/input_changes.hpp"
#include "safety/input_file.hpp"
#include "safety/mapping_guard.hpp"

namespace no2avk::io {

RecordReader::RecordReader(const std::filesystem::path& path, std::string display_name)
    : name_(display_name.empty() ? path.string() : std::move(display_name)) {
  note_file_being_read(name_);
  ReadOnlyFd file(open_for_reading(path));
  const struct stat info = opened_file_status(file, name_);
  const int fd = file.get();
  if (S_ISFIFO(info.st_mode)) wait_for_pipe(fd, name_);
  clear_nonblocking(fd, name_);

  const bool regular = S_ISREG(info.st_mode);
  const std::size_t size = regular ? static_cast<std::size_t>(info.st_size) : 0;
  if (regular) {
    opened_size_ = static_cast<long long>(info.st_size);
    opened_mtime_ns_ = nanoseconds(info.st_mtim);
    opened_ctime_ns_ = nanoseconds(info.st_ctim);
  }
  // A private read-only mapping of the whole file, its pages entered at once: the text is
  // then in memory without a buffer to fault in and copy into. An empty file (which cannot
  // be mapped) or a failed mapping is read instead, as is a file whose size says nothing
  // (a pipe, or a file of the proc kind that reports size 0).
  if (size > 0) {
    void* const mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped != MAP_FAILED) {
      mapping_slot_ = register_mapping(mapped, size);
      if (mapping_slot_ >= 0) {
        mapping_ = mapped;
        mapped_size_ = size;
        text_ = std::string_view(static_cast<const char*>(mapped), size);
        fd_ = file.keep();
        return;
      }
      ::munmap(mapped, size);
    }
  }
  owned_ = read_to_end(fd, size, name_);
  text_ = owned_;
  if (regular) fd_ = file.keep();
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
      mapping_slot_(std::exchange(other.mapping_slot_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      opened_size_(other.opened_size_),
      opened_mtime_ns_(other.opened_mtime_ns_),
      opened_ctime_ns_(other.opened_ctime_ns_),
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
    release();
    owned_ = std::move(other.owned_);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapped_size_ = std::exchange(other.mapped_size_, 0);
    mapping_slot_ = std::exchange(other.mapping_slot_, -1);
    fd_ = std::exchange(other.fd_, -1);
    opened_size_ = other.opened_size_;
    opened_mtime_ns_ = other.opened_mtime_ns_;
    opened_ctime_ns_ = other.opened_ctime_ns_;
    text_ = mapping_ != nullptr ? other.text_ : std::string_view(owned_);
    other.text_ = {};
    name_ = std::move(other.name_);
    pos_ = other.pos_;
    line_ = other.line_;
  }
  return *this;
}

RecordReader::~RecordReader() {
  release();
  // Kept while an exception unwinds, for the report of a failed allocation.
  if (std::uncaught_exceptions() == 0) clear_file_being_read();
}

bool RecordReader::changed_since_opened() const noexcept {
  if (mapping_truncated(mapping_slot_)) return true;
  struct stat now {};
  if (fd_ < 0 || ::fstat(fd_, &now) != 0) return false;
  return static_cast<long long>(now.st_size) != opened_size_ ||
         nanoseconds(now.st_mtim) != opened_mtime_ns_ ||
         nanoseconds(now.st_ctim) != opened_ctime_ns_;
}

// The end of the read: whether the file changed meanwhile is settled here, then the
// mapping and the descriptor go.
void RecordReader::release() noexcept {
  if (changed_since_opened()) note_changed_input(name_);
  unmap();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RecordReader::unmap() noexcept {
  unregister_mapping(mapping_slot_);
  mapping_slot_ = -1;
  if (mapping_ != nullptr) ::munmap(mapping_, mapped_size_);
  mapping_ = nullptr;
  mapped_size_ = 0;
}

bool RecordReader::seen_truncated() const noexcept {
  return mapping_truncated(mapping_slot_);
}

std::optional<std::string_view> RecordReader::next_record() {
  if (seen_truncated()) throw changed_error(name_);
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

namespace {

// The length of the line end at `at` of `text`: 1 for LF, 2 for CR LF, 0 at the end of the
// text; nothing when no record ends at `at`.
std::optional<std::size_t> line_end_at(std::string_view text, std::size_t at) noexcept {
  if (at == text.size()) return 0;
  if (text[at] == '\n') return 1;
  if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') return 2;
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> RecordReader::next_record_of_length(
    std::size_t length) const noexcept {
  if (seen_truncated()) return std::nullopt;
  const std::size_t size = text_.size();
  if (pos_ >= size || length > size - pos_) return std::nullopt;
  const std::string_view record = text_.substr(pos_, length);
  const std::optional<std::size_t> line_end = line_end_at(text_, pos_ + length);
  if (!line_end) return std::nullopt;
  // A carriage return before the line feed would belong to the line end, not the record.
  if (*line_end == 1 && !record.empty() && record.back() == '\r') return std::nullopt;
  return record;
}

bool RecordReader::pass_record(std::string_view record) noexcept {
  // The comparison of the record may have met the pages of a truncated file.
  if (seen_truncated()) return false;
  const std::size_t end = static_cast<std::size_t>(record.data() - text_.data()) + record.size();
  pos_ = end + line_end_at(text_, end).value_or(0);
  ++line_;
  return true;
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
