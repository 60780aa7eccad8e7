/*
 * Gathers what is common to files of equal records and turns it into warnings. For each file a
 * derived watch calls start(), then add_record() per record, and fills the two tallies;
 * file_done() adds the check for trailing text and calls finish(), which reports everything and
 * clears the state for the next file. After a failed read the caller calls finish() itself, so the
 * warnings found up to then are kept.
 */
#include "check/record_watch.hpp"

#include <algorithm>
#include <utility>

namespace no2avk::check {

std::string describe(const RecordLayout& layout) {
  std::string text = layout.lines == 1 ? "1 line" : std::to_string(layout.lines) + " lines";
  if (layout.surplus) text += " with values left over";
  return text;
}

void LayoutTally::add(const io::ListReadInfo& info) {
  layouts_.push_back({info.last_line - info.first_line + 1, info.surplus});
  first_lines_.push_back(info.first_line);
}

void LayoutTally::reset() {
  layouts_.clear();
  first_lines_.clear();
}

// Needs at least one record, as the maximum of an empty list could not be dereferenced. Entries
// stand in the order first met and max_element returns the first maximum, which settles ties.
RecordLayout LayoutTally::most_common() const {
  std::vector<std::pair<RecordLayout, long>> counts;
  for (const RecordLayout& layout : layouts_) {
    const auto known = std::find_if(counts.begin(), counts.end(),
                                    [&layout](const auto& entry) { return entry.first == layout; });
    if (known == counts.end()) {
      counts.emplace_back(layout, 1);
    } else {
      ++known->second;
    }
  }
  return std::max_element(counts.begin(), counts.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; })
      ->first;
}

std::size_t LayoutTally::first_departing() const {
  if (layouts_.empty()) return 0;
  const RecordLayout usual = most_common();
  const auto first = std::find_if(layouts_.begin(), layouts_.end(),
                                  [&usual](const RecordLayout& layout) { return layout != usual; });
  // With layouts of 1, 1, 2 and 1 lines this gives 2; when none departs it gives the number of
  // records, which report() takes as nothing to say.
  return static_cast<std::size_t>(first - layouts_.begin());
}

std::string LayoutTally::departure_text(std::size_t record) const {
  const RecordLayout usual = most_common();
  const auto departing =
      std::count_if(layouts_.begin(), layouts_.end(),
                    [&usual](const RecordLayout& layout) { return layout != usual; });
  return " takes " + describe(layouts_[record]) + ", where most records take " + describe(usual) +
         ": the values from here on may be shifted (" + std::to_string(departing) + " of " +
         std::to_string(layouts_.size()) + " records depart from the usual layout)";
}

void report_lines_after_last_record(const io::RecordReader& reader, FileFindings& findings) {
  long count = 0;
  long first_line = 0;
  std::string_view rest = reader.unread_text();
  long line = reader.line_number();
  while (!rest.empty()) {
    // Counting up before the look at the text makes the first unread line one more than the
    // reader's current line.
    ++line;
    const std::size_t end = rest.find('\n');
    const std::string_view record = rest.substr(0, end);
    // A last line without a line end leaves nothing, which ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (record.find_first_not_of(" \t\r") != std::string_view::npos) {
      if (count++ == 0) first_line = line;
    }
  }
  if (count == 0) return;
  findings.add(first_line, counted(count, "line with text follows", "lines with text follow") +
                               " the last record that is read; a run never reads them");
}

std::size_t values_reached(const io::ListReadInfo& info, std::size_t items_before_values,
                           std::size_t values) {
  if (info.end == io::ListEnd::kFilled) return values;
  // Items before the values are taken off: 10 reached with 3 before them leaves 7. The comparison
  // keeps the unsigned difference from wrapping when the slash came among those earlier items.
  return info.items_reached > items_before_values ? info.items_reached - items_before_values : 0;
}

std::string values_keeping(std::size_t first, std::size_t last, std::string_view one,
                           std::string_view many) {
  if (first >= last) return std::string(one) + " " + std::to_string(last) + " keeps";
  return std::string(many) + " " + std::to_string(first) + " ... " + std::to_string(last) + " keep";
}

void RecordFileWatch::start(const io::RecordReader& reader) {
  if (!file_.empty()) return;
  file_ = reader.name();
  // Asking for the list now fixes the file's place in the report, even if its first warning comes
  // later.
  findings_.of(file_);
}

std::size_t RecordFileWatch::add_record(const io::ListReadInfo& info) {
  layout_.add(info);
  return records_++;
}

void RecordFileWatch::file_done(const io::RecordReader& reader) {
  // A file that had no earlier event gets its name here, which the next call needs.
  start(reader);
  report_lines_after_last_record(reader, findings_.of(file_));
  finish();
  // Raised only after finish(), so that warnings composed there still see the number of files
  // before this one.
  ++files_done_;
}

void RecordFileWatch::finish() {
  // No file is open when the failure came before its first event, or when finish() has already
  // run.
  if (file_.empty()) return;
  FileFindings& findings = findings_.of(file_);
  layout_.report(findings, [this](std::size_t record) { return record_name(record); });
  report_own(findings);
  unread_.report(findings, wording_.unread_one, wording_.unread_many);
  outside_.report(findings, wording_.outside_one, wording_.outside_many);
  // The empty name lets start() take up the next file.
  file_.clear();
  records_ = 0;
  layout_.reset();
  unread_.reset();
  outside_.reset();
  reset_own();
}

}  // namespace no2avk::check
