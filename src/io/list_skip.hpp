#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/list_read.hpp"
#include "io/record_reader.hpp"

namespace no2avk::io {

// Reading past a free-format list whose values nobody uses, with every value checked as
// the read of the list checks it but without converting the values of records whose
// layout has been seen before.
//
// Whether a record read by a list succeeds, and how (items reached, null values, surplus),
// depends on its characters only through their kinds, with three exceptions: the digits of
// a repeat count say how many items a value fills, an integer must fit 32 bits, and a real
// must not overflow a double (one that underflows is a rounded zero and is valid). So two
// records of the same length that differ only where both hold digits (outside repeat
// counts) or both hold a sign ('+' or '-') are read alike, unless a value of the second is
// too large. The largest values of a layout are its digits all 9 with every sign '+': when
// that record is read whole, so is every record of the layout.
//
// A record is passed in one of three ways, the cheapest that applies: its layout was
// learned before (one vector compare of its characters by class); or its characters show
// it plain, one plain number or text per item and nothing that the read could fail on
// whatever its digits (see list_skip.cpp), and its layout is learned from it; or it is
// read as the list reads it, and its layout is learned when its largest form reads alike.

// The record layouts of one list (one sequence of item kinds) that a read took whole: one
// record, the first value on it, every item reached.
class RecordShapes {
 public:
  // The outcome of reading the list from the next record of `reader` when that has a
  // learned layout, the reader moved past it; else null, the reader unmoved.
  const ListReadInfo* pass_known(RecordReader& reader) const noexcept;

  // The largest-valued record of the layout of `record`: its digits outside repeat counts
  // all 9, its signs '+'.
  static std::string largest_form(std::string_view record);

  // Learns the layout of `record`, which the list took whole with `info`; the caller has
  // seen the list take largest_form(record) whole too.
  void learn(std::string_view record, const ListReadInfo& info);
  // The same for a record that holds no repeat count and whose every record of its layout
  // the list takes whole, as the caller has seen from its characters.
  void learn_plain(std::string_view record, const ListReadInfo& info);

 private:
  struct Shape {
    std::string classes;  // the record's characters by class: digits as '0', signs as '+'
    std::vector<std::pair<std::size_t, char>> counted;  // the digits of repeat counts
    ListReadInfo info;                                  // its outcome, on line 1
    bool matches(std::string_view record) const noexcept;
  };
  static constexpr std::size_t kShapes = 8;
  // The slot of the next shape, set to the layout of `record` without repeat counts.
  Shape& next_shape(std::string_view record, const ListReadInfo& info);

  std::array<Shape, kShapes> shapes_{};
  std::size_t count_ = 0;
  std::size_t next_ = 0;  // the place the next learned shape takes
};

// Reads past the next list of `items` exactly as read_list reads it: the same records
// taken, the same ListReadInfo, the same errors. The targets of `items` are scratch and
// hold nothing meaningful afterwards. `shapes` serves this one sequence of item kinds.
ListReadInfo skip_list(RecordReader& reader, std::span<const ListItem> items, RecordShapes& shapes);

// The same for a list of scratch.size() reals, as read_reals reads it.
ListReadInfo skip_reals(RecordReader& reader, std::span<double> scratch, RecordShapes& shapes);

}  // namespace no2avk::io
