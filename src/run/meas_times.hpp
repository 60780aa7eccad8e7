#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "run/run_params.hpp"

namespace no2avk::io {
class ReadObserver;
}

namespace no2avk::run {

inline constexpr std::int32_t MAX_MEAS = 500000;

// The years a measurement series plausibly has. A year written with two digits (13 for
// 2013) or mistyped (3013) lies outside, and so beyond what the tools that read a NetCDF
// result decode: xarray holds times in 64-bit nanoseconds, which span 1678 ... 2262.
inline constexpr double kFirstPlausibleYear = 1900.0;
inline constexpr double kLastPlausibleYear = 2100.0;
constexpr bool plausible_year(double year) noexcept {
  return year >= kFirstPlausibleYear && year <= kLastPlausibleYear;
}
// "1900 ... 2100", as the warnings write the bounds.
std::string plausible_years_text();

// The measurement times of the run, in the order of the time file. The arrays have room
// for MAX_MEAS values each and are allocated once, uninitialised, so that capacity a run
// does not use is never touched; only the first N_MEAS elements have meaning.
struct MeasTimes {
  MeasTimes();

  std::unique_ptr<double[]> MEAS_YEAR;      // year as read, fraction included
  std::unique_ptr<double[]> MEAS_FRAC_DAY;  // day of year as read, fraction included
  std::unique_ptr<double[]> MEAS_DAY;       // whole day: the day truncated toward zero
  std::unique_ptr<double[]> MEAS_HOUR;      // (day - whole day) * 24, universal time
  // The line of the time file where the pair begins, for the warnings that name one.
  std::unique_ptr<long[]> MEAS_LINE;
  std::int32_t N_MEAS = 0;

  std::span<const double> years() const noexcept { return {MEAS_YEAR.get(), used()}; }
  std::span<const double> frac_days() const noexcept { return {MEAS_FRAC_DAY.get(), used()}; }
  // Empty once given up (release_split_days).
  std::span<const double> days() const noexcept { return {MEAS_DAY.get(), MEAS_DAY ? used() : 0}; }
  std::span<const double> hours() const noexcept {
    return {MEAS_HOUR.get(), MEAS_HOUR ? used() : 0};
  }
  std::span<const long> lines() const noexcept { return {MEAS_LINE.get(), used()}; }

  // Gives up the whole days and the hours, which core::split_day makes again from the
  // days as read, bit for bit: a loop given no days and hours splits each day itself. A
  // NetCDF run, which needs the memory for its result, gives them up once its
  // measurements are in time order.
  void release_split_days() noexcept {
    MEAS_DAY.reset();
    MEAS_HOUR.reset();
  }

  // Sets measurement i (below MAX_MEAS) to the pair (year, day) read at line `line`: the
  // year and day as read, the whole day and the hour split off the day.
  void put_pair(std::size_t i, double year, double day, long line) noexcept;

  // The bytes the arrays take.
  static constexpr std::size_t kBytes = MAX_MEAS * (4 * sizeof(double) + sizeof(long));

 private:
  std::size_t used() const noexcept { return static_cast<std::size_t>(N_MEAS); }
};

// What READ_MEAS_TIMES noticed beyond the values themselves.
struct MeasTimesNote {
  std::string file;                   // name of the time file as reports show it
  long first_ignored_line = 0;        // first non-blank line past MAX_MEAS pairs; 0: none
  long number_lines = 0;              // lines holding more numbers after their pair
  long first_number_line = 0;         // the first of them; 0: none
  long implausible_years = 0;         // measurements whose year is not plausible_year
  long first_implausible_line = 0;    // the line of the first of them; 0: none
  double first_implausible_year = 0;  // its year
  // The warning line (without program name and line end), empty when nothing was ignored;
  // ignored_text() is its text after "FILE:LINE: warning: ".
  std::string warning() const;
  std::string ignored_text() const;
  // The same for the numbers after the pairs: "FILE:LINE: warning: N lines hold more
  // numbers after their pair, which are ignored (first at line LINE)"; empty for none.
  std::string numbers_warning() const;
  std::string numbers_text() const;
  // The same for the years: "FILE:LINE: warning: N measurements have years outside 1900
  // ... 2100, e.g. YEAR" at the line of the first; empty for none.
  std::string years_warning() const;
  std::string years_text() const;
};

// READ_MEAS_TIMES: reads the time file named by TIME_FILE (without its leading and
// trailing blanks) in the working directory `dir` into `times`: one free-format read of
// two reals (year, day) per measurement, at most MAX_MEAS reads. The end of the file ends
// the list; a pair cut short by it is dropped. The whole day is std::trunc of the day, so
// days of any magnitude are well defined; the hour is the remaining fraction times 24.
// Anything after MAX_MEAS pairs is not read; the note then says where it begins.
// The note also counts the lines that hold more numbers after the values of their pair
// (two pairs on one line: the second is not read), and the measurements whose year is not
// plausible. Throws io::FileError for a missing
// file or a value that is not a number; before the first pair with a hint that the file
// has no header line.
//
// `observer`, when given, watches every read of a pair (reals: the year and the day as
// they stand after it), the last one that meets the end of the file included.
//
// `meanwhile`, when given, is called once on the calling thread while the plain lines of
// a long file are read on others (plain_time_lines.hpp), or before the read of a short
// one; it must not throw. A run loads its reference data there.
MeasTimesNote READ_MEAS_TIMES(const std::filesystem::path& dir, const RUN_PARAMS& params,
                              MeasTimes& times, io::ReadObserver* observer = nullptr,
                              const std::function<void()>& meanwhile = {});

}  // namespace no2avk::run
