// Fuzz target for the text-record layer: arbitrary records read through free-format item
// lists, record skips and fixed-width text reads.
//
// Input layout:
//   byte 0            number of items, 1 + b % 8
//   next n bytes      one per item: b % 3 picks real, integer or text; a text item has
//                     length 1 + (b / 3) % 16
//   next byte         pattern of operations, bit s % 8 for step s: 1 a free-format read,
//                     0 a skip (odd steps) or a fixed-width read (even steps)
//   the rest          the file text
//
// Besides crashes, leaks, undefined behaviour and hangs, every input is checked for:
//   - the bookkeeping of each read (items reached, null values, lines, progress);
//   - text items always coming out at their exact length;
//   - read_reals giving bit for bit what read_list gives for the same list of reals,
//     the same ends and the same errors;
//   - skip_list and skip_reals, which pass records of a layout seen before without
//     converting them, taking the same records as read_list and read_reals, with the same
//     ends and the same errors;
//   - a single leading token read as a real, an integer and a text item agreeing with an
//     independent reference (grammar checked here, value from strtod);
//   - a leading quoted text read as a text item agreeing with an independent reference of
//     the quoting rules (the text runs to its closing mark over line ends, which add
//     nothing to it; a doubled mark is one mark; after the closing mark only a separator
//     or the end of the record; the end of the file before the closing mark ends the read).

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/error.hpp"
#include "io/list_read.hpp"
#include "io/list_skip.hpp"
#include "io/record_reader.hpp"

namespace {

using no2avk::io::FileError;
using no2avk::io::ListEnd;
using no2avk::io::ListItem;
using no2avk::io::ListReadInfo;
using no2avk::io::RecordReader;

constexpr const char* kName = "fuzz.dat";
constexpr int kMaxSteps = 64;

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "list reader check failed: %s %s\n", what, detail.c_str());
  std::abort();
}

void check(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) fail(what, detail);
}

long count_records(std::string_view text) {
  long records = 0;
  for (char c : text) records += c == '\n';
  if (!text.empty() && text.back() != '\n') ++records;
  return records;
}

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string describe(const FileError& error) {
  return std::string(error.what()) + " [line " + std::to_string(error.line()) + "]";
}

void check_error(const FileError& error, long records) {
  check(error.file() == kName, "report names another file", describe(error));
  check(error.line() >= 1 && error.line() <= records + 1, "report line out of range",
        describe(error) + " records " + std::to_string(records));
  const std::string what = error.what();
  check(what.rfind(std::string(kName) + ":" + std::to_string(error.line()) + ": ", 0) == 0,
        "report does not start with FILE:LINE:", what);
  check(what.find('\n') == std::string::npos, "report spans lines", what);
}

struct ItemShape {
  ListItem::Kind kind;
  std::size_t length;
};

// The variables one list of items writes into, filled with marks before every read so
// that values left unchanged can be told apart.
struct Targets {
  explicit Targets(const std::vector<ItemShape>& shapes)
      : reals(shapes.size()), ints(shapes.size()) {
    texts.resize(shapes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      switch (shapes[i].kind) {
        case ListItem::Kind::kReal:
          items.push_back(ListItem::real(reals[i]));
          break;
        case ListItem::Kind::kInteger:
          items.push_back(ListItem::integer(ints[i]));
          break;
        case ListItem::Kind::kText:
          items.push_back(ListItem::text(texts[i], shapes[i].length));
          break;
      }
    }
  }
  void mark(const std::vector<ItemShape>& shapes) {
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      reals[i] = -7.25;
      ints[i] = -7;
      texts[i].assign(shapes[i].length, '#');
    }
  }
  std::vector<double> reals;
  std::vector<std::int32_t> ints;
  std::vector<std::string> texts;
  std::vector<ListItem> items;
};

