#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace no2avk::io {

// Where a reader's text lives when the reader does not hold it itself: an input file as
// the safety library opens it (safety/input_text.hpp), mapped or read whole. It keeps the
// text in place for as long as it lives, and says whether the file was seen to shrink
// while it was read; what more it checks when it goes is its own affair.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  virtual std::string_view text() const noexcept = 0;
  // True once the pages past a new, shorter end of the file were met (they read as zeros).
  virtual bool truncated() const noexcept = 0;
};

// A text as a sequence of records. A record ends at a line feed; a carriage return right
// before the line feed is not part of it; a last line without a line feed is a record too.
// The whole text is in memory from the start; a source that was seen to be truncated
// makes the next record handed out throw "changed while being read".
class RecordReader {
 public:
  // A reader over the text of `source`; `display_name` is the name used in reports.
  RecordReader(std::unique_ptr<const RecordSource> source, std::string display_name);

  // A reader over text held in memory (tests, fuzzing, a record read again on its own).
  static RecordReader from_text(std::string text, std::string display_name);

  RecordReader(RecordReader&& other) noexcept;
  RecordReader& operator=(RecordReader&& other) noexcept;
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;
  ~RecordReader() = default;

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

  // The text after the current position (records never read), line ends included.
  std::string_view unread_text() const noexcept {
    return text_.substr(pos_ < text_.size() ? pos_ : text_.size());
  }

 private:
  RecordReader(std::string text, std::string display_name);
  bool seen_truncated() const noexcept { return source_ != nullptr && source_->truncated(); }

  std::string owned_;                           // the text, when the reader holds it
  std::unique_ptr<const RecordSource> source_;  // or where it lives, otherwise
  std::string_view text_;                       // the whole text, in owned_ or the source
  std::string name_;
  std::size_t pos_ = 0;
  long line_ = 0;
};

}  // namespace no2avk::io
