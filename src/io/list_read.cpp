#include "io/list_read.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>

#include "io/error.hpp"

namespace no2avk::io {
namespace {

constexpr std::string_view kRealKind = "a real number";
constexpr std::string_view kIntegerKind = "an integer";

inline bool is_blank(char c) noexcept {
  return c == ' ' || c == '\t';
}
inline bool is_digit(char c) noexcept {
  return static_cast<unsigned char>(c - '0') < 10;
}
// A value ends at a blank, a tab, a comma, a slash or the end of the record.
inline bool ends_value(char c) noexcept {
  return c == ' ' || c == '\t' || c == ',' || c == '/';
}
inline bool is_exponent_letter(char c) noexcept {
  switch (c) {
    case 'E':
    case 'e':
    case 'D':
    case 'd':
    case 'Q':
    case 'q':
      return true;
    default:
      return false;
  }
}

const char* value_end(const char* p, const char* end) noexcept {
  while (p != end && !ends_value(*p)) ++p;
  return p;
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPower = 22;
constexpr std::uint64_t kMaxExactMantissa = std::uint64_t{1} << 53;
constexpr int kMaxKeptDigits = 19;      // 19 digits always fit an unsigned 64-bit integer
constexpr int kExponentLimit = 100000;  // far beyond any double; larger exponents saturate

// The result of scanning a real number from a position in a record.
struct RealScan {
  const char* stop;  // first character not taken
  double value;
  bool valid;  // a well-formed number ended at `stop`, and its value fits a double
};

// Correct rounding of a well-formed decimal [first, last) by the library, for the numbers
// that the exact fast path cannot take. The tokenizer has checked the syntax; from_chars
// needs the exponent letter as 'e' and no leading '+'. A result that underflows is the
// correctly rounded zero of that sign, one that overflows is no valid value.
bool convert_by_library(const char* first, const char* last, bool negative,
                        long scientific_exponent, double& value) {
  char local[128];
  std::string long_token;
  char* buffer = local;
  const std::size_t length = static_cast<std::size_t>(last - first);
  if (length > sizeof local) {
    long_token.resize(length);
    buffer = long_token.data();
  }
  std::size_t n = 0;
  for (const char* p = first; p != last; ++p) {
    const char c = *p;
    if (c == '+' && p == first) continue;
    buffer[n++] = is_exponent_letter(c) ? 'e' : c;
  }
  double parsed = 0.0;
  const std::from_chars_result result = std::from_chars(buffer, buffer + n, parsed);
  if (result.ptr != buffer + n) return false;
  if (result.ec == std::errc::result_out_of_range) {
    // libstdc++ leaves the value untouched then; the magnitude tells which way it went.
    if (scientific_exponent >= 0) return false;
    value = negative ? -0.0 : 0.0;
    return true;
  }
  if (result.ec != std::errc()) return false;
  value = parsed;
  return true;
}

// The decimal exponent of the leading nonzero digit among [p, digits_end) (a point among
// them is passed over), `int_digits` of which stand before the point; `exponent` is the
// written exponent. Nothing when all digits are zero.
std::optional<long> leading_exponent(const char* p, const char* const digits_end, int int_digits,
                                     int exponent) noexcept {
  long position = 0;  // digits before the first nonzero one
  for (; p != digits_end; ++p) {
    if (*p == '.') continue;
    if (*p != '0') return static_cast<long>(int_digits) - 1 - position + exponent;
    ++position;
  }
  return std::nullopt;
}

// Scans an optionally signed decimal number with optional point and optional exponent
// (E, D or Q in either case) starting at `p`, and converts it with correct rounding.
// When the digits, point left out, form an integer of at most 2^53 and the power of ten
// is at most 22 in magnitude, both are exact doubles and one multiplication or division
// rounds correctly (Clinger's fast path); everything else goes to the library.
RealScan scan_real(const char* p, const char* const end) {
  const char* const first = p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // The digits wrap around beyond 19 of them; such numbers are redone below.
  std::uint64_t mantissa = 0;
  const char* const int_begin = p;
  for (; p != end && is_digit(*p); ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  const int int_digits = static_cast<int>(p - int_begin);
  int frac_digits = 0;
  if (p != end && *p == '.') {
    const char* const frac_begin = ++p;
    for (; p != end && is_digit(*p); ++p) {
      mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    }
    frac_digits = static_cast<int>(p - frac_begin);
  }
  if (int_digits + frac_digits == 0) return {p, 0.0, false};
  const char* const digits_end = p;

  int exponent = 0;
  if (p != end && is_exponent_letter(*p)) {
    ++p;
    bool exponent_negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
      exponent_negative = *p == '-';
      ++p;
    }
    if (p == end || !is_digit(*p)) return {p, 0.0, false};
    for (; p != end && is_digit(*p); ++p) {
      if (exponent < kExponentLimit) exponent = exponent * 10 + (*p - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }

  if (int_digits + frac_digits <= kMaxKeptDigits) {
    if (mantissa == 0) return {p, negative ? -0.0 : 0.0, true};
    const int power = exponent - frac_digits;
    if (mantissa <= kMaxExactMantissa && power >= -kMaxExactPower && power <= kMaxExactPower) {
      const double m = static_cast<double>(mantissa);
      const double magnitude = power >= 0 ? m * kExactPowers[power] : m / kExactPowers[-power];
      return {p, negative ? -magnitude : magnitude, true};
    }
  }
  const std::optional<long> leading = leading_exponent(int_begin, digits_end, int_digits, exponent);
  if (!leading) return {p, negative ? -0.0 : 0.0, true};
  double value = 0.0;
  const bool valid = convert_by_library(first, p, negative, *leading, value);
  return {p, value, valid};
}

// The whole token [first, last) as a real, or nothing when it is not one.
bool token_to_real(const char* first, const char* last, double& value) {
  const RealScan scan = scan_real(first, last);
  if (!scan.valid || scan.stop != last) return false;
  value = scan.value;
  return true;
}

// An optionally signed string of digits that fits 32 bits.
bool token_to_integer(const char* p, const char* const last, std::int32_t& value) noexcept {
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == last) return false;
  std::int64_t magnitude = 0;
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  for (; p != last; ++p) {
    if (!is_digit(*p)) return false;
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > kLimit) return false;
  }
  const std::int64_t signed_value = negative ? -magnitude : magnitude;
  if (signed_value > std::numeric_limits<std::int32_t>::max()) return false;
  value = static_cast<std::int32_t>(signed_value);
  return true;
}

void assign_text(std::string& target, std::size_t length, std::string_view text) {
  if (text.size() >= length) {
    target.assign(text.data(), length);
  } else {
    target.assign(text.data(), text.size());
    target.append(length - text.size(), ' ');
  }
}

// A text value at `p`: quoted with ' or " up to the matching mark on the same record (what
// follows the closing mark up to the next separator is dropped), else up to the next
// separator. Returns the position after the value.
const char* take_text(const char* p, const char* const end, std::string& target,
                      std::size_t length) {
  const char mark = *p;
  if (mark == '\'' || mark == '"') {
    const char* const open = p + 1;
    const void* const close = std::memchr(open, mark, static_cast<std::size_t>(end - open));
    if (close == nullptr) {
      assign_text(target, length, std::string_view(open, static_cast<std::size_t>(end - open)));
      return end;
    }
    const char* const close_mark = static_cast<const char*>(close);
    assign_text(target, length,
                std::string_view(open, static_cast<std::size_t>(close_mark - open)));
    return value_end(close_mark + 1, end);
  }
  const char* const stop = value_end(p, end);
  assign_text(target, length, std::string_view(p, static_cast<std::size_t>(stop - p)));
  return stop;
}

// Items of a general read list.
class ItemSink {
 public:
  explicit ItemSink(std::span<const ListItem> items) noexcept : items_(items) {}
  std::size_t size() const noexcept { return items_.size(); }
  bool is_text(std::size_t i) const noexcept { return items_[i].kind() == ListItem::Kind::kText; }
  std::string_view kind_name(std::size_t i) const noexcept {
    return items_[i].kind() == ListItem::Kind::kInteger ? kIntegerKind : kRealKind;
  }
  // Assigns the value at `p` to item i and returns the position after it, or returns
  // nullptr (assigning nothing) when it is no value of the item's type.
  const char* take(std::size_t i, const char* p, const char* end) {
    const ListItem& item = items_[i];
    switch (item.kind()) {
      case ListItem::Kind::kReal: {
        const RealScan scan = scan_real(p, end);
        if (!scan.valid || (scan.stop != end && !ends_value(*scan.stop))) return nullptr;
        *static_cast<double*>(item.target()) = scan.value;
        return scan.stop;
      }
      case ListItem::Kind::kInteger: {
        const char* const stop = value_end(p, end);
        if (!token_to_integer(p, stop, *static_cast<std::int32_t*>(item.target()))) {
          return nullptr;
        }
        return stop;
      }
      case ListItem::Kind::kText:
        return take_text(p, end, *static_cast<std::string*>(item.target()), item.length());
    }
    return nullptr;
  }

 private:
  std::span<const ListItem> items_;
};

// A list of reals only: the bulk of the table and map files.
class RealSink {
 public:
  explicit RealSink(std::span<double> targets) noexcept : targets_(targets) {}
  std::size_t size() const noexcept { return targets_.size(); }
  static constexpr bool is_text(std::size_t /*i*/) noexcept { return false; }
  static constexpr std::string_view kind_name(std::size_t /*i*/) noexcept { return kRealKind; }
  const char* take(std::size_t i, const char* p, const char* end) {
    const RealScan scan = scan_real(p, end);
    if (!scan.valid || (scan.stop != end && !ends_value(*scan.stop))) return nullptr;
    targets_[i] = scan.value;
    return scan.stop;
  }
  std::span<double> targets() const noexcept { return targets_; }

 private:
  std::span<double> targets_;
};

// The repeat count r of a value r*v or r*: unsigned digits right before a '*', r > 0.
// Counts beyond the list are held at `limit`, as they only fill the list. `star` is set to
// the position of the '*'; a value without a (nonzero) count gives 0.
std::size_t repeat_count(const char* p, const char* end, std::size_t limit,
                         const char*& star) noexcept {
  std::size_t count = 0;
  const char* q = p;
  for (; q != end && is_digit(*q); ++q) {
    count = count < limit ? count * 10 + static_cast<std::size_t>(*q - '0') : limit;
  }
  if (q == p || q == end || *q != '*') return 0;
  star = q;
  return count < limit ? count : limit;
}

// True when [p, end) holds anything but blanks after the separator that ended the last
// value (blanks and at most one comma or slash).
bool holds_surplus(const char* p, const char* const end) noexcept {
  while (p != end && is_blank(*p)) ++p;
  if (p != end && (*p == ',' || *p == '/')) ++p;
  for (; p != end; ++p) {
    if (!is_blank(*p)) return true;
  }
  return false;
}

// The record that most reads of a few reals meet: blanks, then one plain number for each
// target, each followed by blanks or the end of the record; a plain number being an
// optional sign and at most 19 digits with an optional point among them, no exponent,
// whose digits form an integer of at most 2^53 and whose decimals number at most 22 (the
// exact case of scan_real). Assigns the targets in order and returns the position after
// the last number. Returns nullptr at the first character that does not fit (a comma, a
// slash, a repeat count, an exponent, a long number, too few numbers), with the targets
// reached so far assigned: the general read then starts over on the same record, assigns
// those same targets the same values (the same digits give the same double) and takes it
// from there, so the outcome is the general read's in every case.
const char* read_plain_reals(const char* p, const char* const end, std::span<double> targets) {
  for (double& target : targets) {
    while (p != end && is_blank(*p)) ++p;
    if (p == end) return nullptr;
    bool negative = false;
    if (*p == '-' || *p == '+') {
      negative = *p == '-';
      ++p;
    }
    const char* const int_begin = p;
    std::uint64_t mantissa = 0;
    for (; p != end && is_digit(*p); ++p)
      mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    const long int_digits = p - int_begin;
    long frac_digits = 0;
    if (p != end && *p == '.') {
      const char* const frac_begin = ++p;
      for (; p != end && is_digit(*p); ++p) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
      }
      frac_digits = p - frac_begin;
    }
    const long digits = int_digits + frac_digits;
    if (digits == 0 || digits > kMaxKeptDigits || mantissa > kMaxExactMantissa ||
        frac_digits > kMaxExactPower) {
      return nullptr;
    }
    if (p != end && !is_blank(*p)) return nullptr;
    const double magnitude =
        mantissa == 0 ? 0.0 : static_cast<double>(mantissa) / kExactPowers[frac_digits];
    target = negative ? -magnitude : magnitude;
  }
  return p;
}

// The free-format read of all items of `sink`, record after record. The start of the read
// counts as a comma, so that a comma before the first value is a null value; after that a
// comma is a null value only when no value stands between it and the comma before it.
template <class Sink>
ListReadInfo read_items(RecordReader& reader, Sink& sink) {
  ListReadInfo info;
  const std::size_t count = sink.size();
  if (count == 0) {
    // Even an empty list takes one record.
    if (reader.next_record()) {
      info.last_line = reader.line_number();
    } else {
      info.end = ListEnd::kEndOfFile;
      info.last_line = reader.line_number();
    }
    return info;
  }

  std::size_t i = 0;
  bool after_comma = true;
  for (;;) {
    const std::optional<std::string_view> record = reader.next_record();
    if (!record) {
      info.end = ListEnd::kEndOfFile;
      info.last_line = reader.line_number();
      info.items_reached = i;
      return info;
    }
    const long line = reader.line_number();
    const char* p = record->data();
    const char* const end = p + record->size();
    if constexpr (std::is_same_v<Sink, RealSink>) {
      if (i == 0) {
        if (const char* const stop = read_plain_reals(p, end, sink.targets())) {
          info.first_line = line;
          info.last_line = line;
          info.items_reached = count;
          info.surplus = holds_surplus(stop, end);
          return info;
        }
      }
    }
    for (;;) {
      while (p != end && is_blank(*p)) ++p;
      if (p == end) break;
      if (info.first_line == 0) info.first_line = line;
      const char c = *p;
      if (c == ',') {
        ++p;
        if (after_comma) {
          ++info.null_values;
          if (++i == count) break;
        }
        after_comma = true;
        continue;
      }
      if (c == '/') {
        info.end = ListEnd::kSlash;
        info.last_line = line;
        info.items_reached = i;
        return info;
      }
      after_comma = false;
      const char* stop = sink.is_text(i) ? nullptr : sink.take(i, p, end);
      if (stop != nullptr) {
        p = stop;
        if (++i == count) break;
        continue;
      }
      const char* star = nullptr;
      const std::size_t repeat = repeat_count(p, end, count, star);
      if (repeat == 0) {
        if (sink.is_text(i) && (stop = sink.take(i, p, end)) != nullptr) {
          p = stop;
          if (++i == count) break;
          continue;
        }
        const char* const token_end = value_end(p, end);
        throw conversion_error(reader.name(), line,
                               std::string_view(p, static_cast<std::size_t>(token_end - p)),
                               sink.kind_name(i));
      }
      const char* const value = star + 1;
      if (value == end || ends_value(*value)) {
        // r* alone: r null values.
        const std::size_t nulls = std::min(repeat, count - i);
        info.null_values += nulls;
        i += nulls;
        p = value;
      } else {
        for (std::size_t copy = 0; copy < repeat && i < count; ++copy, ++i) {
          stop = sink.take(i, value, end);
          if (stop == nullptr) {
            const char* const token_end = value_end(value, end);
            throw conversion_error(
                reader.name(), line,
                std::string_view(value, static_cast<std::size_t>(token_end - value)),
                sink.kind_name(i));
          }
        }
        p = stop;
      }
      if (i == count) break;
    }
    if (i == count) {
      info.last_line = line;
      info.items_reached = count;
      info.surplus = holds_surplus(p, end);
      return info;
    }
  }
}

}  // namespace

ListReadInfo read_list(RecordReader& reader, std::span<const ListItem> items) {
  ItemSink sink(items);
  return read_items(reader, sink);
}

ListReadInfo read_reals(RecordReader& reader, std::span<double> targets) {
  RealSink sink(targets);
  return read_items(reader, sink);
}

ListReadInfo read_list_or_throw(RecordReader& reader, std::span<const ListItem> items,
                                std::string_view what) {
  const ListReadInfo info = read_list(reader, items);
  if (info.end == ListEnd::kEndOfFile) {
    throw end_of_file_error(reader.name(), reader.line_number() + 1, what);
  }
  return info;
}

ListReadInfo read_reals_or_throw(RecordReader& reader, std::span<double> targets,
                                 std::string_view what) {
  const ListReadInfo info = read_reals(reader, targets);
  if (info.end == ListEnd::kEndOfFile) {
    throw end_of_file_error(reader.name(), reader.line_number() + 1, what);
  }
  return info;
}

std::optional<double> real_from_token(std::string_view token) {
  double value = 0.0;
  if (!token_to_real(token.data(), token.data() + token.size(), value)) return std::nullopt;
  return value;
}

std::optional<std::int32_t> integer_from_token(std::string_view token) noexcept {
  std::int32_t value = 0;
  if (!token_to_integer(token.data(), token.data() + token.size(), value)) return std::nullopt;
  return value;
}

}  // namespace no2avk::io
