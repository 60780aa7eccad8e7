#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "safety/replacement_file.hpp"

namespace no2avk::io {

// How an AtomicOutputFile hands its full buffers to the file system.
enum class BufferWriting {
  kInline,  // each buffer written by the thread that filled it, before it goes on
  // Each buffer written by a thread of the file's own while the next one is filled (and
  // the write-back to the disk started every 16 MiB), so that the formatting of a large
  // file, its copy into the page cache and its way to the disk overlap, and the fsync
  // before the rename finds little left to do. The bytes, their order, the replacement and its
  // syncs are those of kInline; a failed write is reported by the next write(), reserve() or
  // commit() after it, with the same report. Without a thread to be had (a tight limit on
  // threads or memory) the file is written inline.
  kBehind,
};

// A text file written front to back through one large buffer into a ReplacementFile.
class AtomicOutputFile {
 public:
  // As ReplacementFile; also "out of memory" (FileError) when the buffer cannot be had.
  explicit AtomicOutputFile(std::filesystem::path target, std::string display_name = {},
                            BufferWriting writing = BufferWriting::kInline);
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

  // Asks the file system for the blocks of a file of `total_bytes` ahead of the writes
  // (the file's size is unchanged: it still grows write by write). A file system that
  // cannot, or has no room, is left as it is, and the writes report what they meet as
  // they would have.
  void reserve_room(std::size_t total_bytes) noexcept;

  // Flushes and commits the ReplacementFile. Throws write_error on failure, after which
  // the temporary file is gone and the target unchanged.
  void commit();

  // Where the text goes until commit(); no program path needs it, the tests look there.
  const std::filesystem::path& temporary_path() const noexcept { return file_.temporary_path(); }

 private:
  class BlockWriter;
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;
  void flush();
  void write_all(const char* data, std::size_t size);
  // Waits for the block writer's last block; throws what its writes met.
  void settle_writer();
  // The block writer and its buffer for kBehind; false (the file then written inline)
  // when either cannot be had.
  bool prepare_writer() noexcept;

  ReplacementFile file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  const BufferWriting writing_;
  std::unique_ptr<char[]> spare_;  // the buffer being written behind, with kBehind
  std::unique_ptr<BlockWriter> writer_;
};

}  // namespace no2avk::io
