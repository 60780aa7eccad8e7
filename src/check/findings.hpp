#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/number_text.hpp"

namespace no2avk::check {

// The warning bookkeeping of the check mode: the warnings of each file, collected while
// the loaders read and written together, and the tallies that turn many cases of one kind
// into one warning. Values appear in the warnings as io::shortest_text gives them: as the
// file has them.

// "1 record of this file leaves ...", "3 records of this file leave ...".
std::string counted(long count, std::string_view one, std::string_view many);

// "-1 ... 5": the bounds of a plausible value as the warnings and the list of report kinds
// show them.
std::string range_text(double low, double high);

// One warning: the line it belongs to (0: the file as a whole) and its text.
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
  // Writes them as "FILE:LINE: warning: TEXT", lines in order, those of one line in the
  // order they were added; returns the number written.
  int write(std::ostream& report) const;

 private:
  std::string file_;
  std::vector<Finding> findings_;
};

// The warnings not yet written, file by file in the order the files were first named.
class Findings {
 public:
  FileFindings& of(std::string_view file);
  // Writes them all and forgets them; returns the number of warnings written.
  int write(std::ostream& report);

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
  void report(FileFindings& findings, std::string_view one, std::string_view many) const;
  void reset() { *this = Tally(); }

 private:
  long count_ = 0;
  long line_ = 0;
  std::string text_;
};

}  // namespace no2avk::check
