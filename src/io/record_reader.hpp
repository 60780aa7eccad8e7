#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace no2avk::io {

// A text file as a sequence of records. A record ends at a line feed; a carriage return
// right before the line feed is not part of it; a last line without a line feed is a
// record too. The whole file is in memory from the moment it is opened, so the file itself
// is closed again before the first record is handed out: a regular file is mapped
// read-only (its pages come straight from the page cache, nothing is copied), anything
// else (a pipe) or a file that cannot be mapped is read into a buffer.
class RecordReader {
 public:
  // Opens `path` for reading only and reads it whole. Throws FileError (open_error) when
  // the file does not exist, is a directory or cannot be read; nothing is ever created.
  // `display_name` is the name used in reports; empty means the path as given.
  explicit RecordReader(const std::filesystem::path& path, std::string display_name = {});

  // A reader over text held in memory (tests, fuzzing).
  static RecordReader from_text(std::string text, std::string display_name);

  RecordReader(RecordReader&& other) noexcept;
  RecordReader& operator=(RecordReader&& other) noexcept;
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;
  ~RecordReader();

  // The next record without its line end, or nothing at the end of the file.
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

  std::string owned_;        // the text when it was read, not mapped
  void* mapping_ = nullptr;  // the mapped file, or null
  std::size_t mapped_size_ = 0;
  std::string_view text_;  // the whole text, in owned_ or in the mapping
  std::string name_;
  std::size_t pos_ = 0;
  long line_ = 0;
};

}  // namespace no2avk::io
