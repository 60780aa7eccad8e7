/*
 * Turns the control file into a RUN_PARAMS and later checks it against the accepted ranges.
 * Reading is strictly sequential: one record reader moves forward through the file, and a thin
 * wrapper around it shows the skips and value reads to an optional observer and collects remarks
 * in an optional note. Reading leaves the working coordinates at 0; they are set once the range
 * checks pass, so CHECK_RUN_PARAMS has to follow READ_CONTROL_FILE before LATITUDE or LONGITUDE is
 * used.
 */
#include "run/run_params.hpp"

#include <array>
#include <span>

#include "io/error.hpp"
#include "io/list_read.hpp"
#include "io/read_observer.hpp"
#include "io/record_reader.hpp"
#include "run/input_hints.hpp"
#include "safety/input_text.hpp"
#include "safety/paths.hpp"

namespace no2avk::run {

namespace {

// The control file's reads, each shown to the observer when there is one.
class ControlReader {
 public:
  ControlReader(io::RecordReader& reader, io::ReadObserver* observer, ControlNote* note) noexcept
      : reader_(reader), observer_(observer), note_(note) {}

  void skip(std::string_view what) {
    const std::string_view record = reader_.skip_record(what);
    if (observer_ != nullptr) observer_->record_skipped(reader_, record);
  }

  void read_real(double& target, std::string_view what) {
    const std::array items{io::ListItem::real(target)};
    const io::ListReadInfo info = read_value(items, what);
    // The span covers the target itself, so the observer has to be called after the read, when the
    // new value is in place.
    if (observer_ != nullptr) observer_->list_read(reader_, info, std::span(&target, 1));
  }

  void read_integer(std::int32_t& target, std::string_view what) {
    const std::array items{io::ListItem::integer(target)};
    const io::ListReadInfo info = read_value(items, what);
    if (observer_ != nullptr) observer_->list_read(reader_, info, {});
  }

 private:
  // One value; a number after it on its line is noted.
  io::ListReadInfo read_value(std::span<const io::ListItem> items, std::string_view what) {
    // Taken before the read, because the read moves the reader on. The text still ahead and the
    // number of its first line, 4 after the three header lines, let the value's line be found
    // again afterwards.
    const std::string_view ahead = reader_.unread_text();
    const long first = reader_.line_number() + 1;
    const io::ListReadInfo info = io::read_list_or_throw(reader_, items, what);
    if (note_ != nullptr && info.surplus && info.first_line == info.last_line) {
      if (auto number = number_after_value(line_at(ahead, first, info.last_line))) {
        note_->numbers_after_values.push_back({info.last_line, std::move(*number)});
      }
    }
    return info;
  }

  io::RecordReader& reader_;
  io::ReadObserver* observer_;
  ControlNote* note_;
};

io::RecordReader open_control_file(const io::WorkFile& file) {
  try {
    return io::open_records(file.path, file.display);
  } catch (const io::FileError& error) {
    if (is_missing_file(error)) throw with_hint(error, CONTROL_FILE_MISSING_HINT);
    throw;
  }
}

// Only the space character counts as blank, so a tab makes a name non-blank; an empty text is
// blank.
bool is_blank(std::string_view text) noexcept {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// The fixed sequence of the control file's reads.
void read_values(io::RecordReader& reader, ControlReader& control, RUN_PARAMS& params) {
  for (int header = 0; header < 3; ++header) control.skip("the header lines");
  // Each value is read free-format: a blank line before it shifts every later step down,
  // whereas the label skips and the name field take exactly one line each.
  control.read_real(params.WAVELENGTH, "the wavelength");
  control.skip("the label line before the latitude");
  control.read_real(params.LATITUDE_IN, "the latitude");
  control.skip("the label line before the longitude");
  control.read_real(params.LONGITUDE_IN, "the longitude");
  control.skip("the label line before the albedo switch");
  control.read_integer(params.ALBEDO_SWITCH, "the albedo switch");
  control.skip("the label line before the albedo");
  control.read_real(params.ALBEDO, "the albedo");
  control.skip("the label line before the time-file name");
  // Read straight from the reader, so the observer is not shown the name.
  params.TIME_FILE = reader.read_fixed_text(TIME_FILE_WIDTH, "the time-file name");
}

}  // namespace

RUN_PARAMS READ_CONTROL_FILE(const std::filesystem::path& dir, io::ReadObserver* observer,
                             ControlNote* note) {
  io::require_directory(dir);
  const io::WorkFile file = io::in_directory(dir, CONTROL_FILE);
  io::RecordReader reader = open_control_file(file);
  if (note != nullptr) note->file = file.display;
  ControlReader control(reader, observer, note);
  RUN_PARAMS params;
  try {
    read_values(reader, control, params);
  } catch (const io::FileError& error) {
    // A control file of values alone, or one label line too many or too few, fails here.
    throw with_hint(error, CONTROL_LAYOUT_HINT);
  }

  // The name checks stand outside the try block, so their errors carry no layout hint.
  if (is_blank(params.TIME_FILE)) {
    throw io::FileError(file.display, reader.line_number(),
                        "the time-file name on this line is blank");
  }
  // The operating system would take a NUL byte for the end of the name and open another file.
  if (params.TIME_FILE.find('\0') != std::string::npos) {
    throw io::FileError(file.display, reader.line_number(),
                        "the time-file name on this line holds a NUL byte");
  }
  if (observer != nullptr) observer->file_done(reader);
  return params;
}

// The view points into params.TIME_FILE and holds only while that string lives unchanged. Blanks
// inside the name stay: two blanks, times.dat and padding give first 2, last 10 and a length of 9.
std::string_view time_file_name(const RUN_PARAMS& params) noexcept {
  std::string_view name = params.TIME_FILE;
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = name.find_last_not_of(' ');
  return name.substr(first, last - first + 1);
}

RangeFailures range_failures(const RUN_PARAMS& params) noexcept {
  return core::range_failures(params.WAVELENGTH, params.LATITUDE_IN, params.LONGITUDE_IN);
}

// The tests use the coordinates as written; the working ones are derived only after all have
// passed.
RangeMessage CHECK_RUN_PARAMS(RUN_PARAMS& params) noexcept {
  const RangeMessage message = range_failures(params).first();
  if (message != RangeMessage::kNone) return message;
  const WorkingSite site = working_site(params.LATITUDE_IN, params.LONGITUDE_IN);
  params.LATITUDE = site.LATITUDE;
  params.LONGITUDE = site.LONGITUDE;
  return RangeMessage::kNone;
}

std::string range_message_record(RangeMessage message) {
  if (message == RangeMessage::kNone) return {};
  std::string record(" ");
  record += range_message_text(message);
  record += "\r\n";
  return record;
}

}  // namespace no2avk::run
