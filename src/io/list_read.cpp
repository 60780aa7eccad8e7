#include "io/list_read.hpp"

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>

#include "io/error.hpp"
#include "io/list_tokens.hpp"

namespace no2avk::io {
namespace {

constexpr std::string_view kRealKind = "a real number";
constexpr std::string_view kIntegerKind = "an integer";
constexpr std::string_view kTextKind = "a text item";

// Items of a general read list.
class ItemSink {
 public:
  explicit ItemSink(std::span<const ListItem> items) noexcept : items_(items) {}
  std::size_t size() const noexcept { return items_.size(); }
  bool is_text(std::size_t i) const noexcept { return items_[i].kind() == ListItem::Kind::kText; }
  std::string_view kind_name(std::size_t i) const noexcept {
    switch (items_[i].kind()) {
      case ListItem::Kind::kInteger:
        return kIntegerKind;
      case ListItem::Kind::kText:
        return kTextKind;
      case ListItem::Kind::kReal:
        break;
    }
    return kRealKind;
  }
  // Assigns the value at `p` to item i and returns the position after it, or returns
  // nullptr (assigning nothing) when it is no value of the item's type.
  const char* take(std::size_t i, const char* p, const char* end) {
    const ListItem& item = items_[i];
    switch (item.kind()) {
      case ListItem::Kind::kReal:
        return take_real(p, end, *static_cast<double*>(item.target()));
      case ListItem::Kind::kInteger:
        return take_integer(p, end, *static_cast<std::int32_t*>(item.target()));
      case ListItem::Kind::kText:
        return take_text(p, end, *static_cast<std::string*>(item.target()), item.length());
    }
    return nullptr;
  }
  // Assigns `text`, cut or padded, to item i, a text item.
  void assign_text(std::size_t i, std::string_view text) {
    const ListItem& item = items_[i];
    io::assign_text(*static_cast<std::string*>(item.target()), item.length(), text);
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
    return take_real(p, end, targets_[i]);
  }
  std::span<double> targets() const noexcept { return targets_; }

 private:
  std::span<double> targets_;
};

// The free-format read of all items of `sink`, record after record and token after token.
// The start of the read counts as a comma, so that a comma before the first value is a
// null value; after that a comma is a null value only when no value stands between it and
// the comma before it.
template <class Sink>
class ItemsRead {
 public:
  ItemsRead(RecordReader& reader, Sink& sink) noexcept
      : reader_(reader), sink_(sink), count_(sink.size()) {}

  ListReadInfo run() {
    if (count_ == 0) {
      // Even an empty list takes one record.
      if (!reader_.next_record()) info_.end = ListEnd::kEndOfFile;
      info_.last_line = reader_.line_number();
      return info_;
    }
    for (;;) {
      if (!next_record()) {
        end_of_file();
        return info_;
      }
      if (read_record(record_.data())) return info_;
    }
  }

 private:
  // Makes the next record current; false at the end of the file.
  bool next_record() {
    const std::optional<std::string_view> record = reader_.next_record();
    if (!record) return false;
    record_ = *record;
    line_ = reader_.line_number();
    return true;
  }

  void end_of_file() noexcept {
    info_.end = ListEnd::kEndOfFile;
    info_.last_line = reader_.line_number();
    info_.items_reached = i_;
  }

  const char* record_end() const noexcept { return record_.data() + record_.size(); }

  // The tokens of the current record from `p` on; true when the read ended on it (or on a
  // later record that a quoted text ran into).
  bool read_record(const char* p) {
    if constexpr (std::is_same_v<Sink, RealSink>) {
      if (i_ == 0) {
        if (const char* const stop = read_plain_reals(p, record_end(), sink_.targets())) {
          info_.first_line = line_;
          return filled(stop, record_end());
        }
      }
    }
    for (;;) {
      while (p != record_end() && is_blank(*p)) ++p;
      if (p == record_end()) return false;
      if (info_.first_line == 0) info_.first_line = line_;
      if (*p == '/') {
        info_.end = ListEnd::kSlash;
        info_.last_line = line_;
        info_.items_reached = i_;
        return true;
      }
      p = *p == ',' ? comma(p) : value(p);
      if (p == nullptr) {
        end_of_file();
        return true;
      }
      if (i_ == count_) return filled(p, record_end());
    }
  }

  bool filled(const char* p, const char* end) noexcept {
    info_.last_line = line_;
    info_.items_reached = count_;
    info_.surplus = holds_surplus(p, end);
    return true;
  }

  const char* comma(const char* p) noexcept {
    if (after_comma_) {
      ++info_.null_values;
      ++i_;
    }
    after_comma_ = true;
    return p + 1;
  }

