#pragma once

#include <span>
#include <string>
#include <vector>

#include "check/findings.hpp"
#include "io/read_observer.hpp"
#include "run/meas_times.hpp"

namespace no2avk::check {

// The watch of the time file: the pairs as read, with their lines. Its warnings: pairs
// split over lines, slashes and null values that leave a year or day unread, a year left
// without its day at the end, years and days outside their plausible bounds
// (plausible_values.hpp), repeated times, and what a run warns of: lines with more numbers
// after their pair, and more pairs than a run takes.
class TimeWatch final : public io::ReadObserver {
 public:
  explicit TimeWatch(Findings& findings) : findings_(findings) {}

  void list_read(const io::RecordReader& reader, const io::ListReadInfo& info,
                 std::span<const double> reals) override;
  // The warnings of the file; `note` says what a run ignored beyond its capacity (null
  // after a failed read).
  void finish(const run::MeasTimesNote* note);

 private:
  struct PairRead {
    double year;
    double day;
    long first_line;
    long last_line;
  };

  // A bound on one number of every pair, and the words of its warning.
  struct PairRange {
    double PairRead::*value;
    bool (*in_range)(double value);
    const char* noun;  // "year"
    double low;        // the bounds `in_range` tests, as the warning shows them
    double high;
  };

  void report_split_pairs(FileFindings& findings) const;
  void report_out_of_range(FileFindings& findings, const PairRange& range) const;
  void report_repeated_times(FileFindings& findings) const;
  bool same_time(std::size_t a, std::size_t b) const noexcept;

  Findings& findings_;
  std::string file_;
  std::vector<PairRead> pairs_;
  Tally unread_;
  long year_without_day_line_ = 0;
};

}  // namespace no2avk::check
