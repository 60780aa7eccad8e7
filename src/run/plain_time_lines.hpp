#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "io/record_reader.hpp"
#include "run/meas_times.hpp"

namespace no2avk::run {

// The time file of a long series read on several threads. Nearly every time file is a
// column of plain lines, "2013 123.4567" (blanks, two plain numbers, blanks), and reading
// half a million of them one free-format read after the other took 35 ms, a fifth of a
// whole run. Plain lines can be read anywhere without knowing what came before: each one
// is one whole free-format read of the pair and nothing else, and a blank line is passed
// over as the read passes over it. So the text is cut at line ends into stretches, one
// per thread, each read as plain lines until its end or until a line that is not plain
// (a comma, a slash, one number or three, an exponent, a label ...), a line at the
// capacity of the arrays, or the end of the stretch.
//
// The pairs go into `times` as READ_MEAS_TIMES puts them, the line numbers and the year
// note included, the same doubles (a plain number has exactly one value, read by the
// same conversion). What the plain reading could not take is left to the free-format
// read, from the first line that a stretch did not take on: `resume_offset` and the line
// before it, with `pairs` pairs read. The free-format read then reads on as if it had read
// the pairs itself, so that every outcome (errors, warnings, the end of the file, the
// pairs past the capacity) is that read's.
struct PlainTimeLines {
  std::int32_t pairs = 0;         // pairs read, in times[0 .. pairs)
  std::size_t resume_offset = 0;  // where the free-format read goes on
  long lines_before = 0;          // the lines before it
  long implausible_years = 0;     // as MeasTimesNote counts them, of these pairs
  long first_implausible_line = 0;
  double first_implausible_year = 0;
  bool meanwhile_done = false;  // `meanwhile` was called
};

// Text shorter than this is read by the free-format read alone: a thread takes longer to
// start than such a stretch to read.
inline constexpr std::size_t kPlainStretchBytes = std::size_t{1} << 18;

// Reads the plain lines of `text` (a whole time file) into `times` on up to `threads`
// threads (fewer when the text is short or no thread can be started). The calling
// thread reads a stretch too, or, when `meanwhile` is given, calls it meanwhile (it must
// not throw); not at all when the text is too short to be cut.
// Stretches are at least `stretch_bytes` long (smaller ones serve the tests).
PlainTimeLines read_plain_time_lines(std::string_view text, MeasTimes& times, unsigned threads,
                                     const std::function<void()>& meanwhile = {},
                                     std::size_t stretch_bytes = kPlainStretchBytes);

// READ_MEAS_TIMES on the records of `reader` (the time file's), the plain lines cut into
// stretches of at least `stretch_bytes` for up to `threads` threads. The note's file name
// is left empty.
MeasTimesNote read_meas_times(io::RecordReader& reader, MeasTimes& times,
                              io::ReadObserver* observer, const std::function<void()>& meanwhile,
                              std::size_t stretch_bytes, unsigned threads);

// The threads worth using on this machine (io::job_threads).
unsigned plain_reading_threads() noexcept;

}  // namespace no2avk::run
