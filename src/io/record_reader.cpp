#include "io/record_reader.hpp"

#include <cstring>
#include <utility>

#include "io/error.hpp"

namespace no2avk::io {

RecordReader::RecordReader(std::unique_ptr<const RecordSource> source, std::string display_name)
    : source_(std::move(source)), text_(source_->text()), name_(std::move(display_name)) {}

RecordReader::RecordReader(std::string text, std::string display_name)
    : owned_(std::move(text)), text_(owned_), name_(std::move(display_name)) {}

RecordReader RecordReader::from_text(std::string text, std::string display_name) {
  return RecordReader(std::move(text), std::move(display_name));
}

RecordReader::RecordReader(RecordReader&& other) noexcept
    : owned_(std::move(other.owned_)),
      source_(std::move(other.source_)),
      name_(std::move(other.name_)),
      pos_(other.pos_),
      line_(other.line_) {
  // A moved string may have moved its characters (short strings live inside the object),
  // so the view is made anew; a source keeps its text where it is.
  text_ = source_ != nullptr ? other.text_ : std::string_view(owned_);
  other.text_ = {};
}

RecordReader& RecordReader::operator=(RecordReader&& other) noexcept {
  if (this != &other) {
    source_ = std::move(other.source_);
    owned_ = std::move(other.owned_);
    text_ = source_ != nullptr ? other.text_ : std::string_view(owned_);
    other.text_ = {};
    name_ = std::move(other.name_);
    pos_ = other.pos_;
    line_ = other.line_;
  }
  return *this;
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

}  // namespace no2avk::io