  // A value, r*v or r* at `p` on the current record; nullptr when the file ends inside it.
  const char* value(const char* p) {
    const char* const end = record_end();
    after_comma_ = false;
    if (!sink_.is_text(i_)) {
      if (const char* const stop = sink_.take(i_, p, end)) {
        ++i_;
        return stop;
      }
    }
    const char* star = nullptr;
    const std::size_t repeat = repeat_count(p, end, count_, star);
    if (repeat == 0) {
      if (sink_.is_text(i_)) {
        if (runs_past_record(p)) return continued_text(p, 1);
        if (const char* const stop = sink_.take(i_, p, end)) {
          ++i_;
          return stop;
        }
      }
      throw_conversion_error(p, end);
    }
    return repeated(repeat, star + 1);
  }

  // The value after `r*`, or r null values when a separator or the record's end follows.
  const char* repeated(std::size_t repeat, const char* const value) {
    const char* const end = record_end();
    if (value == end || ends_value(*value)) {
      const std::size_t nulls = std::min(repeat, count_ - i_);
      info_.null_values += nulls;
      i_ += nulls;
      return value;
    }
    if (sink_.is_text(i_) && runs_past_record(value)) return continued_text(value, repeat);
    const char* stop = value;
    for (std::size_t copy = 0; copy < repeat && i_ < count_; ++copy, ++i_) {
      stop = sink_.take(i_, value, end);
      if (stop == nullptr) throw_conversion_error(value, end);
    }
    return stop;
  }

  // Whether a quoted text begins at `p` that its record does not close.
  bool runs_past_record(const char* p) const noexcept {
    return is_quotation_mark(*p) && closing_mark_of(p, record_end()) == record_end();
  }

  // A quoted text at `p` that runs on over the following records to its matching closing
  // mark, the line ends adding nothing to it, given to `copies` items (a repeat count's);
  // the position after the closing mark on the record that holds it, which is now the
  // current one, or nullptr (nothing assigned) when the file ends before the mark.
  const char* continued_text(const char* p, std::size_t copies) {
    const char mark = *p;
    std::string text;
    const char* close = append_quoted(p + 1, record_end(), mark, text);
    while (close == record_end()) {
      if (!next_record()) return nullptr;
      close = append_quoted(record_.data(), record_end(), mark, text);
    }
    const char* const stop = close + 1;
    if (stop != record_end() && !ends_value(*stop)) throw_continued_text_error(stop);
    if constexpr (std::is_same_v<Sink, ItemSink>) {
      for (std::size_t copy = 0; copy < copies && i_ < count_; ++copy, ++i_) {
        if (!sink_.is_text(i_)) throw_continued_text_error(stop);
        sink_.assign_text(i_, text);
      }
    }
    return stop;
  }

  // The token at `p` cannot be read as the type of the next item.
  [[noreturn]] void throw_conversion_error(const char* p, const char* end) const {
    const char* const token_end = sink_.is_text(i_) ? text_token_end(p, end) : value_end(p, end);
    throw_conversion_error(std::string_view(p, static_cast<std::size_t>(token_end - p)));
  }
  [[noreturn]] void throw_conversion_error(std::string_view token) const {
    throw conversion_error(reader_.name(), line_, token, sink_.kind_name(i_));
  }

  // A quoted text that ran over records, closed before `after_close` on the current
  // record, cannot be read as the next item: the report names the record of the closing
  // mark and shows the text's part on it, up to the next separator.
  [[noreturn]] void throw_continued_text_error(const char* after_close) const {
    const char* const token_end = value_end(after_close, record_end());
    throw_conversion_error(
        std::string_view(record_.data(), static_cast<std::size_t>(token_end - record_.data())));
  }

  RecordReader& reader_;
  Sink& sink_;
  const std::size_t count_;
  ListReadInfo info_;
  std::size_t i_ = 0;  // the next item
  bool after_comma_ = true;
  std::string_view record_;  // the current record
  long line_ = 0;
};

}  // namespace

std::ostream& operator<<(std::ostream& out, ListEnd end) {
  switch (end) {
    case ListEnd::kFilled:
      return out << "filled";
    case ListEnd::kSlash:
      return out << "slash";
    case ListEnd::kEndOfFile:
      return out << "end of file";
  }
  return out << "ListEnd(" << static_cast<int>(end) << ")";
}

std::ostream& operator<<(std::ostream& out, const ListReadInfo& info) {
  return out << "{" << info.end << ", lines " << info.first_line << ".." << info.last_line << ", "
             << info.items_reached << " reached, " << info.null_values << " null"
             << (info.surplus ? ", surplus" : "") << "}";
}

ListReadInfo read_list(RecordReader& reader, std::span<const ListItem> items) {
  ItemSink sink(items);
  return ItemsRead(reader, sink).run();
}

ListReadInfo read_reals(RecordReader& reader, std::span<double> targets) {
  RealSink sink(targets);
  return ItemsRead(reader, sink).run();
}

ListReadInfo read_list_or_throw(RecordReader& reader, std::span<const ListItem> items,
                                std::string_view what) {
  const ListReadInfo info = read_list(reader, items);
  if (info.end == ListEnd::kEndOfFile) {
    throw end_of_file_error(reader.name(), reader.line_number() + 1, what);
  }
  return info;
}

}  // namespace no2avk::io
