#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "io/record_reader.hpp"

namespace no2avk::io {

// One item of a free-format read list. It refers to the caller's variable, which the read
// assigns only when it finds a value for it: a slash or a null value leaves it unchanged.
class ListItem {
 public:
  enum class Kind { kReal, kInteger, kText };

  static ListItem real(double& target) noexcept { return ListItem(Kind::kReal, &target, 0); }
  static ListItem integer(std::int32_t& target) noexcept {
    return ListItem(Kind::kInteger, &target, 0);
  }
  // A text item, cut or blank-padded to `length` characters when it is assigned.
  static ListItem text(std::string& target, std::size_t length) noexcept {
    return ListItem(Kind::kText, &target, length);
  }

  Kind kind() const noexcept { return kind_; }
  void* target() const noexcept { return target_; }
  std::size_t length() const noexcept { return length_; }

 private:
  ListItem(Kind kind, void* target, std::size_t length) noexcept
      : kind_(kind), target_(target), length_(length) {}
  Kind kind_;
  void* target_;
  std::size_t length_;
};

// How a free-format read ended.
enum class ListEnd {
  kFilled,     // every item was reached (assigned, or left unchanged by a null value)
  kSlash,      // a slash ended the read early; the remaining items are unchanged
  kEndOfFile,  // the file ended before every item was reached
};

// What a free-format read met on its way; the check mode reports irregularities from it.
struct ListReadInfo {
  ListEnd end = ListEnd::kFilled;
  long first_line = 0;            // record of the first value, comma or slash; 0 if none
  long last_line = 0;             // record where the read ended (at the end of the file:
                                  // the last record of the file, 0 for an empty one)
  std::size_t items_reached = 0;  // items assigned or passed by a null value
  std::size_t null_values = 0;    // items left unchanged by null values
  bool surplus = false;           // the discarded rest of the last record held more than
                                  // blanks (the separator right after the last value, a
                                  // comma or slash, does not count; nor after a slash)

  friend bool operator==(const ListReadInfo&, const ListReadInfo&) = default;
};

// For test reports: "{filled, lines 1..2, 3 reached, 1 null, surplus}".
std::ostream& operator<<(std::ostream& out, ListEnd end);
std::ostream& operator<<(std::ostream& out, const ListReadInfo& info);

// Free-format read of `items` from the next record on.
//  - Values are separated by blanks, tabs, a comma with optional blanks around it, or the
//    end of a record; blank records and records that end too early are passed over; once
//    the last item is reached the rest of the record is discarded, so the next read
//    starts with the next record.
//  - Reals and integers are the numbers of io/number_scan.hpp; one that is not, or that
//    has trailing text, is a conversion error.
//  - A text item ends at a blank, tab, comma, slash or the end of the record, or, when it
//    begins with ' or ", runs to the matching mark on the same record (to the end of the
//    record when there is none). Inside it a doubled mark ('' or "") stands for one mark;
//    after the closing mark only a separator or the end of the record may follow, anything
//    else is a conversion error. It is cut or blank-padded to the item's length.
//  - A null value leaves its item unchanged: a comma after another comma with only blanks
//    or record ends between them, or a comma before the first value of the read. The end
//    of a record alone is never a null value.
//  - r*v stands for r copies of v, r* (followed by a separator) for r null values, r > 0;
//    a repeat that runs past the last item just fills the list.
//  - A slash ends the read: the remaining items are unchanged and the rest of its record
//    is discarded.
// A value that cannot be read as its type throws conversion_error naming the record and
// the token. At the end of the file the read returns kEndOfFile with the items reached so
// far assigned; the caller decides whether that is an error. An empty list still takes
// one record. Ordinary values and records allocate nothing.
ListReadInfo read_list(RecordReader& reader, std::span<const ListItem> items);

// The same for a list of reals only (the bulk of the table and map files), without
// building a list of items.
ListReadInfo read_reals(RecordReader& reader, std::span<double> targets);

// read_list, with the end of the file turned into end_of_file_error naming `what` (at the
// line the read wanted next).
ListReadInfo read_list_or_throw(RecordReader& reader, std::span<const ListItem> items,
                                std::string_view what);

}  // namespace no2avk::io
