#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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
  long first_line = 0;            // record of the first value (or slash); 0 if none was met
  long last_line = 0;             // record where the read ended
  std::size_t items_reached = 0;  // items assigned or passed by a null value
  std::size_t null_values = 0;    // items left unchanged by null values
  bool surplus = false;           // the rest of the last record held more than blanks
};

// Free-format read of `items` from the next record on. Values are separated by blanks,
// tabs, a comma with optional blanks around it, or the end of a record; blank records and
// records that end too early are passed over; once the last item is reached the rest of
// the record is discarded. Reals take an optional sign, digits with or without a decimal
// point and an optional exponent (E, D or Q in either case); integers are optionally
// signed digits and must fit 32 bits; r*v repeats v r times, r* gives r null values.
// A value that cannot be read as its type throws conversion_error (a real that overflows
// a double counts as such). At the end of the file the read returns kEndOfFile; the
// caller decides whether that is an error.
ListReadInfo read_list(RecordReader& reader, std::span<const ListItem> items);

// The same for a list of reals only (the bulk of the table and map files), without
// building a list of items.
ListReadInfo read_reals(RecordReader& reader, std::span<double> targets);

// read_list and read_reals, with the end of the file turned into end_of_file_error naming
// `what` (at the line the read wanted next).
ListReadInfo read_list_or_throw(RecordReader& reader, std::span<const ListItem> items,
                                std::string_view what);
ListReadInfo read_reals_or_throw(RecordReader& reader, std::span<double> targets,
                                 std::string_view what);

// One whole token as a real or an integer under the rules above (no repeat count, no
// separators), or nothing when it is not one.
std::optional<double> real_from_token(std::string_view token);
std::optional<std::int32_t> integer_from_token(std::string_view token) noexcept;

}  // namespace no2avk::io
