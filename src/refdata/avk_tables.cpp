#include "refdata/avk_tables.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "io/error.hpp"
#include "io/list_read.hpp"
#include "io/list_skip.hpp"
#include "io/read_observer.hpp"
#include "io/record_reader.hpp"
#include "numeric/inter.hpp"
#include "safety/input_text.hpp"
#include "safety/paths.hpp"

namespace no2avk::refdata {
namespace {

constexpr int kLabelLength = 13;

// The 62 items of one data record: a label, an integer and the N_ALT level values. The
// label and the integer are read past; nothing in the system interprets them.
class DataRecordList {
 public:
  DataRecordList() {
    items_.reserve(2 + N_ALT);
    items_.push_back(io::ListItem::text(label_, kLabelLength));
    items_.push_back(io::ListItem::integer(number_));
    for (double& level : levels_) items_.push_back(io::ListItem::real(level));
  }
  DataRecordList(const DataRecordList&) = delete;
  DataRecordList& operator=(const DataRecordList&) = delete;

  // Reads the record of (a, w, l, d) into `table`, level k to AVK(a, w, l, d, k). The
  // staging levels start from the table's own content, so that the levels a slash or a
  // null value leaves unread keep what the table held.
  void read(io::RecordReader& reader, AvkTable& table, int a, int w, int l, int d, int block,
            io::ReadObserver* observer) {
    for (int k = 1; k <= N_ALT; ++k) levels_[k - 1] = table(a, w, l, d, k);
    const io::ListReadInfo info = io::read_list(reader, items_);
    if (observer != nullptr) observer->list_read(reader, info, levels_);
    if (info.end == io::ListEnd::kEndOfFile) throw end_of_file(reader, d, block);
    for (int k = 1; k <= N_ALT; ++k) table(a, w, l, d, k) = levels_[k - 1];
  }

  // Reads past the record of day d in `block` as read() reads it, converting nothing that
  // `shapes` knows the layout of; the table is left as it is.
  void skip(io::RecordReader& reader, io::RecordShapes& shapes, int d, int block) {
    const io::ListReadInfo info = io::skip_list(reader, items_, shapes);
    if (info.end == io::ListEnd::kEndOfFile) throw end_of_file(reader, d, block);
  }

 private:
  static io::FileError end_of_file(const io::RecordReader& reader, int d, int block) {
    return io::end_of_file_error(
        reader.name(), reader.line_number() + 1,
        "the data record of day " + std::to_string(d) + " in block " + std::to_string(block));
  }

  std::string label_;
  std::int32_t number_ = 0;
  std::array<double, N_ALT> levels_{};
  std::vector<io::ListItem> items_;
};

// Blocks run albedo outermost, then wavelength, then latitude (block numbers 1..216 in
// reports); within a block one record per day node.
void load_table(const std::filesystem::path& dir, const char* name, AvkTable& table,
                io::ReadObserver* observer) {
  const io::WorkFile file = io::in_directory(dir, name);
  io::RecordReader reader = io::open_records(file.path, file.display);
  DataRecordList record;
  io::RecordShapes shapes;
  int block = 0;
  for (int a = 1; a <= N_ALB; ++a) {
    for (int w = 1; w <= N_WL; ++w) {
      for (int l = 1; l <= N_LAT; ++l) {
        ++block;
        const std::string_view header =
            reader.skip_record("the header of block " + std::to_string(block));
        if (observer != nullptr) observer->record_skipped(reader, header);
        const bool convert = table.held().holds(l);
        for (int d = 1; d <= N_DAY; ++d) {
          if (convert) {
            record.read(reader, table, a, w, l, d, block, observer);
          } else {
            record.skip(reader, shapes, d, block);
          }
        }
      }
    }
  }
  if (observer != nullptr) observer->file_done(reader);
}

}  // namespace

void LOAD_AVK_TABLES(const std::filesystem::path& dir, AvkTables& tables,
                     io::ReadObserver* observer) {
  load_table(dir, AVK_SR_FILE, tables.AVK_SR, observer);
  load_table(dir, AVK_SS_FILE, tables.AVK_SS, observer);
}

LatitudeNodes site_latitude_nodes(double LATITUDE) noexcept {
  const int J = numeric::inter_nodes(LATITUDE, LAT_GRID);
  return {J, J + 1};
}

}  // namespace no2avk::refdata
