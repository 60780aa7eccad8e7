#include "io/record_reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

#include "io/error.hpp"

namespace no2avk::io {
namespace {

// --- Mapped files that shrink while they are read --------------------------------------
//
// Past the new end of a truncated file its mapped pages are gone, and the first access
// raises SIGBUS. The handler maps zeros over the rest of that mapping (a read goes on and
// finds only NUL bytes) and marks it; the reader then reports the change. A SIGBUS at an
// address outside every registered mapping is a fault of another kind: the handler
// restores the default action and the access, repeated, ends the process as it would
// have without the handler.

constexpr int kMappingSlots = 16;

struct MappingSlot {
  std::uintptr_t begin;
  std::uintptr_t end;  // rounded up to whole pages
  volatile sig_atomic_t in_use;
  volatile sig_atomic_t truncated;
};
MappingSlot g_mappings[kMappingSlots];
std::uintptr_t g_page_size = 4096;

extern "C" void map_zeros_over_lost_pages(int /*signal*/, siginfo_t* info, void* /*context*/) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (MappingSlot& slot : g_mappings) {
    if (!slot.in_use || address < slot.begin || address >= slot.end) continue;
    const std::uintptr_t page = address & ~(g_page_size - 1);
    void* const zeros = ::mmap(reinterpret_cast<void*>(page), slot.end - page, PROT_READ,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) break;
    slot.truncated = 1;
    return;
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(SIGBUS, &default_action, nullptr);
}

void install_bus_handler_once() noexcept {
  static bool installed = false;
  if (installed) return;
  installed = true;
  g_page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  struct sigaction action {};
  action.sa_sigaction = map_zeros_over_lost_pages;
  action.sa_flags = SA_SIGINFO;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

// Returns the slot, or -1 when all are taken (the file is then read into a buffer).
int register_mapping(const void* begin, std::size_t size) noexcept {
  install_bus_handler_once();
  for (int i = 0; i < kMappingSlots; ++i) {
    MappingSlot& slot = g_mappings[i];
    if (slot.in_use) continue;
    slot.begin = reinterpret_cast<std::uintptr_t>(begin);
    slot.end = (slot.begin + size + g_page_size - 1) & ~(g_page_size - 1);
    slot.truncated = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the bounds before the flag
    slot.in_use = 1;
    return i;
  }
  return -1;
}

// --- What the readers saw -----------------------------------------------------------------

std::string g_changed_input;    // the first file seen to change while it was read
std::string g_file_being_read;  // see file_being_read()
WaitNotice g_wait_notice = nullptr;

FileError changed_error(const std::string& name) {
  return FileError(name, 0, "changed while being read");
}

long long nanoseconds(const timespec& t) noexcept {
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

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
int open_for_reading(const std::filesystem::path& path) noexcept {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A named pipe that holds no data yet: says so, then waits until a writer sends data or
// closes the pipe. The reads that follow block as for any pipe.
void wait_for_pipe(int fd, const std::string& name) {
  pollfd ready{fd, POLLIN, 0};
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

// The whole content of the open file `fd`, read on until read() says the end has come.
// `size_hint` (the size of a regular file, 0 otherwise) sizes the buffer so that one read()
// usually suffices.
// A stream that is not a regular file (a pipe, a device such as /dev/zero) may never end;
// past kMaxStreamBytes it is refused rather than left to exhaust the memory.
constexpr std::size_t kMaxStreamBytes = std::size_t{1} << 30;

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

}  // namespace

void require_openable(const std::filesystem::path& path, const std::string& display_name) {
  const ReadOnlyFd file(open_for_reading(path));
  if (file.get() < 0) throw open_error(display_name, errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) throw open_error(display_name, errno);
  if (S_ISDIR(info.st_mode)) throw open_error(display_name, EISDIR);
}

RecordReader::RecordReader(const std::filesystem::path& path, std::string display_name)
    : name_(display_name.empty() ? path.string() : std::move(display_name)) {
  g_file_being_read = name_;
  ReadOnlyFd file(open_for_reading(path));
  const int fd = file.get();
  if (fd < 0) throw open_error(name_, errno);

  struct stat info {};
  if (::fstat(fd, &info) != 0) throw open_error(name_, errno);
  if (S_ISDIR(info.st_mode)) throw open_error(name_, EISDIR);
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
  if (std::uncaught_exceptions() == 0) g_file_being_read.clear();
}

bool RecordReader::changed_since_opened() const noexcept {
  if (mapping_slot_ >= 0 && g_mappings[mapping_slot_].truncated) return true;
  struct stat now {};
  if (fd_ < 0 || ::fstat(fd_, &now) != 0) return false;
  return static_cast<long long>(now.st_size) != opened_size_ ||
         nanoseconds(now.st_mtim) != opened_mtime_ns_ ||
         nanoseconds(now.st_ctim) != opened_ctime_ns_;
}

// The end of the read: whether the file changed meanwhile is settled here, then the
// mapping and the descriptor go.
void RecordReader::release() noexcept {
  if (changed_since_opened() && g_changed_input.empty()) {
    try {
      g_changed_input = name_;
    } catch (...) {
      g_changed_input = "an input file";  // short enough to need no allocation
    }
  }
  unmap();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RecordReader::unmap() noexcept {
  if (mapping_slot_ >= 0) g_mappings[mapping_slot_].in_use = 0;
  mapping_slot_ = -1;
  if (mapping_ != nullptr) ::munmap(mapping_, mapped_size_);
  mapping_ = nullptr;
  mapped_size_ = 0;
}

bool RecordReader::seen_truncated() const noexcept {
  return mapping_slot_ >= 0 && g_mappings[mapping_slot_].truncated;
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

void throw_if_an_input_changed() {
  if (g_changed_input.empty()) return;
  const std::string name = std::exchange(g_changed_input, {});  // reported once
  throw changed_error(name);
}

const std::string& file_being_read() noexcept {
  return g_file_being_read;
}

void set_wait_notice(WaitNotice notice) noexcept {
  g_wait_notice = notice;
}

}  // namespace no2avk::io