void check_info(const ListReadInfo& info, std::size_t n, long line_before, long line_after,
                long records, bool at_end) {
  const std::string where = "items " + std::to_string(n) + " reached " +
                            std::to_string(info.items_reached) + " lines " +
                            std::to_string(line_before) + ".." + std::to_string(line_after);
  check(info.items_reached <= n, "more items reached than listed", where);
  check(info.null_values <= info.items_reached, "more null values than items reached", where);
  check(line_after >= line_before && line_after <= records, "reader line out of range", where);
  switch (info.end) {
    case ListEnd::kFilled:
      check(info.items_reached == n, "filled read did not reach every item", where);
      check(line_after > line_before, "filled read took no record", where);
      check(info.last_line == line_after, "last_line is not the reader's line", where);
      break;
    case ListEnd::kSlash:
      check(info.items_reached < n, "slash after every item was reached", where);
      check(line_after > line_before, "slash read took no record", where);
      check(info.last_line == line_after, "last_line is not the reader's line", where);
      check(!info.surplus, "surplus reported after a slash", where);
      break;
    case ListEnd::kEndOfFile:
      check(at_end, "end of file reported before the end", where);
      check(info.items_reached < n, "end of file after every item was reached", where);
      break;
  }
  if (info.first_line != 0) {
    check(info.first_line > line_before && info.first_line <= line_after,
          "first_line outside the records read", where);
  }
}

// Runs the operation sequence over `text` with the given item list.
void exercise_lists(const std::vector<ItemShape>& shapes, std::uint8_t pattern,
                    const std::string& text) {
  const long records = count_records(text);
  RecordReader reader = RecordReader::from_text(text, kName);
  Targets targets(shapes);
  for (int step = 0; step < kMaxSteps; ++step) {
    const long before = reader.line_number();
    const bool list_read = (pattern >> (step % 8)) & 1;
    try {
      if (list_read) {
        targets.mark(shapes);
        const ListReadInfo info = no2avk::io::read_list(reader, targets.items);
        check_info(info, shapes.size(), before, reader.line_number(), records, reader.at_end());
        for (std::size_t i = 0; i < shapes.size(); ++i) {
          if (shapes[i].kind == ListItem::Kind::kText) {
            check(targets.texts[i].size() == shapes[i].length, "text item of wrong length",
                  targets.texts[i]);
          }
        }
        if (info.end == ListEnd::kEndOfFile) return;
      } else if (step % 2 == 1) {
        reader.skip_record("a skipped record");
        check(reader.line_number() == before + 1, "skip did not take one record");
      } else {
        const std::size_t width = 1 + static_cast<std::size_t>(step % 40);
        const std::string field = reader.read_fixed_text(width, "a text field");
        check(field.size() == width, "fixed-width read of wrong width", field);
        check(reader.line_number() == before + 1, "fixed-width read did not take one record");
      }
    } catch (const FileError& error) {
      check_error(error, records);
      if (!list_read) {
        check(before == records, "end of file reported before the end", describe(error));
        check(error.line() == records + 1, "end of file not at the record wanted next",
              describe(error));
      } else {
        check(error.line() > before, "conversion error on a record already read", describe(error));
      }
      return;
    }
  }
}

// read_reals must be read_list over reals, bit for bit, end for end, error for error.
void compare_reals(std::size_t n, const std::string& text) {
  RecordReader by_list = RecordReader::from_text(text, kName);
  RecordReader by_reals = RecordReader::from_text(text, kName);
  std::vector<double> list_values(n);
  std::vector<double> bulk_values(n);
  std::vector<ListItem> items;
  for (double& value : list_values) items.push_back(ListItem::real(value));

  for (int step = 0; step < kMaxSteps; ++step) {
    for (std::size_t i = 0; i < n; ++i) list_values[i] = bulk_values[i] = 1000.0 + i;
    std::optional<ListReadInfo> list_info;
    std::optional<ListReadInfo> bulk_info;
    std::string list_error;
    std::string bulk_error;
    try {
      list_info = no2avk::io::read_list(by_list, items);
    } catch (const FileError& error) {
      list_error = describe(error);
    }
    try {
      bulk_info = no2avk::io::read_reals(by_reals, bulk_values);
    } catch (const FileError& error) {
      bulk_error = describe(error);
    }
    check(list_error == bulk_error, "read_list and read_reals fail differently",
          "list: " + list_error + " reals: " + bulk_error);
    if (!list_error.empty()) return;
    check(*list_info == *bulk_info, "read_list and read_reals report different reads");
    check(by_list.line_number() == by_reals.line_number(), "readers at different records");
    for (std::size_t i = 0; i < n; ++i) {
      check(same_bits(list_values[i], bulk_values[i]), "read_list and read_reals differ",
            "item " + std::to_string(i));
    }
    if (list_info->end == ListEnd::kEndOfFile) return;
  }
}

