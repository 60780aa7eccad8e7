#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/findings.hpp"
#include "io/list_read.hpp"
#include "io/read_observer.hpp"
#include "io/record_reader.hpp"

namespace no2avk::check {

// How a record lies on the lines of its file: the lines from its first value to its last,
// and whether the rest of its last line held more values, which are not read.
struct RecordLayout {
  long lines = 1;
  bool surplus = false;
  friend bool operator==(const RecordLayout&, const RecordLayout&) = default;
};

// "1 line", "2 lines with values left over".
std::string describe(const RecordLayout& layout);

// The layouts of all records of a file. The usual layout is the most common one. A record
// with a value missing takes a value from the next line and leaves the rest of that line
// unread, so that every later record is read one line further on; the first record that
// departs from the usual layout is where such a shift starts.
class LayoutTally {
 public:
  void add(const io::ListReadInfo& info);
  // One warning at the first record that departs, if any; `name(r)` names record r
  // (0-based), e.g. "map column 17".
  template <class Name>
  void report(FileFindings& findings, Name name) const {
    const std::size_t record = first_departing();
    if (record == layouts_.size()) return;
    findings.add(first_lines_[record], name(record) + departure_text(record));
  }
  void reset();

 private:
  // The most common layout; of equally common ones the first met.
  RecordLayout most_common() const;
  std::size_t first_departing() const;  // layouts_.size(): none
  std::string departure_text(std::size_t record) const;

  std::vector<RecordLayout> layouts_;
  std::vector<long> first_lines_;
};

// One warning for the lines holding anything but blanks after the last record that the
// loader read, if there are any.
void report_lines_after_last_record(const io::RecordReader& reader, FileFindings& findings);

// Values the read reached: for a read ended by a slash only those before it. (A null
// value cannot be placed; the cells it leaves keep their earlier content.)
std::size_t values_reached(const io::ListReadInfo& info, std::size_t items_before_values,
                           std::size_t values);

// What the values from `first` to the last one, `last` (1-based), keep after a slash:
// "levels 21 ... 60 keep", "row 180 keeps".
std::string values_keeping(std::size_t first, std::size_t last, std::string_view one,
                           std::string_view many);

// The words of the counts of a file kind's two common tallies.
struct RecordWording {
  std::string_view unread_one, unread_many;    // records leaving values unread
  std::string_view outside_one, outside_many;  // values outside their plausible range
};

// The watch of a file of equal records (a kernel table, an albedo map), one file after
// another: the layout of its records, the records that leave values unread, the values
// outside their plausible range, and the lines after the last record. A file's warnings
// are complete when the loader is done with it, or when finish() is called after its
// reading failed.
class RecordFileWatch : public io::ReadObserver {
 public:
  void file_done(const io::RecordReader& reader) final;
  // The warnings of the file being read, as far as it was read; then ready for the next.
  void finish();
  int files_done() const noexcept { return files_done_; }

 protected:
  RecordFileWatch(Findings& findings, RecordWording wording) noexcept
      : findings_(findings), wording_(wording) {}

  // Every event begins here: the first one of a file names it.
  void start(const io::RecordReader& reader);
  // Notes the layout of a record read whole or in part; returns its number (0-based).
  std::size_t add_record(const io::ListReadInfo& info);
  // Counts the values the read reached outside low ... high; `describe(k, value)` tells
  // the first of them (value k, 0-based, of `values`).
  template <class Describe>
  void tally_outside(const io::ListReadInfo& info, std::span<const double> values,
                     std::size_t items_before_values, double low, double high, Describe describe) {
    const std::size_t reached = values_reached(info, items_before_values, values.size());
    for (std::size_t k = 0; k < reached; ++k) {
      const double value = values[k];
      if (value >= low && value <= high) continue;
      outside_.add(info.first_line, [&] { return describe(k, value); });
    }
  }

  // Record r (0-based) of a file as the warnings name it.
  virtual std::string record_name(std::size_t record) const = 0;
  // The warnings of the kinds only this file kind has, after that of the layout.
  virtual void report_own(FileFindings& /*findings*/) {}
  virtual void reset_own() {}

  Findings& findings() noexcept { return findings_; }

  Tally unread_;
  Tally outside_;

 private:
  Findings& findings_;
  RecordWording wording_;
  std::string file_;
  std::size_t records_ = 0;
  LayoutTally layout_;
  int files_done_ = 0;
};

}  // namespace no2avk::check
