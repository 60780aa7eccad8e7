#include "io/list_skip.hpp"

#include <optional>
#include <utility>

#include "io/error.hpp"
#include "io/number_scan.hpp"

namespace no2avk::io {
namespace {

inline char as_plus(char c) noexcept {
  return c == '-' ? '+' : c;
}

// Marks the digits of `record` whose values do not change how it is read: every digit but
// those of a run that a '*' follows (a repeat count, or digits that could be read as one).
std::string free_digits(std::string_view record) {
  std::string free(record.size(), '\0');
  std::size_t i = 0;
  while (i < record.size()) {
    if (!is_digit(record[i])) {
      ++i;
      continue;
    }
    std::size_t run_end = i;
    while (run_end < record.size() && is_digit(record[run_end])) ++run_end;
    const bool counts = run_end < record.size() && record[run_end] == '*';
    if (!counts) {
      for (std::size_t k = i; k < run_end; ++k) free[k] = '\xff';
    }
    i = run_end;
  }
  return free;
}

// Whether `info` is a read that took exactly the record on line `line`, whole.
bool took_record_whole(const ListReadInfo& info, long line) noexcept {
  return info.end == ListEnd::kFilled && info.first_line == line && info.last_line == line;
}

// The skip of one list, `read(reader)` being the list's own read.
template <class Read>
ListReadInfo skip(RecordReader& reader, RecordShapes& shapes, Read&& read) {
  if (const ListReadInfo* known = shapes.pass_known(reader)) {
    ListReadInfo info = *known;
    info.first_line = reader.line_number();
    info.last_line = reader.line_number();
    return info;
  }
  const RecordReader::Position start = reader.position();
  const std::optional<std::string_view> record = reader.next_record();
  reader.seek(start);
  const ListReadInfo info = read(reader);
  if (record && took_record_whole(info, start.line + 1)) {
    RecordReader largest = RecordReader::from_text(RecordShapes::largest_form(*record), {});
    std::optional<ListReadInfo> largest_info;
    try {
      largest_info = read(largest);
    } catch (const FileError&) {
      // A value too large for its type: this layout is read afresh every time.
    }
    // The largest form, alone in its text, must read as the record did, on its line 1.
    ListReadInfo expected = info;
    expected.first_line = expected.last_line = 1;
    if (largest_info && *largest_info == expected) shapes.learn(*record, info);
  }
  return info;
}

}  // namespace

bool RecordShapes::Shape::matches(std::string_view record) const noexcept {
  if (record.size() != bytes.size()) return false;
  // No early exit: a plain loop over the whole record, which the compiler vectorises.
  unsigned char differs = 0;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const char c = record[i];
    const unsigned char digit_needed = static_cast<unsigned char>(any_digit[i]);
    const unsigned char not_digit = is_digit(c) ? 0 : 0xff;
    const unsigned char other = static_cast<unsigned char>(as_plus(c) ^ bytes[i]);
    differs |= (digit_needed & not_digit) | (static_cast<unsigned char>(~digit_needed) & other);
  }
  return differs == 0;
}

const ListReadInfo* RecordShapes::pass_known(RecordReader& reader) const noexcept {
  for (std::size_t i = 0; i < count_; ++i) {
    const Shape& shape = shapes_[i];
    // A record that matches holds no line feed, as the learned one holds none.
    const std::optional<std::string_view> record = reader.next_record_of_length(shape.bytes.size());
    if (record && shape.matches(*record)) {
      return reader.pass_record(*record) ? &shape.info : nullptr;
    }
  }
  return nullptr;
}

std::string RecordShapes::largest_form(std::string_view record) {
  const std::string free = free_digits(record);
  std::string largest(record);
  for (std::size_t i = 0; i < largest.size(); ++i) {
    largest[i] = free[i] != '\0' ? '9' : as_plus(largest[i]);
  }
  return largest;
}

void RecordShapes::learn(std::string_view record, const ListReadInfo& info) {
  Shape shape{std::string(record), free_digits(record), info};
  for (char& c : shape.bytes) c = as_plus(c);
  shape.info.first_line = 1;
  shape.info.last_line = 1;
  shapes_[next_] = std::move(shape);
  next_ = (next_ + 1) % kShapes;
  if (count_ < kShapes) ++count_;
}

ListReadInfo skip_list(RecordReader& reader, std::span<const ListItem> items,
                       RecordShapes& shapes) {
  return skip(reader, shapes, [items](RecordReader& r) { return read_list(r, items); });
}

ListReadInfo skip_reals(RecordReader& reader, std::span<double> scratch, RecordShapes& shapes) {
  return skip(reader, shapes, [scratch](RecordReader& r) { return read_reals(r, scratch); });
}

}  // namespace no2avk::io