// A skip must take the records its read takes, with the same outcome and the same error.
// `read` and `skip` make one list read each on their own reader.
template <class Read, class Skip>
void compare_skip(const std::string& text, Read&& read, Skip&& skip) {
  RecordReader by_read = RecordReader::from_text(text, kName);
  RecordReader by_skip = RecordReader::from_text(text, kName);
  for (int step = 0; step < kMaxSteps; ++step) {
    std::optional<ListReadInfo> read_info;
    std::optional<ListReadInfo> skip_info;
    std::string read_error;
    std::string skip_error;
    try {
      read_info = read(by_read);
    } catch (const FileError& error) {
      read_error = describe(error);
    }
    try {
      skip_info = skip(by_skip);
    } catch (const FileError& error) {
      skip_error = describe(error);
    }
    check(read_error == skip_error, "a read and its skip fail differently",
          "read: " + read_error + " skip: " + skip_error);
    if (!read_error.empty()) return;
    check(*read_info == *skip_info, "a read and its skip report different reads");
    check(by_read.line_number() == by_skip.line_number(), "read and skip at different records");
    if (read_info->end == ListEnd::kEndOfFile) return;
  }
}

void compare_skips(const std::vector<ItemShape>& shapes, const std::string& text) {
  Targets read_targets(shapes);
  Targets skip_targets(shapes);
  no2avk::io::RecordShapes layouts;
  compare_skip(
      text, [&](RecordReader& r) { return no2avk::io::read_list(r, read_targets.items); },
      [&](RecordReader& r) { return no2avk::io::skip_list(r, skip_targets.items, layouts); });
  std::vector<double> read_reals(shapes.size());
  std::vector<double> skip_reals(shapes.size());
  no2avk::io::RecordShapes real_layouts;
  compare_skip(
      text, [&](RecordReader& r) { return no2avk::io::read_reals(r, read_reals); },
      [&](RecordReader& r) { return no2avk::io::skip_reals(r, skip_reals, real_layouts); });
}

// --- independent reference for one token ---

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t skip_digits(std::string_view s, std::size_t pos) {
  while (pos < s.size() && is_digit(s[pos])) ++pos;
  return pos;
}

// Optional sign, digits with or without a point (at least one digit), optional exponent
// letter E, D or Q in either case with an optional sign and at least one digit.
bool real_grammar(std::string_view s) {
  std::size_t pos = 0;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
  const std::size_t int_end = skip_digits(s, pos);
  std::size_t digits = int_end - pos;
  pos = int_end;
  if (pos < s.size() && s[pos] == '.') {
    const std::size_t frac_end = skip_digits(s, pos + 1);
    digits += frac_end - pos - 1;
    pos = frac_end;
  }
  if (digits == 0) return false;
  if (pos < s.size() && std::strchr("eEdDqQ", s[pos]) != nullptr && s[pos] != '\0') {
    ++pos;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
    const std::size_t exp_end = skip_digits(s, pos);
    if (exp_end == pos) return false;
    pos = exp_end;
  }
  return pos == s.size();
}

