#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "record/measurement_record.hpp"
#include "refdata/avk_table.hpp"
#include "run/run_params.hpp"

namespace no2avk::io {
class AtomicOutputFile;
}

namespace no2avk::run {

inline constexpr const char* RESULT_FILE = "no2_avk_output.dat";

// Lengths of the result file's lines, without the CR LF that ends each of them.
inline constexpr std::size_t RESULT_ROW_LENGTH = 687;
inline constexpr std::size_t RESULT_LINE_END_LENGTH = 2;
inline constexpr std::size_t RESULT_ROW_BYTES = RESULT_ROW_LENGTH + RESULT_LINE_END_LENGTH;
// A data line is the measurement's year and day (RESULT_ROW_START_LENGTH characters) and
// then the kernel fields of its profile (KERNEL_FIELDS_LENGTH), which depend on the
// profile alone and can be formatted once for every line that shows the same profile.
inline constexpr std::size_t RESULT_ROW_START_LENGTH = 27;
inline constexpr std::size_t KERNEL_FIELDS_LENGTH = RESULT_ROW_LENGTH - RESULT_ROW_START_LENGTH;
using KernelFields = std::span<const char, KERNEL_FIELDS_LENGTH>;

// The result file while it is being written. It is written into a temporary file beside
// no2_avk_output.dat and only CLOSE_RESULT_FILE puts it in place: until then, and after any
// failure, an existing result file is left exactly as it was.
class ResultFile {
 public:
  explicit ResultFile(std::unique_ptr<io::AtomicOutputFile> file) noexcept;
  ResultFile(ResultFile&&) noexcept;
  ResultFile& operator=(ResultFile&&) noexcept;
  ~ResultFile();

  io::AtomicOutputFile& output() noexcept { return *file_; }

 private:
  friend void CLOSE_RESULT_FILE(ResultFile& file);

  std::unique_ptr<io::AtomicOutputFile> file_;
};

// The five header lines, CR LF included (244 bytes for header values of ordinary width):
// the site as written in the control file and the wavelength, each as fixed(6.2). A
// longitude of -100 or less does not fit six characters; it is written with two decimals
// in seven rather than as asterisks.
std::string result_header(const RUN_PARAMS& params);

// The length of a result file of `rows` data lines: the header and RESULT_ROW_BYTES a line.
std::size_t result_file_length(const RUN_PARAMS& params, std::int32_t rows);

// Whether the integer(6) year field of a data line shows `year` in digits
// (record/measurement_record.hpp).
using record::result_year_shown;

// Formats one data line of RESULT_ROW_LENGTH characters at `out` (no line end): year as
// integer(6), a blank, the day as fixed(12.5), eight blanks, then for each level a blank
// and the kernel value as exponent(10.4). Returns the position past the line.
char* format_result_row(char* out, std::int32_t year, double frac_day,
                        std::span<const double, refdata::N_ALT> profile) noexcept;

// The kernel part of a data line, KERNEL_FIELDS_LENGTH characters at `out`: for each level
// a blank and the value as exponent(10.4). Returns the position past it.
char* format_kernel_fields(char* out, std::span<const double, refdata::N_ALT> profile) noexcept;

// OPEN_RESULT_FILE: starts no2_avk_output.dat in the working directory `dir` and writes the
// header. Throws io::FileError when the temporary file cannot be created or written.
ResultFile OPEN_RESULT_FILE(const std::filesystem::path& dir, const RUN_PARAMS& params);

// WRITE_RESULT_ROW: appends one data line and its CR LF, formatted in the output buffer.
void WRITE_RESULT_ROW(ResultFile& file, std::int32_t year, double frac_day,
                      std::span<const double, refdata::N_ALT> profile);

// The same line from the kernel fields of its profile, formatted before by
// format_kernel_fields: only the year and the day are formatted here.
void WRITE_RESULT_ROW(ResultFile& file, std::int32_t year, double frac_day,
                      KernelFields kernel_fields);

// The text result as a sink of the measurement loop: each record becomes its data line.
// The kernel fields of each distinct profile are formatted once, when the loop hands it
// over fresh, and copied into every later line that shows it (record::MeasurementRecord's
// profile places). The room for them is allocated here, none per measurement.
//
// The fields of a place are kept with the profile they were formatted from: a fresh
// profile whose doubles are those already formatted (one handed over ahead, formatted on
// the thread that computed it) is not formatted again.
class ResultRows final : public record::MeasurementSink {
 public:
  explicit ResultRows(ResultFile& file);
  void take(const record::MeasurementRecord& record) override;
  void take_ahead(std::size_t place,
                  std::span<const double, refdata::N_ALT> profile) noexcept override;

 private:
  void format_place(std::size_t place, std::span<const double, refdata::N_ALT> profile) noexcept;

  ResultFile& file_;
  std::unique_ptr<std::array<char, KERNEL_FIELDS_LENGTH>[]> fields_;      // per profile place
  std::unique_ptr<std::array<double, refdata::N_ALT>[]> formatted_from_;  // per place
  std::unique_ptr<bool[]> formatted_;                                     // per place
};

// CLOSE_RESULT_FILE: flushes and puts the file in place of no2_avk_output.dat. The file is
// closed afterwards whether that succeeds or throws; a second call does nothing.
void CLOSE_RESULT_FILE(ResultFile& file);

}  // namespace no2avk::run
