#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace no2avk::io {

// A text file written front to back through one large buffer into a temporary file in
// the target's directory, and renamed over the target by commit(). Until commit() has
// succeeded an existing target is left byte-identical; a file that is destroyed without
// commit (an error, an exception) removes its temporary file.
class AtomicOutputFile {
 public:
  // Creates the temporary file ".NAME.tmp.XXXXXX" in the target's directory. Throws
  // FileError ("cannot create (<reason>)") when it cannot be created. `display_name` is
  // the name used in reports; empty means the target path as given.
  AtomicOutputFile(std::filesystem::path target, std::string display_name = {});
  ~AtomicOutputFile();
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

  // Appends bytes; throws write_error when the file system refuses them.
  void write(std::string_view bytes);

  // Room for `count` bytes at the end of the buffer, to be formatted in place and then
  // confirmed with advance(count). `count` must not exceed buffer_capacity().
  char* reserve(std::size_t count);
  void advance(std::size_t count) noexcept { used_ += count; }
  static constexpr std::size_t buffer_capacity() noexcept { return kBufferSize; }

  // Flushes, closes and renames over the target. Throws write_error on failure, after
  // which the temporary file is gone and the target unchanged.
  void commit();

  const std::filesystem::path& temporary_path() const noexcept { return temp_path_; }

 private:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;
  void flush();
  void write_all(const char* data, std::size_t size);
  void discard() noexcept;

  std::filesystem::path target_;
  std::filesystem::path temp_path_;
  std::string name_;
  int fd_ = -1;
  char* buffer_ = nullptr;
  std::size_t used_ = 0;
};

}  // namespace no2avk::io
