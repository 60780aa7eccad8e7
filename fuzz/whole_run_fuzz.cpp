// Fuzz target for a whole run: the input is a control file and a time file, separated by
// the first byte 0x1E (the ASCII record separator; without one the time file is empty).
// Both are written into a working directory of this process, which holds small fixed
// kernel tables and albedo maps written once at start-up, and the run is made in-process.
//
// Besides crashes, leaks, undefined behaviour and hangs, every run is checked for:
//   - a file fault (io::FileError) leaving the old result file byte-identical and the
//     directory without any new file (no temporary file, no created input file);
//   - a range message leaving the old result file byte-identical, with status 1;
//   - a completed run writing five CR LF header lines and one 687-character line per
//     measurement;
//   - no warning on the diagnostics stream but those of numbers a read leaves unread (a
//     decimal comma, more numbers after a time pair) and those of times a user cannot
//     have meant (years outside 1900 ... 2100, times outside twilight), and no other
//     exception escaping the run.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "io/error.hpp"
#include "run/run.hpp"

namespace {

namespace fs = std::filesystem;

constexpr char kSeparator = '\x1e';
constexpr std::string_view kOldResult = "old result: must survive every failed run\r\n";

fs::path g_dir;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "whole run check failed: %s\n", what.c_str());
  std::abort();
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string fixed4(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

// Small tables and maps: each record holds a few values and null values for the rest (a
// null value leaves its element as it was, zero in a fresh table), so that a run loads in
// a few milliseconds even with the coverage instrumentation of the reader. The values
// differ by table, block, day and month, so that the interpolation has something to do.
std::string kernel_table(int table) {
  std::string text;
  for (int block = 0; block < 216; ++block) {
    text += "block " + std::to_string(block + 1) + " of a fuzzing table\n";
    for (int day = 1; day <= 12; ++day) {
      const double low = 0.1 + 0.02 * day + 0.001 * (block % 7) + 0.05 * table;
      const double high = 0.9 + 0.01 * (block % 11) - 0.003 * day;
      text += "d" + std::to_string(day) + " " + std::to_string(day) + " " + fixed4(low) + " " +
              fixed4(1.5 * low) + " 56* " + fixed4(high) + " " + fixed4(0.8 * high) + "\n";
    }
  }
  return text;
}

std::string albedo_map(int month, int wavelength_set) {
  std::string text;
  for (int column = 0; column < 360; ++column) {
    const double base = 0.05 + 0.01 * month + 0.0001 * column + 0.02 * wavelength_set;
    for (int band = 0; band < 6; ++band) {
      text += fixed4(base + 0.1 * band) + (band < 5 ? " 29* " : " 29*\n");
    }
  }
  return text;
}

void remove_work_dir() {
  std::error_code ignored;
  fs::remove_all(g_dir, ignored);
}

std::size_t entries_in_work_dir() {
  std::size_t count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(g_dir)) {
    (void)entry;
    ++count;
  }
  return count;
}

// Five CR LF header lines (lines 2-4 of 42 characters, or 43 for a longitude that needs
// seven), then one line of 687 characters and CR LF per measurement.
void check_result_layout(const std::string& result, std::int32_t measurements) {
  const std::size_t data_bytes = std::size_t{689} * static_cast<std::size_t>(measurements);
  if (result.size() != 244 + data_bytes && result.size() != 245 + data_bytes) {
    fail("result file of " + std::to_string(result.size()) + " bytes for " +
         std::to_string(measurements) + " measurements");
  }
  std::size_t pos = 0;
  for (int line = 0; line < 5; ++line) {
    const std::size_t end = result.find("\r\n", pos);
    if (end == std::string::npos) fail("header line without CR LF");
    pos = end + 2;
  }
  if (result.size() - pos != data_bytes) fail("header of unexpected length");
  if (result.compare(0, 32, "% NO2 column averaging kernels\r\n") != 0) fail("header line 1");
  for (; pos < result.size(); pos += 689) {
    const std::string_view line = std::string_view(result).substr(pos, 689);
    if (line.substr(687) != "\r\n") fail("data line not of 687 characters");
    // The blanks between the fields: column 7, columns 20-27, and one before each of the
    // 60 kernel values.
    bool blanks = line[6] == ' ' && line.substr(19, 8) == "        ";
    for (int k = 0; k < 60; ++k) blanks = blanks && line[27 + 11 * k] == ' ';
    if (!blanks) fail("data line fields out of place: " + std::string(line.substr(0, 60)));
  }
}

