#include "run/result_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "io/fields.hpp"
#include "safety/output_file.hpp"
#include "safety/paths.hpp"

namespace no2avk::run {

namespace {

// The degree sign is the single byte 0xB0 (ISO 8859-1), as the rest of the file is
// single-byte text.
constexpr std::string_view kTitle = "% NO2 column averaging kernels";
constexpr std::string_view kLatitudeLabel = "% Latitude (\xB0)                    : ";
constexpr std::string_view kLongitudeLabel = "% Longitude (\xB0)                   : ";
constexpr std::string_view kWavelengthLabel = "% Wavelength (nm)                 : ";
// Stored with a trailing blank and written into a 78-character field, which drops it.
constexpr std::string_view kColumnTitles =
    "% Year  Fractional day    NO2 column AVK (altitude range: 0.5-59.5km/step 1km) ";

constexpr int kLabelWidth = 36;
constexpr int kValueWidth = 6;
constexpr int kValueDecimals = 2;
constexpr std::string_view kLineEnd = "\r\n";

constexpr int kColumnTitlesWidth = 78;

static_assert(kLatitudeLabel.size() == kLabelWidth && kLongitudeLabel.size() == kLabelWidth &&
              kWavelengthLabel.size() == kLabelWidth);
static_assert(kColumnTitles.size() == kColumnTitlesWidth + 1);

void append_field_line(std::string& header, std::string_view label, double value,
                       bool widen_when_needed) {
  std::array<char, kLabelWidth + kValueWidth + 1> line{};
  char* end = io::put_text(line.data(), label, kLabelWidth);
  char* const value_start = end;
  end = io::put_fixed(value_start, value, kValueWidth, kValueDecimals);
  // A longitude of -100 or less needs seven characters; rather than six asterisks it gets
  // the width it needs.
  if (widen_when_needed && *value_start == '*' && std::isfinite(value)) {
    end = io::put_fixed(value_start, value, kValueWidth + 1, kValueDecimals);
  }
  header.append(line.data(), end);
  header += kLineEnd;
}

void append_text_line(std::string& header, std::string_view text, int width) {
  std::array<char, 80> line{};
  char* end = io::put_text(line.data(), text, width);
  header.append(line.data(), end);
  header += kLineEnd;
}

constexpr int kYearWidth = 6;  // integer(6): io::put_integer_6_fast
constexpr int kDayWidth = 12;  // fixed(12.5): io::put_fixed_12_5_fast
constexpr int kGapAfterDay = 8;
constexpr int kKernelWidth = 10;
constexpr int kKernelDigits = 4;

static_assert(kYearWidth + 1 + kDayWidth + kGapAfterDay == RESULT_ROW_START_LENGTH);
static_assert(refdata::N_ALT * (1 + kKernelWidth) == KERNEL_FIELDS_LENGTH);

// Year, blank, day and the gap before the kernel fields: RESULT_ROW_START_LENGTH
// characters, laid down as blanks first and the digits written over them.
char* format_row_start(char* out, std::int32_t year, double frac_day) noexcept {
  static constexpr char kBlankStart[RESULT_ROW_START_LENGTH + 1] = "                           ";
  std::memcpy(out, kBlankStart, RESULT_ROW_START_LENGTH);
  io::put_integer_6_fast(out, year);
  io::put_fixed_12_5_fast(out + kYearWidth + 1, frac_day);
  return out + RESULT_ROW_START_LENGTH;
}

void end_line(char* end) noexcept {
  end[0] = '\r';
  end[1] = '\n';
}

}  // namespace

ResultFile::ResultFile(std::unique_ptr<io::AtomicOutputFile> file) noexcept
    : file_(std::move(file)) {}
ResultFile::ResultFile(ResultFile&&) noexcept = default;
ResultFile& ResultFile::operator=(ResultFile&&) noexcept = default;
ResultFile::~ResultFile() = default;

std::string result_header(const RUN_PARAMS& params) {
  std::string header;
  header.reserve(256);
  append_text_line(header, kTitle, static_cast<int>(kTitle.size()));
  append_field_line(header, kLatitudeLabel, params.LATITUDE_IN, false);
  append_field_line(header, kLongitudeLabel, params.LONGITUDE_IN, true);
  append_field_line(header, kWavelengthLabel, params.WAVELENGTH, false);
  append_text_line(header, kColumnTitles, kColumnTitlesWidth);
  return header;
}

std::size_t result_file_length(const RUN_PARAMS& params, std::int32_t rows) {
  return result_header(params).size() + static_cast<std::size_t>(rows) * RESULT_ROW_BYTES;
}

char* format_result_row(char* out, std::int32_t year, double frac_day,
                        std::span<const double, refdata::N_ALT> profile) noexcept {
  return format_kernel_fields(format_row_start(out, year, frac_day), profile);
}

char* format_kernel_fields(char* out, std::span<const double, refdata::N_ALT> profile) noexcept {
  for (const double value : profile) {
    out = io::put_blanks(out, 1);
    out = io::put_exponent(out, value, kKernelWidth, kKernelDigits);
  }
  return out;
}

ResultFile OPEN_RESULT_FILE(const std::filesystem::path& dir, const RUN_PARAMS& params) {
  const io::WorkFile target = io::in_directory(dir, RESULT_FILE);
  // Written behind: the next lines are formatted while the last buffer goes to the disk.
  ResultFile file(std::make_unique<io::AtomicOutputFile>(target.path, target.display,
                                                         io::BufferWriting::kBehind));
  file.output().write(result_header(params));
  return file;
}

void WRITE_RESULT_ROW(ResultFile& file, std::int32_t year, double frac_day,
                      std::span<const double, refdata::N_ALT> profile) {
  io::AtomicOutputFile& output = file.output();
  char* const line = output.reserve(RESULT_ROW_BYTES);
  end_line(format_result_row(line, year, frac_day, profile));
  output.advance(RESULT_ROW_BYTES);
}

void WRITE_RESULT_ROW(ResultFile& file, std::int32_t year, double frac_day,
                      KernelFields kernel_fields) {
  io::AtomicOutputFile& output = file.output();
  char* const line = output.reserve(RESULT_ROW_BYTES);
  format_row_start(line, year, frac_day);
  output.advance(RESULT_ROW_START_LENGTH);
  // Copied by write(), out of line: the library's copy of a block this size is about
  // twice as fast as the string instruction the compiler puts inline for a fixed length.
  // The room reserved above holds it without a flush.
  output.write({kernel_fields.data(), KERNEL_FIELDS_LENGTH});
  end_line(output.reserve(RESULT_LINE_END_LENGTH));
  output.advance(RESULT_LINE_END_LENGTH);
}

ResultRows::ResultRows(ResultFile& file)
    : file_(file),
      fields_(std::make_unique_for_overwrite<std::array<char, KERNEL_FIELDS_LENGTH>[]>(
          record::kProfilePlaces)),
      formatted_from_(std::make_unique_for_overwrite<std::array<double, refdata::N_ALT>[]>(
          record::kProfilePlaces)),
      formatted_(std::make_unique<bool[]>(record::kProfilePlaces)) {}

void ResultRows::format_place(std::size_t place,
                              std::span<const double, refdata::N_ALT> profile) noexcept {
  format_kernel_fields(fields_[place].data(), profile);
  std::copy(profile.begin(), profile.end(), formatted_from_[place].begin());
  formatted_[place] = true;
}

void ResultRows::take_ahead(std::size_t place,
                            std::span<const double, refdata::N_ALT> profile) noexcept {
  format_place(place, profile);
}

void ResultRows::take(const record::MeasurementRecord& record) {
  const std::size_t place = record.profile_place;
  if (record.profile_fresh) {
    // The same doubles bit for bit (0.0 and -0.0 print differently).
    const bool formatted =
        formatted_[place] && std::memcmp(formatted_from_[place].data(), record.profile.data(),
                                         sizeof(formatted_from_[place])) == 0;
    if (!formatted) format_place(place, record.profile);
  }
  WRITE_RESULT_ROW(file_, record.year, record.frac_day, KernelFields(fields_[place]));
}

void CLOSE_RESULT_FILE(ResultFile& file) {
  if (!file.file_) return;
  // Released first: whether commit succeeds or throws, the file is closed afterwards,
  // and a failed commit has already removed its temporary file.
  const std::unique_ptr<io::AtomicOutputFile> output = std::move(file.file_);
  output->commit();
}

}  // namespace no2avk::run