// The correctly rounded value, or nothing when it overflows a double.
std::optional<double> reference_real(std::string_view s) {
  std::string normal(s);
  for (char& c : normal) {
    if (std::strchr("dDqQ", c) != nullptr && c != '\0') c = 'e';
  }
  errno = 0;
  const double value = std::strtod(normal.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(value)) return std::nullopt;
  return value;
}

std::optional<std::int32_t> reference_integer(std::string_view s) {
  std::size_t pos = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) pos = 1;
  if (pos == s.size() || skip_digits(s, pos) != s.size()) return std::nullopt;
  long long magnitude = 0;
  for (; pos < s.size(); ++pos) {
    magnitude = magnitude * 10 + (s[pos] - '0');
    if (magnitude > 2147483648LL) return std::nullopt;
  }
  const long long value = negative ? -magnitude : magnitude;
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

void check_token(std::string_view token) {
  const std::string text(token);
  {
    RecordReader reader = RecordReader::from_text(text, kName);
    double value = -7.25;
    const ListItem item = ListItem::real(value);
    const bool valid = real_grammar(token);
    const std::optional<double> want = valid ? reference_real(token) : std::nullopt;
    try {
      const ListReadInfo info = no2avk::io::read_list(reader, {&item, 1});
      check(want.has_value(), "token accepted as a real", text);
      check(info.end == ListEnd::kFilled, "single real not filled", text);
      check(same_bits(value, *want), "real differs from the reference", text);
    } catch (const FileError& error) {
      check(!want.has_value(), "valid real rejected", text + ": " + describe(error));
      check(error.line() == 1, "conversion error not on line 1", describe(error));
      check(error.offending_text() == no2avk::io::shown_text(token),
            "offending text is not the token",
            describe(error) + " offending " + error.offending_text());
    }
  }
  {
    RecordReader reader = RecordReader::from_text(text, kName);
    std::int32_t value = -7;
    const ListItem item = ListItem::integer(value);
    const std::optional<std::int32_t> want = reference_integer(token);
    try {
      no2avk::io::read_list(reader, {&item, 1});
      check(want.has_value(), "token accepted as an integer", text);
      check(value == *want, "integer differs from the reference", text);
    } catch (const FileError& error) {
      check(!want.has_value(), "valid integer rejected", text + ": " + describe(error));
      check(error.line() == 1, "conversion error not on line 1", describe(error));
    }
  }
  {
    RecordReader reader = RecordReader::from_text(text, kName);
    std::string value;
    constexpr std::size_t kLength = 12;
    const ListItem item = ListItem::text(value, kLength);
    no2avk::io::read_list(reader, {&item, 1});
    std::string want = text.substr(0, kLength);
    want.resize(kLength, ' ');
    check(value == want, "text item is not the token cut or padded", text + " -> " + value);
  }
}

// The records of a text as a reader hands them out: a line feed ends one, a carriage
// return right before it is not part of it, a last line without a line feed is one too.
std::vector<std::string_view> split_records(std::string_view text) {
  std::vector<std::string_view> records;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view record = text.substr(0, lf);
    if (lf != std::string_view::npos && !record.empty() && record.back() == '\r') {
      record.remove_suffix(1);
    }
    records.push_back(record);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
  }
  return records;
}

// How a text item read from a text that begins with a quotation mark comes out.
struct QuotedOutcome {
  enum class Kind { kText, kBadTail, kEndOfFile } kind;
  std::string text;  // kText: the item's characters
  long line = 0;     // kBadTail: the record of the closing mark, 1-based
};

