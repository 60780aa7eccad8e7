#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace no2avk::io {

// A text file as a sequence of records. A record ends at a line feed; a carriage return
// right before the line feed is not part of it; a last line without a line feed is a
// record too. The whole file is in memory from the moment it is opened: a regular file is
// mapped read-only (its pages come straight from the page cache, nothing is copied),
// anything else (a pipe) or a file that cannot be mapped is read into a buffer.
//
// A mapped file shows what another process does to it while it is read. A file truncated
// then would end the process with SIGBUS at the first page past its new end; instead
// those pages read as zeros, and the next record handed out throws "changed while being
// read". A file rewritten in place (its size or change time differs when the reader is
// destroyed from when it was opened) is noted, and throw_if_an_input_changed() reports it:
// a result made from such a read is never reported as a success.
//
// A named pipe that nobody writes to yet is waited for, after the notice set with
// set_wait_notice() has said so.
class RecordReader {
 public:
  // Opens `path` for reading only and reads it whole. Throws FileError (open_error) when
  // the file does not exist, is a directory or cannot be read, out_of_memory_error when
  // its text cannot be held; nothing is ever created. `display_name` is the name used in
  // reports; empty means the path as given.
  explicit RecordReader(const std::filesystem::path& path, std::string display_name = {});

  // A reader over text held in memory (tests, fuzzing).
  static RecordReader from_text(std::string text, std::string display_name);

  RecordReader(RecordReader&& other) noexcept;
  RecordReader& operator=(RecordReader&& other) noexcept;
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;
  ~RecordReader();

  // The next record without its line end, or nothing at the end of the file. Throws
  // FileError ("changed while being read") once the file was seen to be truncated.
  std::optional<std::string_view> next_record();

  // 1-based number of the last record handed out; 0 before the first.
  long line_number() const noexcept { return line_; }
  bool at_end() const noexcept { return pos_ >= text_.size(); }
  const std::string& name() const noexcept { return name_; }

  // Reads one whole record, whatever it holds, and discards it; returns the record for
  // those who want to look at it. At the end of the file: end_of_file_error naming `what`.
  std::string_view skip_record(std::string_view what);

  // Fixed-width text read: the first `width` characters of the next record as they stand,
  // blanks included, padded with blanks when the record is shorter. The rest of the
  // record is discarded. At the end of the file: end_of_file_error naming `what`.
  std::string read_fixed_text(std::size_t width, std::string_view what);

  // The next `length` characters as the next record when a line end (or the end of the
  // file) follows them, found without searching for it; nothing otherwise. The caller
  // makes sure that they hold no line feed, e.g. by comparing them with a record it knows.
  // The reader does not move: pass_record moves past the record, unless the file was seen
  // to be truncated meanwhile (false then: next_record reports it). Nothing either when
  // the file was seen to be truncated before.
  std::optional<std::string_view> next_record_of_length(std::size_t length) const noexcept;
  bool pass_record(std::string_view record) noexcept;

  // Where the reader stands, to come back to: the next record and the line count.
  struct Position {
    std::size_t offset;
    long line;
  };
  Position position() const noexcept { return {pos_, line_}; }
  // Goes back (or on) to a position this reader has been at.
  void seek(Position position) noexcept {
    pos_ = position.offset;
    line_ = position.line;
  }

  // Number of records after the current position (lines never read); a last line without
  // a line feed counts.
  long records_left() const noexcept;
  // The text after the current position (records never read), line ends included.
  std::string_view unread_text() const noexcept {
    return text_.substr(pos_ < text_.size() ? pos_ : text_.size());
  }

 private:
  RecordReader(std::string text, std::string display_name, int /*tag*/);
  void unmap() noexcept;
  void release() noexcept;
  bool seen_truncated() const noexcept;
  bool changed_since_opened() const noexcept;

  std::string owned_;        // the text when it was read, not mapped
  void* mapping_ = nullptr;  // the mapped file, or null
  std::size_t mapped_size_ = 0;
  int mapping_slot_ = -1;  // where the SIGBUS handler finds the mapping
  int fd_ = -1;            // a regular file, kept open to see whether it changed
  long long opened_size_ = 0;
  long long opened_mtime_ns_ = 0;
  long long opened_ctime_ns_ = 0;
  std::string_view text_;  // the whole text, in owned_ or in the mapping
  std::string name_;
  std::size_t pos_ = 0;
  long line_ = 0;
};

// Throws the FileError that opening `path` as a RecordReader would throw (a missing file,
// no permission, a directory), without reading it: a named pipe keeps its data for the
// reader that comes later, and nothing waits for a writer.
void require_openable(const std::filesystem::path& path, const std::string& display_name);

// Throws FileError ("FILE: changed while being read") when a reader has seen its file
// change while it was read (see RecordReader); the first such file is named, and the
// note is then cleared.
void throw_if_an_input_changed();

// The name of the file that a reader had open when the exception now being handled
// began (a reader destroyed by the unwinding keeps its name here); empty when none.
const std::string& file_being_read() noexcept;

// Called with a file's name when a reader is about to wait for a named pipe that holds no
// data yet; by default nothing is said.
using WaitNotice = void (*)(const std::string& file);
void set_wait_notice(WaitNotice notice) noexcept;

}  // namespace no2avk::io
