#include "safety/input_text.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#include "safety/input_changes.hpp"
#include "safety/input_file.hpp"
#include "safety/mapping_guard.hpp"
#include "safety/stop_point.hpp"

namespace no2avk::io {
namespace {

// The text of an input file, mapped or read, with what is needed to tell at its end
// whether the file changed while it was read.
class InputText final : public RecordSource {
 public:
  InputText(const std::filesystem::path& path, const std::string& name);
  InputText(const InputText&) = delete;
  InputText& operator=(const InputText&) = delete;
  // Whether the file changed meanwhile is settled here, then the mapping and the
  // descriptor go. The name of the file being read is kept while an exception unwinds,
  // for the report of a failed allocation.
  ~InputText() override {
    if (changed_since_opened()) note_changed_input(name_);
    unregister_mapping(mapping_slot_);
    if (mapping_ != nullptr) ::munmap(mapping_, mapped_size_);
    if (fd_ >= 0) ::close(fd_);
    if (std::uncaught_exceptions() == 0) clear_file_being_read();
  }

  std::string_view text() const noexcept override { return text_; }
  bool truncated() const noexcept override { return mapping_truncated(mapping_slot_); }

 private:
  bool changed_since_opened() const noexcept;

  std::string name_;
  std::string owned_;        // the text when it was read, not mapped
  void* mapping_ = nullptr;  // the mapped file, or null
  std::size_t mapped_size_ = 0;
  int mapping_slot_ = -1;  // where the SIGBUS handler finds the mapping
  int fd_ = -1;            // a regular file, kept open to see whether it changed
  long long opened_size_ = 0;
  long long opened_mtime_ns_ = 0;
  long long opened_ctime_ns_ = 0;
  std::string_view text_;  // the whole text, in owned_ or in the mapping
};

InputText::InputText(const std::filesystem::path& path, const std::string& name) : name_(name) {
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

bool InputText::changed_since_opened() const noexcept {
  if (mapping_truncated(mapping_slot_)) return true;
  struct stat now {};
  if (fd_ < 0 || ::fstat(fd_, &now) != 0) return false;
  return static_cast<long long>(now.st_size) != opened_size_ ||
         nanoseconds(now.st_mtim) != opened_mtime_ns_ ||
         nanoseconds(now.st_ctim) != opened_ctime_ns_;
}

}  // namespace

RecordReader open_records(const std::filesystem::path& path, std::string display_name) {
  std::string name = display_name.empty() ? path.string() : std::move(display_name);
  auto text = std::make_unique<const InputText>(path, name);
  stop_here_if_asked("opened", name);  // for tests: see safety/stop_point.hpp
  return RecordReader(std::move(text), std::move(name));
}

}  // namespace no2avk::io
