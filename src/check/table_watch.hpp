#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "check/record_watch.hpp"

namespace no2avk::check {

// True when `record` alone holds a whole kernel data record: a label, an integer and the
// 60 level values, read by the rules of a data record.
bool reads_as_data_record(std::string_view record, const std::string& file);

// The watch of the two kernel tables: block headers, data records, the end of each file.
// Besides the common warnings: block headers that would read as data records (the blocks
// after one are shifted) and kernel values outside their plausible bounds
// (plausible_values.hpp).
class TableWatch final : public RecordFileWatch {
 public:
  explicit TableWatch(Findings& findings);

  void record_skipped(const io::RecordReader& reader, std::string_view record) override;
  void list_read(const io::RecordReader& reader, const io::ListReadInfo& info,
                 std::span<const double> levels) override;

 private:
  // Record r (0-based) of a file in the loader's order: 12 per block.
  std::string record_name(std::size_t record) const override;
  void report_own(FileFindings& findings) override;
  void reset_own() override;

  int blocks_ = 0;
  Tally shifted_;
};

}  // namespace no2avk::check
