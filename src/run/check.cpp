#include "run/check.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/error.hpp"
#include "io/list_read.hpp"
#include "io/read_observer.hpp"
#include "io/record_reader.hpp"
#include "refdata/avk_table.hpp"
#include "refdata/avk_tables.hpp"
#include "refdata/site_albedo.hpp"
#include "run/meas_times.hpp"
#include "run/run_params.hpp"

namespace no2avk::run {
namespace {

// Plausible kernel values: a column averaging kernel stays near 0 ... 2; anything beyond
// -1 ... 5 is a fill value or a misplaced number.
constexpr double kKernelLow = -1.0;
constexpr double kKernelHigh = 5.0;
constexpr std::size_t kDataRecordItems = 2 + refdata::N_ALT;  // label, integer, levels

// The shortest text that reads back as the same double.
std::string number_text(double value) {
  char digits[32];
  const std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

// "1 record of this file leaves ...", "3 records of this file leave ...".
std::string counted(long count, std::string_view one, std::string_view many) {
  std::string text = std::to_string(count);
  text += ' ';
  text += count == 1 ? one : many;
  return text;
}

// ----- collecting and writing the warnings -----

struct Finding {
  long line;
  std::string text;
};

// The warnings of one file, written together in the order of their lines.
class FileFindings {
 public:
  explicit FileFindings(std::string file) : file_(std::move(file)) {}
  const std::string& file() const noexcept { return file_; }
  void add(long line, std::string text) { findings_.push_back({line, std::move(text)}); }

  int write(std::ostream& report) const {
    std::vector<Finding> sorted = findings_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    for (const Finding& finding : sorted) {
      report << file_;
      if (finding.line > 0) report << ':' << finding.line;
      report << ": warning: " << finding.text << '\n';
    }
    return static_cast<int>(sorted.size());
  }

 private:
  std::string file_;
  std::vector<Finding> findings_;
};

// The warnings not yet written, file by file in the order the files were read.
class Findings {
 public:
  FileFindings& of(std::string_view file) {
    for (FileFindings& findings : files_) {
      if (findings.file() == file) return findings;
    }
    return files_.emplace_back(std::string(file));
  }

  // Writes them all and forgets them; returns the number of warnings written.
  int write(std::ostream& report) {
    int count = 0;
    for (const FileFindings& findings : files_) count += findings.write(report);
    report.flush();
    files_.clear();
    return count;
  }

 private:
  std::vector<FileFindings> files_;
};

// Cases of one kind in one file: how many, and the first of them, described.
class Tally {
 public:
  // Counts a case at `line`; `describe` is called for the first case only.
  template <class Describe>
  void add(long line, Describe describe) {
    if (count_++ == 0) {
      line_ = line;
      text_ = describe();
    }
  }
  // One warning: the first case, then "; " and the count as `one` or `many` says.
  void report(FileFindings& findings, std::string_view one, std::string_view many) const {
    if (count_ == 0) return;
    findings.add(line_, text_ + "; " + counted(count_, one, many));
  }
  void reset() { *this = Tally(); }

 private:
  long count_ = 0;
  long line_ = 0;
  std::string text_;
};

// ----- layout of the records in a file -----

// How a record lies on the lines of its file: the lines from its first value to its last,
// and whether the rest of its last line held more values, which are not read.
struct RecordLayout {
  long lines = 1;
  bool surplus = false;
  friend bool operator==(const RecordLayout&, const RecordLayout&) = default;
};

std::string describe(const RecordLayout& layout) {
  std::string text = layout.lines == 1 ? "1 line" : std::to_string(layout.lines) + " lines";
  if (layout.surplus) text += " with values left over";
  return text;
}

// The layouts of all records of a file. The usual layout is the most common one. A record
// with a value missing takes a value from the next line and leaves the rest of that line
// unread, so that every later record is read one line further on; the first record that
// departs from the usual layout is where such a shift starts.
class LayoutTally {
 public:
  void add(const io::ListReadInfo& info) {
    layouts_.push_back({info.last_line - info.first_line + 1, info.surplus});
    first_lines_.push_back(info.first_line);
  }

  // `name(r)` names record r (0-based), e.g. "map column 17".
  template <class Name>
  void report(FileFindings& findings, Name name) const {
    if (layouts_.empty()) return;
    const RecordLayout usual = most_common();
    const auto departs = [&usual](const RecordLayout& layout) { return !(layout == usual); };
    const auto first = std::find_if(layouts_.begin(), layouts_.end(), departs);
    if (first == layouts_.end()) return;
    const auto record = static_cast<std::size_t>(first - layouts_.begin());
    const auto departing = std::count_if(layouts_.begin(), layouts_.end(), departs);
    findings.add(first_lines_[record],
                 name(record) + " takes " + describe(*first) + ", where most records take " +
                     describe(usual) + ": the values from here on may be shifted (" +
                     std::to_string(departing) + " of " + std::to_string(layouts_.size()) +
                     " records depart from the usual layout)");
  }

  void reset() {
    layouts_.clear();
    first_lines_.clear();
  }

 private:
  // The most common layout; of equally common ones the first met.
  RecordLayout most_common() const {
    std::vector<std::pair<RecordLayout, long>> counts;
    for (const RecordLayout& layout : layouts_) {
      const auto known = std::find_if(counts.begin(), counts.end(), [&layout](const auto& entry) {
        return entry.first == layout;
      });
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

  std::vector<RecordLayout> layouts_;
  std::vector<long> first_lines_;
};

// Lines holding anything but blanks after the last record that a loader read.
struct LinesWithText {
  long count = 0;
  long first_line = 0;
};

LinesWithText lines_with_text_after(const io::RecordReader& reader) {
  LinesWithText found;
  std::string_view rest = reader.unread_text();
  long line = reader.line_number();
  while (!rest.empty()) {
    ++line;
    const std::size_t end = rest.find('\n');
    const std::string_view record = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (record.find_first_not_of(" \t\r") != std::string_view::npos) {
      if (found.count++ == 0) found.first_line = line;
    }
  }
  return found;
}

void report_lines_after_last_record(const io::RecordReader& reader, FileFindings& findings) {
  const LinesWithText after = lines_with_text_after(reader);
  if (after.count == 0) return;
  findings.add(after.first_line,
               counted(after.count, "line with text follows", "lines with text follow") +
                   " the last record that is read; a run never reads them");
}

// Values the read reached: for a read ended by a slash only those before it. (A null
// value cannot be placed; the cells it leaves keep their earlier content.)
std::size_t values_reached(const io::ListReadInfo& info, std::size_t items_before_values,
                           std::size_t values) {
  if (info.end == io::ListEnd::kFilled) return values;
  return info.items_reached > items_before_values ? info.items_reached - items_before_values : 0;
}

// ----- the watches of the loaders -----

// Notes the lines of the wavelength, the latitude and the longitude.
class ControlWatch final : public io::ReadObserver {
 public:
  void list_read(const io::RecordReader& reader, const io::ListReadInfo& info,
                 std::span<const double> /*reals*/) override {
    file_ = reader.name();
    if (reads_ < value_lines_.size()) value_lines_[reads_] = info.first_line;
    ++reads_;
  }

  const std::string& file() const noexcept { return file_; }
  long wavelength_line() const noexcept { return value_lines_[0]; }
  long latitude_line() const noexcept { return value_lines_[1]; }
  long longitude_line() const noexcept { return value_lines_[2]; }

 private:
  std::string file_;
  std::array<long, 3> value_lines_{};
  std::size_t reads_ = 0;
};

// The pairs of the time file as read, with their lines.
class TimeWatch final : public io::ReadObserver {
 public:
  explicit TimeWatch(Findings& findings) : findings_(findings) {}

  void list_read(const io::RecordReader& reader, const io::ListReadInfo& info,
                 std::span<const double> reals) override {
    if (file_.empty()) {
      file_ = reader.name();
      findings_.of(file_);
    }
    if (info.end == io::ListEnd::kEndOfFile) {
      if (info.items_reached == 1) year_without_day_line_ = info.first_line;
      return;
    }
    const auto index = static_cast<long>(pairs_.size()) + 1;
    pairs_.push_back({reals[0], reals[1], info.first_line, info.last_line});
    if (info.end == io::ListEnd::kSlash || info.null_values > 0) {
      unread_.add(info.first_line, [index] {
        return "a slash or a null value leaves the year or the day of measurement " +
               std::to_string(index) +
               " unread: an unread year is 0, an unread day that of the pair before";
      });
    }
  }
  // The warnings of the file; `note` says what a run ignored beyond its capacity.
  void finish(const MeasTimesNote* note) {
    if (file_.empty()) return;
    FileFindings& findings = findings_.of(file_);
    report_split_pairs(findings);
    unread_.report(findings, "pair of this file is affected", "pairs of this file are affected");
    if (year_without_day_line_ > 0) {
      findings.add(year_without_day_line_,
                   "a year without its day at the end of the file: a run drops this last pair");
    }
    report_days_out_of_range(findings);
    report_repeated_times(findings);
    if (note != nullptr && note->first_ignored_line > 0) {
      // The same words as the run's warning, after its "FILE:LINE: warning: ".
      const std::string warning = note->warning();
      const std::string prefix =
          note->file + ":" + std::to_string(note->first_ignored_line) + ": warning: ";
      findings.add(note->first_ignored_line, warning.substr(prefix.size()));
    }
  }

 private:
  struct PairRead {
    double year;
    double day;
    long first_line;
    long last_line;
  };

  void report_split_pairs(FileFindings& findings) const {
    Tally split;
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
      const PairRead& pair = pairs_[i];
      if (pair.first_line == pair.last_line) continue;
      split.add(pair.first_line, [&] {
        return "measurement " + std::to_string(i + 1) + " takes its year from line " +
               std::to_string(pair.first_line) + " and its day from line " +
               std::to_string(pair.last_line);
      });
    }
    split.report(findings, "pair of this file is split over lines",
                 "pairs of this file are split over lines");
  }

  // The whole day as a run takes it: the day truncated toward zero.
  void report_days_out_of_range(FileFindings& findings) const {
    Tally outside;
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
      const PairRead& pair = pairs_[i];
      const double whole_day = std::trunc(pair.day);
      if (whole_day >= 1.0 && whole_day <= 366.0) continue;
      outside.add(pair.first_line, [&] {
        return "measurement " + std::to_string(i + 1) + " has day " + number_text(pair.day) +
               ", outside 1 ... 366";
      });
    }
    outside.report(findings, "measurement of this file has such a day",
                   "measurements of this file have such days");
  }

  // Times equal in year and day to an earlier one. Reported at the earliest repetition.
  void report_repeated_times(FileFindings& findings) const {
    std::vector<std::size_t> order(pairs_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto earlier_time = [this](std::size_t a, std::size_t b) {
      const PairRead& pa = pairs_[a];
      const PairRead& pb = pairs_[b];
      if (pa.year != pb.year) return pa.year < pb.year;
      if (pa.day != pb.day) return pa.day < pb.day;
      return a < b;
    };
    std::sort(order.begin(), order.end(), earlier_time);
    long repeats = 0;
    std::size_t first_repeat = pairs_.size();
    std::size_t repeated = 0;
    std::size_t group_start = 0;  // sorted by index within a group: its first is the original
    for (std::size_t k = 1; k < order.size(); ++k) {
      if (!same_time(order[group_start], order[k])) {
        group_start = k;
        continue;
      }
      ++repeats;
      if (order[k] < first_repeat) {
        first_repeat = order[k];
        repeated = order[group_start];
      }
    }
    if (repeats == 0) return;
    const PairRead& original = pairs_[repeated];
    findings.add(pairs_[first_repeat].first_line,
                 "measurement " + std::to_string(first_repeat + 1) +
                     " repeats the time of measurement " + std::to_string(repeated + 1) +
                     " on line " + std::to_string(original.first_line) + " (year " +
                     number_text(original.year) + ", day " + number_text(original.day) + "); " +
                     counted(repeats, "measurement of this file repeats an earlier time",
                             "measurements of this file repeat an earlier time"));
  }

  bool same_time(std::size_t a, std::size_t b) const noexcept {
    return pairs_[a].year == pairs_[b].year && pairs_[a].day == pairs_[b].day;
  }

  Findings& findings_;
  std::string file_;
  std::vector<PairRead> pairs_;
  Tally unread_;
  long year_without_day_line_ = 0;
};

// True when `record` alone holds a whole kernel data record: a label, an integer and the
// 60 level values, read by the rules of a data record.
bool reads_as_data_record(std::string_view record, const std::string& file) {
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
    return io::read_list(reader, items).end == io::ListEnd::kFilled;
  } catch (const io::FileError&) {
    return false;
  }
}

// The two kernel tables: block headers, data records, the end of each file.
class TableWatch final : public io::ReadObserver {
 public:
  explicit TableWatch(Findings& findings) : findings_(findings) {}

  void record_skipped(const io::RecordReader& reader, std::string_view record) override {
    start(reader);
    ++blocks_;
    if (!reads_as_data_record(record, reader.name())) return;
    shifted_.add(reader.line_number(), [this] {
      return "the header of block " + std::to_string(blocks_) +
             " would read as a data record: the blocks are shifted from here on";
    });
  }

  void list_read(const io::RecordReader& reader, const io::ListReadInfo& info,
                 std::span<const double> levels) override {
    start(reader);
    if (info.end == io::ListEnd::kEndOfFile) return;
    const std::size_t record = records_++;
    layout_.add(info);
    if (info.end == io::ListEnd::kSlash) {
      unread_.add(info.last_line, [&] {
        const std::size_t first_unread = info.items_reached > 2 ? info.items_reached - 1 : 1;
        return "a slash ends " + record_name(record) + " after " +
               std::to_string(info.items_reached) + " of " + std::to_string(kDataRecordItems) +
               " values: " + level_range(first_unread) + " 0";
      });
    } else if (info.null_values > 0) {
      unread_.add(info.first_line, [&] {
        return record_name(record) + " holds " +
               counted(static_cast<long>(info.null_values), "null value", "null values") +
               ": a level left so keeps 0";
      });
    }
    const std::size_t reached = values_reached(info, 2, levels.size());
    for (std::size_t k = 0; k < reached; ++k) {
      const double value = levels[k];
      if (value >= kKernelLow && value <= kKernelHigh) continue;
      outside_.add(info.first_line, [&] {
        return "kernel value " + number_text(value) + " at level " + std::to_string(k + 1) +
               " of " + record_name(record) + " lies outside -1 ... 5";
      });
    }
  }

  void file_done(const io::RecordReader& reader) override {
    report_lines_after_last_record(reader, findings_.of(file_));
    finish();
    ++files_done_;
  }

  // The warnings of a file whose reading failed, as far as it was read.
  void finish() {
    if (file_.empty()) return;
    FileFindings& findings = findings_.of(file_);
    layout_.report(findings, record_name);
    shifted_.report(findings, "block header of this file reads so",
                    "block headers of this file read so");
    unread_.report(findings, "record of this file leaves values unread",
                   "records of this file leave values unread");
    outside_.report(findings, "kernel value of this file lies outside",
                    "kernel values of this file lie outside");
    file_.clear();
    blocks_ = 0;
    records_ = 0;
    layout_.reset();
    shifted_.reset();
    unread_.reset();
    outside_.reset();
  }

  int files_done() const noexcept { return files_done_; }

 private:
  void start(const io::RecordReader& reader) {
    if (!file_.empty()) return;
    file_ = reader.name();
    findings_.of(file_);
  }

  // Record r (0-based) of a file in the loader's order: 12 per block.
  static std::string record_name(std::size_t record) {
    return "the data record of day " + std::to_string(record % refdata::N_DAY + 1) + " in block " +
           std::to_string(record / refdata::N_DAY + 1);
  }
  // What the levels from `first` on keep: "levels 21 ... 60 keep", "level 60 keeps".
  static std::string level_range(std::size_t first) {
    if (first >= static_cast<std::size_t>(refdata::N_ALT)) return "level 60 keeps";
    return "levels " + std::to_string(first) + " ... 60 keep";
  }

  Findings& findings_;
  std::string file_;
  int blocks_ = 0;
  std::size_t records_ = 0;
  LayoutTally layout_;
  Tally shifted_;
  Tally unread_;
  Tally outside_;
  int files_done_ = 0;
};

// The twelve monthly maps: their records, the end of each file, and the lines of the
// records, so that the site's cells can be found again.
class MapWatch final : public io::ReadObserver {
 public:
  explicit MapWatch(Findings& findings) : findings_(findings) {}

  void list_read(const io::RecordReader& reader, const io::ListReadInfo& info,
                 std::span<const double> cells) override {
    start(reader);
    if (info.end == io::ListEnd::kEndOfFile) return;
    const std::size_t column = columns_++;
    column_lines_[month_index()][column] = info.first_line;
    layout_.add(info);
    if (info.end == io::ListEnd::kSlash) {
      unread_.add(info.last_line, [&] {
        return "a slash ends map column " + std::to_string(column + 1) + " after " +
               std::to_string(info.items_reached) + " of " + std::to_string(refdata::N_MAP_LAT) +
               " values: " + row_range(info.items_reached + 1) + " " + kept_values();
      });
    } else if (info.null_values > 0) {
      unread_.add(info.first_line, [&] {
        return "map column " + std::to_string(column + 1) + " holds " +
               counted(static_cast<long>(info.null_values), "null value", "null values") +
               ": a cell left so keeps " + kept_values();
      });
    }
    const std::size_t reached = values_reached(info, 0, cells.size());
    for (std::size_t i = 0; i < reached; ++i) {
      const double albedo = cells[i];
      if (albedo >= 0.0 && albedo <= 1.0) continue;
      outside_.add(info.first_line, [&] {
        return "albedo " + number_text(albedo) + " in row " + std::to_string(i + 1) +
               " of map column " + std::to_string(column + 1) + " lies outside 0 ... 1";
      });
    }
  }

  void file_done(const io::RecordReader& reader) override {
    report_lines_after_last_record(reader, findings_.of(file_));
    finish();
    ++months_done_;
  }

  void finish() {
    if (file_.empty()) return;
    FileFindings& findings = findings_.of(file_);
    layout_.report(findings,
                   [](std::size_t record) { return "map column " + std::to_string(record + 1); });
    unread_.report(findings, "record of this file leaves cells unread",
                   "records of this file leave cells unread");
    outside_.report(findings, "albedo of this file lies outside",
                    "albedos of this file lie outside");
    file_.clear();
    columns_ = 0;
    layout_.reset();
    unread_.reset();
    outside_.reset();
  }

  // The site albedo of every month that lies outside 0 ... 1, at the line of the record
  // of the site's western column.
  void report_site_albedo(const refdata::SiteAlbedo& site, bool albedo_from_maps) {
    for (int m = 1; m <= 12; ++m) {
      std::string warning = refdata::site_albedo_warning(site, m);
      if (warning.empty()) continue;
      if (!albedo_from_maps) warning += "; unused, as the albedo switch is not 1";
      const auto month = static_cast<std::size_t>(m - 1);
      const auto column = static_cast<std::size_t>(site.west_column - 1);
      findings_.of(site.map_file[month]).add(column_lines_[month][column], std::move(warning));
    }
  }

  int files_done() const noexcept { return months_done_; }

 private:
  void start(const io::RecordReader& reader) {
    if (!file_.empty()) return;
    file_ = reader.name();
    findings_.of(file_);
  }
  std::size_t month_index() const noexcept {
    return static_cast<std::size_t>(std::min(months_done_, 11));
  }
  // What cells left unread hold: the same buffer serves all months.
  std::string kept_values() const {
    if (months_done_ == 0) return "0";
    return "what the map of month " + std::to_string(months_done_) + " left there";
  }
  static std::string row_range(std::size_t first) {
    if (first >= static_cast<std::size_t>(refdata::N_MAP_LAT)) return "row 180 keeps";
    return "rows " + std::to_string(first) + " ... 180 keep";
  }

  Findings& findings_;
  std::string file_;
  int months_done_ = 0;
  std::size_t columns_ = 0;
  std::array<std::array<long, refdata::N_MAP_LON>, 12> column_lines_{};
  LayoutTally layout_;
  Tally unread_;
  Tally outside_;
};

// ----- the range checks -----

// Whether the range test of `which` fails on its own: the run's own test, with the two
// other values replaced by ones that pass.
bool fails_alone(RUN_PARAMS params, RangeMessage which) noexcept {
  if (which != RangeMessage::kWavelength) params.WAVELENGTH = 450.0;
  if (which != RangeMessage::kLatitude) params.LATITUDE_IN = 0.0;
  if (which != RangeMessage::kLongitude) params.LONGITUDE_IN = 0.0;
  return CHECK_RUN_PARAMS(params) == which;
}

std::string range_warning(std::string_view what, double value, std::string_view bounds,
                          RangeMessage message) {
  std::string_view text = range_message_text(message);
  text.remove_prefix(text.find_first_not_of(' '));
  std::string warning(what);
  warning += ' ';
  warning += number_text(value);
  warning += " lies outside ";
  warning += bounds;
  warning += ", for which a run stops with the message '";
  warning += text;
  warning += '\'';
  return warning;
}

// Reports each value out of range; returns whether all three pass.
bool report_ranges(const RUN_PARAMS& params, const ControlWatch& control, Findings& findings) {
  FileFindings& file = findings.of(control.file());
  bool all_pass = true;
  if (fails_alone(params, RangeMessage::kWavelength)) {
    file.add(
        control.wavelength_line(),
        range_warning("wavelength", params.WAVELENGTH, "350 ... 550", RangeMessage::kWavelength) +
            "; it chooses the albedo maps, so they are not checked");
    all_pass = false;
  }
  if (fails_alone(params, RangeMessage::kLatitude)) {
    file.add(control.latitude_line(),
             range_warning("latitude", params.LATITUDE_IN, "-90 ... 90", RangeMessage::kLatitude));
    all_pass = false;
  }
  if (fails_alone(params, RangeMessage::kLongitude)) {
    file.add(control.longitude_line(), range_warning("longitude", params.LONGITUDE_IN,
                                                     "-180 ... 180", RangeMessage::kLongitude));
    all_pass = false;
  }
  return all_pass;
}

// Runs `load`; when the file layer fails, writes the warnings found so far (`finish`
// completes those of the file being read) before the error goes on.
template <class Load, class Finish>
auto reading(Findings& findings, std::ostream& report, CheckOutcome& outcome, Load load,
             Finish finish) {
  try {
    return load();
  } catch (const io::FileError&) {
    finish();
    outcome.warnings += findings.write(report);
    throw;
  }
}

}  // namespace

CheckOutcome check_inputs(const std::filesystem::path& dir, std::ostream& report) {
  CheckOutcome outcome;
  Findings findings;
  const auto nothing_pending = [] {};

  ControlWatch control;
  RUN_PARAMS params = reading(
      findings, report, outcome, [&] { return READ_CONTROL_FILE(dir, &control); }, nothing_pending);
  ++outcome.files;

  MeasTimes times;
  TimeWatch time_watch(findings);
  const MeasTimesNote note = reading(
      findings, report, outcome, [&] { return READ_MEAS_TIMES(dir, params, times, &time_watch); },
      [&] { time_watch.finish(nullptr); });
  time_watch.finish(&note);
  ++outcome.files;
  outcome.warnings += findings.write(report);

  const bool in_range = report_ranges(params, control, findings);
  const bool maps_chosen = !fails_alone(params, RangeMessage::kWavelength);
  outcome.warnings += findings.write(report);

  refdata::AvkTables tables;
  TableWatch table_watch(findings);
  reading(
      findings, report, outcome, [&] { refdata::LOAD_AVK_TABLES(dir, tables, &table_watch); },
      [&] { table_watch.finish(); });
  outcome.files += table_watch.files_done();
  outcome.warnings += findings.write(report);

  if (maps_chosen) {
    // With the site out of range there is no site albedo to judge; the maps are read for
    // their own sake at a site that lies inside them.
    double latitude = 0.0;
    double longitude = 0.0;
    if (in_range) {
      CHECK_RUN_PARAMS(params);
      latitude = params.LATITUDE;
      longitude = params.LONGITUDE;
    }
    MapWatch map_watch(findings);
    const refdata::SiteAlbedo site = reading(
        findings, report, outcome,
        [&] {
          return refdata::LOAD_SITE_ALBEDO(dir, params.WAVELENGTH, latitude, longitude, &map_watch);
        },
        [&] { map_watch.finish(); });
    if (in_range) map_watch.report_site_albedo(site, params.ALBEDO_SWITCH == 1);
    outcome.files += map_watch.files_done();
    outcome.warnings += findings.write(report);
  }

  report << check_summary(outcome) << '\n' << std::flush;
  return outcome;
}

std::string check_summary(const CheckOutcome& outcome) {
  std::string summary = "no2avk: checked " + counted(outcome.files, "file", "files") + ": ";
  summary +=
      outcome.warnings == 0 ? "no warnings" : counted(outcome.warnings, "warning", "warnings");
  return summary;
}

}  // namespace no2avk::run