// A quoted text item at the start of `records[0]`: the characters up to the matching
// closing mark, over as many records as it takes (a line end adds no character), a
// doubled mark ('' inside '...', "" inside "...") within a record standing for one mark.
// A closing mark followed by anything but a separator (blank, tab, comma, slash) or the
// end of its record makes no text; nor does the end of the file before the closing mark.
QuotedOutcome reference_quoted_text(const std::vector<std::string_view>& records) {
  const char mark = records[0][0];
  std::string text;
  std::size_t pos = 1;
  for (std::size_t r = 0; r < records.size(); ++r, pos = 0) {
    const std::string_view record = records[r];
    while (pos < record.size()) {
      if (record[pos] != mark) {
        text += record[pos++];
      } else if (pos + 1 < record.size() && record[pos + 1] == mark) {
        text += mark;
        pos += 2;
      } else {
        ++pos;
        const bool separator_follows =
            pos == record.size() ||
            std::string_view(" \t,/").find(record[pos]) != std::string_view::npos;
        if (!separator_follows) {
          return {QuotedOutcome::Kind::kBadTail, {}, static_cast<long>(r) + 1};
        }
        return {QuotedOutcome::Kind::kText, text};
      }
    }
  }
  return {QuotedOutcome::Kind::kEndOfFile, {}};
}

// A text that begins with a quotation mark, read as one text item: the reference's text
// cut or padded, the end of the file with the item unassigned, or a conversion error on
// the record of the closing mark showing the start of that record.
void check_quoted_text(const std::string& text) {
  const std::vector<std::string_view> records = split_records(text);
  const QuotedOutcome want = reference_quoted_text(records);
  RecordReader reader = RecordReader::from_text(text, kName);
  std::string value;
  constexpr std::size_t kLength = 12;
  const ListItem item = ListItem::text(value, kLength);
  try {
    const ListReadInfo info = no2avk::io::read_list(reader, {&item, 1});
    check(want.kind != QuotedOutcome::Kind::kBadTail, "text after the closing mark accepted", text);
    if (want.kind == QuotedOutcome::Kind::kEndOfFile) {
      check(info.end == ListEnd::kEndOfFile, "text left open to the end of the file filled", text);
      check(value.empty(), "text left open to the end of the file assigned", text);
      return;
    }
    check(info.end == ListEnd::kFilled, "closed quoted text not filled", text);
    std::string cut = want.text.substr(0, kLength);
    cut.resize(kLength, ' ');
    check(value == cut, "quoted text differs from the reference", text + " -> " + value);
  } catch (const FileError& error) {
    check(want.kind == QuotedOutcome::Kind::kBadTail, "valid quoted text rejected",
          text + ": " + describe(error));
    check(error.line() == want.line, "conversion error not on the record of the closing mark",
          describe(error));
    const std::string_view record = records[static_cast<std::size_t>(want.line - 1)];
    std::string_view shown = error.offending_text();
    if (shown.size() > no2avk::io::kShownTextLength) shown.remove_suffix(3);  // the "..." mark
    check(record.substr(0, shown.size()) == shown, "offending text is not the start of the record",
          describe(error));
  }
}

// The leading token of the text: everything up to the first separator, repeat mark or
// quote, so that it is one plain value.
std::string_view leading_token(std::string_view text) {
  static constexpr std::string_view kTokenEnds = " \t,/\r\n*'\"";
  const std::size_t end = text.find_first_of(kTokenEnds);
  return text.substr(0, end == std::string_view::npos ? text.size() : end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t n = 1 + data[0] % 8;
  if (size < n + 2) return 0;
  std::vector<ItemShape> shapes;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = data[1 + i];
    static constexpr ListItem::Kind kKinds[] = {ListItem::Kind::kReal, ListItem::Kind::kInteger,
                                                ListItem::Kind::kText};
    shapes.push_back({kKinds[b % 3], 1 + static_cast<std::size_t>((b / 3) % 16)});
  }
  const std::uint8_t pattern = data[n + 1];
  const std::string text(reinterpret_cast<const char*>(data + n + 2), size - n - 2);

  exercise_lists(shapes, pattern, text);
  compare_reals(n, text);
  compare_skips(shapes, text);
  const std::string_view token = leading_token(text);
  if (!token.empty()) check_token(token);
  if (!text.empty() && (text[0] == '\'' || text[0] == '"')) check_quoted_text(text);
  return 0;
}
