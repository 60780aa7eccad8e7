#include "run/meas_times.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "io/list_read.hpp"
#include "io/paths.hpp"
#include "io/read_observer.hpp"
#include "io/record_reader.hpp"

namespace no2avk::run {

namespace {

bool holds_text(std::string_view record) noexcept {
  return record.find_first_not_of(" \t") != std::string_view::npos;
}

// The line of the first record after the current position that holds anything but
// blanks; 0 when there is none. Only looks, never converts: what lies beyond the last
// pair that is used cannot end the run.
long first_non_blank_line(io::RecordReader& reader) {
  while (const auto record = reader.next_record()) {
    if (holds_text(*record)) return reader.line_number();
  }
  return 0;
}

}  // namespace

MeasTimes::MeasTimes()
    : MEAS_YEAR(std::make_unique_for_overwrite<double[]>(MAX_MEAS)),
      MEAS_FRAC_DAY(std::make_unique_for_overwrite<double[]>(MAX_MEAS)),
      MEAS_DAY(std::make_unique_for_overwrite<double[]>(MAX_MEAS)),
      MEAS_HOUR(std::make_unique_for_overwrite<double[]>(MAX_MEAS)) {}

std::string MeasTimesNote::warning() const {
  if (first_ignored_line == 0) return {};
  return file + ":" + std::to_string(first_ignored_line) + ": warning: more than " +
         std::to_string(MAX_MEAS) + " measurements; the rest of the file is ignored";
}

MeasTimesNote READ_MEAS_TIMES(const std::filesystem::path& dir, const RUN_PARAMS& params,
                              MeasTimes& times, io::ReadObserver* observer) {
  const io::WorkFile file = io::in_directory(dir, time_file_name(params));
  io::RecordReader reader(file.path, file.display);
  MeasTimesNote note{file.display, 0};

  // A slash or a null value leaves an item as it was: the year then stays 0 (as in a
  // freshly zeroed array) and the day keeps the value of the previous pair.
  std::array<double, 2> pair{0.0, 0.0};  // year, day
  std::int32_t count = 0;
  while (count < MAX_MEAS) {
    pair[0] = 0.0;
    const io::ListReadInfo info = io::read_reals(reader, pair);
    if (observer != nullptr) observer->list_read(reader, info, pair);
    if (info.end == io::ListEnd::kEndOfFile) break;

    const double day = pair[1];
    const double whole_day = std::trunc(day);
    times.MEAS_YEAR[count] = pair[0];
    times.MEAS_HOUR[count] = (day - whole_day) * 24.0;
    times.MEAS_FRAC_DAY[count] = day;
    times.MEAS_DAY[count] = whole_day;
    ++count;
  }
  times.N_MEAS = count;

  if (count == MAX_MEAS) note.first_ignored_line = first_non_blank_line(reader);
  if (observer != nullptr) observer->file_done(reader);
  return note;
}

}  // namespace no2avk::run