// "no2avk: FILE:LINE: warning: '45,8' reads as 45 followed by 8: a decimal comma?" and
// "no2avk: FILE:LINE: warning: N lines hold more numbers after their pair, ...".
bool is_unread_number_warning(std::string_view line) {
  if (!line.starts_with("no2avk: ") || line.find(": warning: ") == std::string_view::npos) {
    return false;
  }
  return line.ends_with(": a decimal comma?") ||
         line.find(" more numbers after ") != std::string_view::npos;
}

// "no2avk: FILE:LINE: warning: N measurements have years outside 1900 ... 2100, e.g. Y" and
// "no2avk: FILE:LINE: warning: N of M measurements are in daylight or at night ...": any
// time file may hold such times.
bool is_implausible_time_warning(std::string_view line) {
  if (!line.starts_with("no2avk: ") || line.find(": warning: ") == std::string_view::npos) {
    return false;
  }
  return line.find(" measurements have years outside ") != std::string_view::npos ||
         line.find(" measurements are in daylight or at night ") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "no2avk-fuzz-run-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  g_dir = pattern;
  std::atexit(remove_work_dir);
  write_file(g_dir / "no2_avk_sr.dat", kernel_table(0));
  write_file(g_dir / "no2_avk_ss.dat", kernel_table(1));
  for (int month = 1; month <= 12; ++month) {
    const std::string mm = (month < 10 ? "0" : "") + std::to_string(month);
    write_file(g_dir / ("albedo_" + mm + "_380nm.dat"), albedo_map(month, 0));
    write_file(g_dir / ("albedo_" + mm + "_494nm.dat"), albedo_map(month, 1));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find(kSeparator);
  const std::string_view control = input.substr(0, split);
  const std::string_view times =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  write_file(g_dir / "input_file_no2_avk.dat", control);
  write_file(g_dir / "times.dat", times);
  write_file(g_dir / "no2_avk_output.dat", kOldResult);
  const std::size_t entries = entries_in_work_dir();

  std::ostringstream diagnostics;
  try {
    const no2avk::run::RunOutcome outcome = no2avk::run::run(g_dir, diagnostics);
    const int status = outcome.message == no2avk::run::RangeMessage::kNone ? 0 : 1;
    if (outcome.exit_status != status)
      fail("run returned status " + std::to_string(outcome.exit_status));
    const std::string result = read_file(g_dir / "no2_avk_output.dat");
    if (outcome.message != no2avk::run::RangeMessage::kNone) {
      if (outcome.result_written || result != kOldResult) fail("range message, result written");
    } else {
      if (!outcome.result_written) fail("run completed without writing the result");
      check_result_layout(result, outcome.measurements);
    }
  } catch (const no2avk::io::FileError& error) {
    if (read_file(g_dir / "no2_avk_output.dat") != kOldResult) {
      fail(std::string("old result changed after: ") + error.what());
    }
    if (std::string_view(error.what()).find('\n') != std::string_view::npos) {
      fail(std::string("report spans lines: ") + error.what());
    }
  } catch (const std::exception& error) {
    fail(std::string("exception escaped the run: ") + error.what());
  }
  if (entries_in_work_dir() != entries) fail("the run left a file behind or removed one");
  // Other warnings are only for time files of more pairs than a fuzzing input can hold,
  // or for maps that the fixed ones are not.
  std::istringstream warnings(diagnostics.str());
  for (std::string line; std::getline(warnings, line);) {
    if (!is_unread_number_warning(line) && !is_implausible_time_warning(line)) {
      fail("unexpected warning: " + line);
    }
  }
  return 0;
}
