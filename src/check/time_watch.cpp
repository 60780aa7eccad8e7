/*
 * Collects the year and day pairs of the time file while it is read, then turns them into warnings
 * once reading is over. list_read stores each pair with its lines and tallies unread values at
 * once, since the stored numbers no longer show them. finish goes through the stored pairs for
 * everything else and adds the notes of the run. It has to come after the last list_read, because
 * repeated times show only when all pairs are known.
 */
#include "check/time_watch.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

#include "check/plausible_values.hpp"

namespace no2avk::check {
namespace {

// The whole day as a run takes it: the day truncated toward zero.
bool day_in_range(double day) noexcept {
  // A fraction of the last day still counts as that day, so kLastDay + 0.9 is in range. A NaN
  // fails both comparisons and is reported as outside.
  const double whole_day = std::trunc(day);
  return whole_day >= kFirstDay && whole_day <= kLastDay;
}

// A warning of the run as a warning of the check: the same words at the same line.
void add_run_warning(FileFindings& findings, long line, const std::string& text) {
  // An empty text means that the run has nothing to warn of, so no finding is made.
  if (!text.empty()) findings.add(line, text);
}

}  // namespace

void TimeWatch::list_read(const io::RecordReader& reader, const io::ListReadInfo& info,
                          std::span<const double> reals) {
  // The name is taken at the first call, even one that meets the end of an empty file; finish
  // takes an empty name to mean that nothing was read.
  if (file_.empty()) {
    file_ = reader.name();
    findings_.of(file_);
  }
  if (info.end == io::ListEnd::kEndOfFile) {
    // One item reached means that the year was read and the day was not. With none reached the
    // file ends between pairs, which is no finding. Neither case adds to pairs_.
    if (info.items_reached == 1) year_without_day_line_ = info.first_line;
    return;
  }
  // The number of the pair from 1, taken before push_back: the first pair finds an empty vector
  // and gets 1. The lambda below holds its own copy.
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

void TimeWatch::finish(const run::MeasTimesNote* note) {
  if (file_.empty()) return;
  FileFindings& findings = findings_.of(file_);
  report_split_pairs(findings);
  unread_.report(findings, "pair of this file is affected", "pairs of this file are affected");
  if (year_without_day_line_ > 0) {
    findings.add(year_without_day_line_,
                 "a year without its day at the end of the file: a run drops this last pair");
  }
  report_out_of_range(findings,
                      {&PairRead::year, run::plausible_year, "year", kFirstYear, kLastYear});
  report_out_of_range(findings, {&PairRead::day, day_in_range, "day", kFirstDay, kLastDay});
  report_repeated_times(findings);
  if (note != nullptr) {
    add_run_warning(findings, note->first_number_line, note->numbers_text());
    add_run_warning(findings, note->first_ignored_line, note->ignored_text());
  }
}

void TimeWatch::report_split_pairs(FileFindings& findings) const {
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

void TimeWatch::report_out_of_range(FileFindings& findings, const PairRange& range) const {
  Tally outside;
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    const PairRead& pair = pairs_[i];
    // The member pointer picks the year or the day, so one loop serves both bounds. The test gets
    // the value as read, and the warning shows it with its fraction.
    const double value = pair.*range.value;
    if (range.in_range(value)) continue;
    outside.add(pair.first_line, [&] {
      return "measurement " + std::to_string(i + 1) + " has " + range.noun + " " +
             io::shortest_text(value) + ", outside " + range_text(range.low, range.high);
    });
  }
  // The plural is made by adding an s, so the noun of a PairRange must be one that allows it.
  const std::string noun = range.noun;
  outside.report(findings, "measurement of this file has such a " + noun,
                 "measurements of this file have such " + noun + "s");
}

// Times equal in year and day to an earlier one. Reported at the earliest repetition.
void TimeWatch::report_repeated_times(FileFindings& findings) const {
  // Indices are sorted in place of the pairs, so that pairs_ keeps the order of the file and index
  // + 1 stays the number of the measurement.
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
  // One past the last index, so that the first repetition found is lower and replaces it.
  std::size_t first_repeat = pairs_.size();
  std::size_t repeated = 0;
  std::size_t group_start = 0;  // sorted by index within a group: its first is the original
  for (std::size_t k = 1; k < order.size(); ++k) {
    // Equal times are neighbours after the sort. For times A B A A B the order is 0 2 3, then 1 4:
    // three repeats, the earliest at index 2, reported as measurement 3 repeating measurement 1.
    if (!same_time(order[group_start], order[k])) {
      group_start = k;
      continue;
    }
    ++repeats;
    // Groups follow each other by time and not by place in the file, so a later group can hold an
    // earlier repetition.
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
                   io::shortest_text(original.year) + ", day " + io::shortest_text(original.day) +
                   "); " +
                   counted(repeats, "measurement of this file repeats an earlier time",
                           "measurements of this file repeat an earlier time"));
}

// The days are compared with their fractions, unlike in day_in_range: two measurements at
// different hours of one day are not repeats.
bool TimeWatch::same_time(std::size_t a, std::size_t b) const noexcept {
  return pairs_[a].year == pairs_[b].year && pairs_[a].day == pairs_[b].day;
}

}  // namespace no2avk::check
