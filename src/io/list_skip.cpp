#include "io/list_skip.hpp"

#include <optional>
#include <utility>

#include "io/error.hpp"
#include "io/list_tokens.hpp"
#include "io/number_scan.hpp"

namespace no2avk::io {
namespace {

inline char as_plus(char c) noexcept {
  return c == '-' ? '+' : c;
}

// A character by its class: a digit as '0', a sign as '+', anything else as itself.
inline char class_of(char c) noexcept {
  const auto u = static_cast<unsigned char>(c);
  const unsigned char plus_for_minus = u == '-' ? static_cast<unsigned char>('+') : u;
  return static_cast<char>(static_cast<unsigned char>(u - '0') < 10 ? '0' : plus_for_minus);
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

// --- the plain-record scan ---
//
// A record is plain for a list when it holds, after optional blanks, one plain token for
// each item, each followed by blanks or the end of the record: for a real an optional sign,
// digits with an optional point among them and an optional exponent of at most two digits,
// the token at most kMaxPlainLength characters; for an integer an optional sign and at
// most nine digits; for a text one that closes its quotation mark on the record, or one
// without quotation mark, comma, slash or '*' (no repeat count). The list's read takes
// such a record whole and can fail on none: no value overflows (below 10^(200 + 99)), no
// integer leaves 32 bits. What follows the last token is discarded unread, as the read
// discards it. Its digits and signs can be changed freely without changing that: the
// record's layout is then one that any record like it shares.

constexpr std::ptrdiff_t kMaxPlainLength = 200;
constexpr std::ptrdiff_t kMaxPlainIntegerDigits = 9;

inline bool is_sign(char c) noexcept {
  return c == '+' || c == '-';
}

inline const char* skip_blanks(const char* p, const char* const end) noexcept {
  while (p != end && is_blank(*p)) ++p;
  return p;
}

// The end of the plain real at `p`, or nullptr.
inline const char* plain_real_end(const char* p, const char* const end) noexcept {
  const char* const start = p;
  if (p != end && is_sign(*p)) ++p;
  const char* const int_begin = p;
  while (p != end && is_digit(*p)) ++p;
  bool any_digit = p != int_begin;
  if (p != end && *p == '.') {
    const char* const frac_begin = ++p;
    while (p != end && is_digit(*p)) ++p;
    any_digit = any_digit || p != frac_begin;
  }
  if (!any_digit) return nullptr;
  if (p != end && is_exponent_letter(*p)) {
    ++p;
    if (p != end && is_sign(*p)) ++p;
    if (p == end || !is_digit(*p)) return nullptr;
    ++p;
    if (p != end && is_digit(*p)) ++p;
  }
  if (p - start > kMaxPlainLength || (p != end && !is_blank(*p))) return nullptr;
  return p;
}

// The end of the plain integer at `p`, or nullptr.
inline const char* plain_integer_end(const char* p, const char* const end) noexcept {
  if (p != end && is_sign(*p)) ++p;
  const char* const digits_begin = p;
  while (p != end && is_digit(*p)) ++p;
  const std::ptrdiff_t digits = p - digits_begin;
  if (digits == 0 || digits > kMaxPlainIntegerDigits || (p != end && !is_blank(*p))) {
    return nullptr;
  }
  return p;
}

// The end of the plain text at `p`, or nullptr.
inline const char* plain_text_end(const char* p, const char* const end) noexcept {
  if (is_quotation_mark(*p)) {
    const char* const close = closing_mark_of(p, end);
    if (close == end || (close + 1 != end && !is_blank(close[1]))) return nullptr;
    return close + 1;
  }
  for (; p != end && !is_blank(*p); ++p) {
    if (*p == ',' || *p == '/' || *p == '*') return nullptr;
  }
  return p;
}

// The position after the last item's token when `record` is plain for `items`, or nullptr.
const char* plain_list_end(const char* p, const char* const end,
                           std::span<const ListItem> items) noexcept {
  for (const ListItem& item : items) {
    p = skip_blanks(p, end);
    if (p == end) return nullptr;
    switch (item.kind()) {
      case ListItem::Kind::kReal:
        p = plain_real_end(p, end);
        break;
      case ListItem::Kind::kInteger:
        p = plain_integer_end(p, end);
        break;
      case ListItem::Kind::kText:
        p = plain_text_end(p, end);
        break;
    }
    if (p == nullptr) return nullptr;
  }
  return p;
}

// The same for a list of `count` reals.
const char* plain_reals_end(const char* p, const char* const end, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    p = skip_blanks(p, end);
    if (p == end) return nullptr;
    p = plain_real_end(p, end);
    if (p == nullptr) return nullptr;
  }
  return p;
}

// Whether `info` is a read that took exactly the record on line `line`, whole.
bool took_record_whole(const ListReadInfo& info, long line) noexcept {
  return info.end == ListEnd::kFilled && info.first_line == line && info.last_line == line;
}

// The skip of one list, `read(reader)` being the list's own read and `plain_end(p, end)`
// the end of the list's tokens on a record that is plain for it (nullptr for one that is
// not), `count` the number of its items.
template <class Read, class PlainEnd>
ListReadInfo skip(RecordReader& reader, RecordShapes& shapes, std::size_t count, Read&& read,
                  PlainEnd&& plain_end) {
  if (const ListReadInfo* known = shapes.pass_known(reader)) {
    ListReadInfo info = *known;
    info.first_line = reader.line_number();
    info.last_line = reader.line_number();
    return info;
  }
  const RecordReader::Position start = reader.position();
  const std::optional<std::string_view> record = reader.next_record();
  if (record && count > 0) {
    const char* const end = record->data() + record->size();
    if (const char* const stop = plain_end(record->data(), end)) {
      const long line = reader.line_number();
      ListReadInfo info{ListEnd::kFilled, line, line, count, 0, holds_surplus(stop, end)};
      shapes.learn_plain(*record, info);
      return info;
    }
  }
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

// Whether the n characters at `record` have the classes at `classes`. No early exit: a
// plain loop over the whole record, which the compiler vectorises, on x86-64 also in a
// form for AVX2 that the processor picks when it has it (twice the bytes per step).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx2", "default")))
#endif
bool same_classes(const char* record, const char* classes, std::size_t n) noexcept {
  unsigned char differs = 0;
  for (std::size_t i = 0; i < n; ++i) {
    differs |= static_cast<unsigned char>(class_of(record[i]) ^ classes[i]);
  }
  return differs == 0;
}

}  // namespace

bool RecordShapes::Shape::matches(std::string_view record) const noexcept {
  if (record.size() != classes.size() ||
      !same_classes(record.data(), classes.data(), record.size())) {
    return false;
  }
  for (const auto& [position, digit] : counted) {
    if (record[position] != digit) return false;
  }
  return true;
}

const ListReadInfo* RecordShapes::pass_known(RecordReader& reader) const noexcept {
  for (std::size_t i = 0; i < count_; ++i) {
    const Shape& shape = shapes_[i];
    // A record that matches holds no line feed, as the learned one holds none.
    const std::optional<std::string_view> record =
        reader.next_record_of_length(shape.classes.size());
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
  Shape& shape = next_shape(record, info);
  const std::string free = free_digits(record);
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (is_digit(record[i]) && free[i] == '\0') shape.counted.emplace_back(i, record[i]);
  }
}

void RecordShapes::learn_plain(std::string_view record, const ListReadInfo& info) {
  next_shape(record, info);
}

RecordShapes::Shape& RecordShapes::next_shape(std::string_view record, const ListReadInfo& info) {
  Shape& shape = shapes_[next_];
  next_ = (next_ + 1) % kShapes;
  if (count_ < kShapes) ++count_;
  // The slot's storage is reused: a file of ever new layouts learns without allocating.
  shape.classes.resize(record.size());
  char* const classes = shape.classes.data();
  const char* const characters = record.data();
  for (std::size_t i = 0; i < record.size(); ++i) classes[i] = class_of(characters[i]);
  shape.counted.clear();
  shape.info = info;
  shape.info.first_line = 1;
  shape.info.last_line = 1;
  return shape;
}

ListReadInfo skip_list(RecordReader& reader, std::span<const ListItem> items,
                       RecordShapes& shapes) {
  return skip(
      reader, shapes, items.size(), [items](RecordReader& r) { return read_list(r, items); },
      [items](const char* p, const char* end) { return plain_list_end(p, end, items); });
}

ListReadInfo skip_reals(RecordReader& reader, std::span<double> scratch, RecordShapes& shapes) {
  return skip(
      reader, shapes, scratch.size(), [scratch](RecordReader& r) { return read_reals(r, scratch); },
      [count = scratch.size()](const char* p, const char* end) {
        return plain_reals_end(p, end, count);
      });
}

}  // namespace no2avk::io
