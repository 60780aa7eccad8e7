#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "safety/replacement_file.hpp"

namespace no2avk::io {

// A text file written front to back through one large buffer into a ReplacementFile.
class AtomicOutputFile {
 public:
  // As ReplacementFile; also "out of memory" (FileError) when the buffer cannot be had.
  explicit AtomicOutputFile(std::filesystem::path target, std::string display_name = {});

  // Appends bytes; throws write_error when the file system refuses them.
  void write(std::string_view bytes);

  // Room for `count` bytes at the end of the buffer, to be formatted in place and then
  // confirmed with advance(count). `count` must not exceed buffer_capacity().
  char* reserve(std::size_t count);
  void advance(std::size_t count) noexcept { used_ += count; }
  static constexpr std::size_t buffer_capacity() noexcept { return kBufferSize; }

  // Flushes and commits the ReplacementFile. Throws write_error on failure, after which
  // the temporary file is gone and the target unchanged.
  void commit();

  // Where the text goes until commit(); no program path needs it, the tests look there.
  const std::filesystem::path& temporary_path() const noexcept { return file_.temporary_path(); }

 private:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;
  void flush();
  void write_all(const char* data, std::size_t size);

  ReplacementFile file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace no2avk::io
