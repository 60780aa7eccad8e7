#include "run/result_file.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "io/fields.hpp"
#include "io/output_file.hpp"
#include "io/paths.hpp"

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

constexpr int kYearWidth = 6;
constexpr int kDayWidth = 12;
constexpr int kDayDecimals = 5;
constexpr int kGapAfterDay = 8;
constexpr int kKernelWidth = 10;
constexpr int kKernelDigits = 4;

static_assert(kYearWidth + 1 + kDayWidth + kGapAfterDay == RESULT_ROW_START_LENGTH);
static_assert(refdata::N_ALT * (1 + kKernelWidth) == KERNEL_FIELDS_LENGTH);

// Writes `value` (>= 0) in decimal digits ending just before `end`, at least one digit;
// returns the position of the first digit.
char* put_digits_before(char* end, std::uint64_t value) noexcept {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

// The year as integer(6), the same characters as io::put_integer: digits right-aligned,
// blanks before them. Negative years and years of seven digits go to put_integer. The six
// characters are already blanks.
void put_year(char* out, std::int32_t year) noexcept {
  constexpr std::int32_t kLimit = 1000000;  // seven digits
  if (year < 0 || year >= kLimit) {
    io::put_integer(out, year, kYearWidth);
    return;
  }
  put_digits_before(out + kYearWidth, static_cast<std::uint64_t>(year));
}

// The day as fixed(12.5), the same characters as io::put_fixed, by integer arithmetic
// for the days a time file holds (0 <= day < 10^6); every other value goes to put_fixed.
// The twelve characters are already blanks.
//
// A double is M * 2^E exactly, and for day < 2^20 the exponent E is below -32, so
// M * 10^5 (< 2^70) shifted right by -E is the day in units of 10^-5 truncated, and the
// bits shifted out decide the rounding: above half up, at exactly half to the even
// neighbour, as put_fixed rounds the exact binary value.
void put_day(char* out, double day) noexcept {
  __extension__ using uint128 = unsigned __int128;
  constexpr std::uint64_t kScale = 100000;            // 10^kDayDecimals
  constexpr std::uint64_t kLimit = 1000000 * kScale;  // 10^6 days: 13 characters
  if (!(day >= 0.0 && day < 1e6)) {
    io::put_fixed(out, day, kDayWidth, kDayDecimals);
    return;
  }

  std::uint64_t units = 0;
  if (day != 0.0) {
    const auto bits = std::bit_cast<std::uint64_t>(day);
    const int biased = static_cast<int>(bits >> 52);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t mantissa = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const int shift = 1075 - (biased == 0 ? 1 : biased);  // day = mantissa * 2^-shift
    // Beyond 70 bits of shift the product lies below half a unit: the day rounds to 0.
    if (shift <= 70) {
      const uint128 scaled = uint128{mantissa} * kScale;
      units = static_cast<std::uint64_t>(scaled >> shift);
      const uint128 rest = scaled & ((uint128{1} << shift) - 1);
      const uint128 half = uint128{1} << (shift - 1);
      if (rest > half || (rest == half && (units & 1) != 0)) ++units;
    }
  }
  if (units >= kLimit) {
    io::put_fixed(out, day, kDayWidth, kDayDecimals);
    return;
  }

  // Digits from the right: five decimals (with their leading zeros), the point, the whole
  // days (at least one digit); the blanks to the left are already there.
  char* p = out + kDayWidth;
  std::uint64_t decimals = units % kScale;
  for (int i = 0; i < kDayDecimals; ++i, decimals /= 10)
    *--p = static_cast<char>('0' + decimals % 10);
  *--p = '.';
  put_digits_before(p, units / kScale);
}

// Year, blank, day and the gap before the kernel fields: RESULT_ROW_START_LENGTH
// characters, laid down as blanks first and the digits written over them.
char* format_row_start(char* out, std::int32_t year, double frac_day) noexcept {
  static constexpr char kBlankStart[RESULT_ROW_START_LENGTH + 1] = "                           ";
  std::memcpy(out, kBlankStart, RESULT_ROW_START_LENGTH);
  put_year(out, year);
  put_day(out + kYearWidth + 1, frac_day);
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
  ResultFile file(std::make_unique<io::AtomicOutputFile>(target.path, target.display));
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

void CLOSE_RESULT_FILE(ResultFile& file) {
  if (!file.file_) return;
  // Released first: whether commit succeeds or throws, the file is closed afterwards,
  // and a failed commit has already removed its temporary file.
  const std::unique_ptr<io::AtomicOutputFile> output = std::move(file.file_);
  output->commit();
}

}  // namespace no2avk::run
