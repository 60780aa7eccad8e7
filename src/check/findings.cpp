/*
 * Holds each file's warnings until a batch is written. Watches fetch a file's list with of() and
 * add to it directly or through a Tally. Writing prints the lists and empties the store, so a
 * later batch starts afresh.
 */
#include "check/findings.hpp"

#include <algorithm>
#include <ostream>

namespace no2avk::check {

std::string counted(long count, std::string_view one, std::string_view many) {
  std::string text = std::to_string(count);
  text += ' ';
  text += count == 1 ? one : many;
  return text;
}

std::string range_text(double low, double high) {
  return io::shortest_text(low) + " ... " + io::shortest_text(high);
}

int FileFindings::write(std::ostream& report) const {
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

// The reference points into a vector, so naming a new file or writing the batch can invalidate it.
FileFindings& Findings::of(std::string_view file) {
  for (FileFindings& findings : files_) {
    if (findings.file() == file) return findings;
  }
  return files_.emplace_back(std::string(file));
}

int Findings::write(std::ostream& report) {
  int count = 0;
  for (const FileFindings& findings : files_) count += findings.write(report);
  report.flush();
  files_.clear();
  return count;
}

void Tally::report(FileFindings& findings, std::string_view one, std::string_view many) const {
  if (count_ == 0) return;
  findings.add(line_, text_ + "; " + counted(count_, one, many));
}

}  // namespace no2avk::check
