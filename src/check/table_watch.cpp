/*
 * Watches the reading of a kernel table file and gathers what looks wrong in it. A skipped block
 * header is read again as if it were a data record, and a header that passes means the blocks have
 * slipped. Each data record is numbered by add_record, and that number gives the day and block
 * named in its warnings. The header count and its tally belong to one file, so reset_own clears
 * them before the next.
 */
#include "check/table_watch.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "check/plausible_values.hpp"
#include "io/error.hpp"
#include "refdata/avk_table.hpp"

namespace no2avk::check {
namespace {

constexpr std::size_t kDataRecordItems = 2 + refdata::N_ALT;  // label, integer, levels

constexpr RecordWording kTableWording{
    "record of this file leaves values unread", "records of this file leave values unread",
    "kernel value of this file lies outside", "kernel values of this file lie outside"};

}  // namespace

bool reads_as_data_record(std::string_view record, const std::string& file) {
  // A header of words alone is turned down by this one scan, before a list of 62 items and a
  // reader are set up.
  if (record.find_first_of("0123456789") == std::string_view::npos) return false;
  std::string label;
  std::int32_t number = 0;
  std::array<double, refdata::N_ALT> levels{};
  std::vector<io::ListItem> items;
  items.reserve(kDataRecordItems);
  items.push_back(io::ListItem::text(label, 13));
  items.push_back(io::ListItem::integer(number));
  for (double& level : levels) items.push_back(io::ListItem::real(level));
  io::RecordReader reader = io::RecordReader::from_text(std::string(record), file);
  try {
    // A record that ends early or at a slash does not count as data; all 62 items must be reached.
    return io::read_list(reader, items).end == io::ListEnd::kFilled;
  } catch (const io::FileError&) {
    // Text where a number is due throws, which here is the expected answer for a true header and
    // no error of the file.
    return false;
  }
}

TableWatch::TableWatch(Findings& findings) : RecordFileWatch(findings, kTableWording) {}

void TableWatch::record_skipped(const io::RecordReader& reader, std::string_view record) {
  start(reader);
  // Counted before the test, so that the warning names the block this header opens, from 1.
  ++blocks_;
  if (!reads_as_data_record(record, reader.name())) return;
  shifted_.add(reader.line_number(), [this] {
    return "the header of block " + std::to_string(blocks_) +
           " would read as a data record: the blocks are shifted from here on";
  });
}

void TableWatch::list_read(const io::RecordReader& reader, const io::ListReadInfo& info,
                           std::span<const double> levels) {
  start(reader);
  // The end of the file must not reach add_record, or it would be numbered as a record.
  if (info.end == io::ListEnd::kEndOfFile) return;
  const std::size_t record = add_record(info);
  if (info.end == io::ListEnd::kSlash) {
    unread_.add(info.last_line, [&] {
      // The label and the integer come before the levels: with 10 items reached, levels 1 to 8 are
      // read and level 9 is the first unread. With 2 or fewer, no level is read.
      const std::size_t first_unread = info.items_reached > 2 ? info.items_reached - 1 : 1;
      return "a slash ends " + record_name(record) + " after " +
             std::to_string(info.items_reached) + " of " + std::to_string(kDataRecordItems) +
             " values: " + values_keeping(first_unread, refdata::N_ALT, "level", "levels") + " 0";
    });
  } else if (info.null_values > 0) {
    // Reached only without a slash, so a record gives one warning of unread values even when it
    // has both.
    unread_.add(info.first_line, [&] {
      return record_name(record) + " holds " +
             counted(static_cast<long>(info.null_values), "null value", "null values") +
             ": a level left so keeps 0";
    });
  }
  tally_outside(info, levels, 2, kKernelLow, kKernelHigh, [&](std::size_t k, double value) {
    return "kernel value " + io::shortest_text(value) + " at level " + std::to_string(k + 1) +
           " of " + record_name(record) + " lies outside " + range_text(kKernelLow, kKernelHigh);
  });
}

// With 12 records a block, record 14 is day 14 % 12 + 1 = 3 in block 14 / 12 + 1 = 2.
std::string TableWatch::record_name(std::size_t record) const {
  return "the data record of day " + std::to_string(record % refdata::N_DAY + 1) + " in block " +
         std::to_string(record / refdata::N_DAY + 1);
}

void TableWatch::report_own(FileFindings& findings) {
  shifted_.report(findings, "block header of this file reads so",
                  "block headers of this file read so");
}

void TableWatch::reset_own() {
  blocks_ = 0;
  shifted_.reset();
}

}  // namespace no2avk::check
