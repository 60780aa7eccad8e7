#include "run/meas_times.hpp"

#include <array>
#include <string_view>

#include "core/measurement_loop.hpp"
#include "io/error.hpp"
#include "io/list_read.hpp"
#include "io/number_text.hpp"
#include "io/read_observer.hpp"
#include "io/record_reader.hpp"
#include "run/input_hints.hpp"
#include "run/plain_time_lines.hpp"
#include "run/value_lines.hpp"
#include "safety/input_text.hpp"
#include "safety/paths.hpp"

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

// Counts the line where a read of a pair ended when it holds more numbers after the pair.
// `ahead` is the text the read began with, at line `first`.
void note_numbers_after_pair(std::string_view ahead, long first, const io::ListReadInfo& info,
                             MeasTimesNote& note) {
  const std::size_t values_on_line = info.first_line == info.last_line ? 2 : 1;
  if (!holds_number_after(line_at(ahead, first, info.last_line), values_on_line)) return;
  if (note.number_lines++ == 0) note.first_number_line = info.last_line;
}

}  // namespace

MeasTimes::MeasTimes()
    : MEAS_YEAR(std::make_unique_for_overwrite<double[]>(MAX_MEAS)),
      MEAS_FRAC_DAY(std::make_unique_for_overwrite<double[]>(MAX_MEAS)),
      MEAS_DAY(std::make_unique_for_overwrite<double[]>(MAX_MEAS)),
      MEAS_HOUR(std::make_unique_for_overwrite<double[]>(MAX_MEAS)),
      MEAS_LINE(std::make_unique_for_overwrite<long[]>(MAX_MEAS)) {}

void MeasTimes::put_pair(std::size_t i, double year, double day, long line) noexcept {
  const core::DayAndHour split = core::split_day(day);
  MEAS_YEAR[i] = year;
  MEAS_HOUR[i] = split.hour;
  MEAS_FRAC_DAY[i] = day;
  MEAS_DAY[i] = split.day;
  MEAS_LINE[i] = line;
}

std::string MeasTimesNote::numbers_text() const {
  if (number_lines == 0) return {};
  const std::string lines = number_lines == 1 ? "1 line holds more numbers after its pair"
                                              : std::to_string(number_lines) +
                                                    " lines hold more numbers after their pair";
  return lines + ", which are ignored (first at line " + std::to_string(first_number_line) + ")";
}

std::string plausible_years_text() {
  return io::shortest_text(kFirstPlausibleYear) + " ... " + io::shortest_text(kLastPlausibleYear);
}

std::string MeasTimesNote::years_text() const {
  if (implausible_years == 0) return {};
  const std::string example = io::shortest_text(first_implausible_year);
  // One wording for every count, so that a script can match it.
  return std::to_string(implausible_years) + " measurements have years outside " +
         plausible_years_text() + ", e.g. " + example;
}

std::string MeasTimesNote::ignored_text() const {
  if (first_ignored_line == 0) return {};
  return "more than " + std::to_string(MAX_MEAS) + " measurements; the rest of the file is ignored";
}

namespace {

std::string warning_line(const std::string& file, long line, const std::string& text) {
  if (text.empty()) return {};
  return file + ":" + std::to_string(line) + ": warning: " + text;
}

}  // namespace

std::string MeasTimesNote::numbers_warning() const {
  return warning_line(file, first_number_line, numbers_text());
}

std::string MeasTimesNote::years_warning() const {
  return warning_line(file, first_implausible_line, years_text());
}

std::string MeasTimesNote::warning() const {
  return warning_line(file, first_ignored_line, ignored_text());
}

MeasTimesNote READ_MEAS_TIMES(const std::filesystem::path& dir, const RUN_PARAMS& params,
                              MeasTimes& times, io::ReadObserver* observer,
                              const std::function<void()>& meanwhile) {
  const io::WorkFile file = io::in_directory(dir, time_file_name(params));
  io::RecordReader reader = io::open_records(file.path, file.display);
  MeasTimesNote note = read_meas_times(reader, times, observer, meanwhile, kPlainStretchBytes,
                                       plain_reading_threads());
  note.file = file.display;
  return note;
}

MeasTimesNote read_meas_times(io::RecordReader& reader, MeasTimes& times,
                              io::ReadObserver* observer, const std::function<void()>& meanwhile,
                              std::size_t stretch_bytes, unsigned threads) {
  MeasTimesNote note;

  // The plain lines of a long file first, on several threads; the free-format read goes
  // on from the first line they did not take, as if it had read them itself. A reader
  // that is watched reads every pair itself.
  std::int32_t count = 0;
  bool meanwhile_done = !meanwhile;
  if (observer == nullptr) {
    const PlainTimeLines plain =
        read_plain_time_lines(reader.unread_text(), times, threads, meanwhile, stretch_bytes);
    meanwhile_done = meanwhile_done || plain.meanwhile_done;
    count = plain.pairs;
    note.implausible_years = plain.implausible_years;
    note.first_implausible_line = plain.first_implausible_line;
    note.first_implausible_year = plain.first_implausible_year;
    reader.seek({plain.resume_offset, plain.lines_before});
  }
  if (!meanwhile_done) meanwhile();

  // A slash or a null value leaves an item as it was: the year then stays 0 (as in a
  // freshly zeroed array) and the day keeps the value of the previous pair.
  std::array<double, 2> pair{0.0, count > 0 ? times.MEAS_FRAC_DAY[count - 1] : 0.0};  // year, day
  while (count < MAX_MEAS) {
    pair[0] = 0.0;
    const std::string_view ahead = reader.unread_text();
    const long first = reader.line_number() + 1;
    io::ListReadInfo info;
    try {
      info = io::read_reals(reader, pair);
    } catch (const io::FileError& error) {
      if (count == 0) throw with_hint(error, TIME_FILE_HEADER_HINT);
      throw;
    }
    if (observer != nullptr) observer->list_read(reader, info, pair);
    if (info.end == io::ListEnd::kEndOfFile) break;
    if (info.surplus) note_numbers_after_pair(ahead, first, info, note);

    if (!plausible_year(pair[0]) && note.implausible_years++ == 0) {
      note.first_implausible_line = info.first_line;
      note.first_implausible_year = pair[0];
    }

    times.put_pair(static_cast<std::size_t>(count), pair[0], pair[1], info.first_line);
    ++count;
  }
  times.N_MEAS = count;

  if (count == MAX_MEAS) note.first_ignored_line = first_non_blank_line(reader);
  if (observer != nullptr) observer->file_done(reader);
  return note;
}

}  // namespace no2avk::run
