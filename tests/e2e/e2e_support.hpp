// Helpers of the end-to-end tests: scratch working directories, running the real program
// and the demo generator, and an independent rendering of the expected result file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace no2avk::e2e {

// A fresh directory under the system temporary directory, removed again at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // A working directory below the scratch directory (created on first use).
  std::filesystem::path work(std::string_view name = "work") const;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

struct RunResult {
  int exit_status = -1;
  std::string out;
  std::string err;
};

// Runs `command` (already quoted) in `directory`, capturing standard output and error in
// files beside the directory.
RunResult run_in(const std::filesystem::path& directory, const std::string& command);

// Runs no2avk in `directory`.
RunResult run_program(const std::filesystem::path& directory);

// Runs the demo generator for `directory` with the given options.
RunResult run_demogen(const std::filesystem::path& directory,
                      const std::vector<std::string>& options);

std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, std::string_view bytes);
std::vector<std::string> split_lines(std::string_view text);  // at LF, without the LF

// First line where two files differ, as a readable report ("" when they are equal).
std::string first_difference(std::string_view expected, std::string_view actual);

// ----- independent rendering of result-file fields -----

// A kernel value the way the result file shows it: 0.DDDDE+XX, -.DDDDE+XX, 0.0000E+00.
std::string exponent_field(double value);

// True when value * (1 +- relative) renders the same: no rounding tie is near.
bool exponent_field_is_stable(double value, double relative);

// The five header lines of a result file, each with CR LF.
std::string result_header(double latitude_in, double longitude_in, double wavelength);

// One data line with CR LF: year, fractional day and the 60 kernels.
std::string result_row(int year, double fractional_day, const std::vector<double>& profile);

// Local apparent solar time (hours) at Greenwich time `hour` on whole day of year `day` of a
// common or leap year, for a site at `longitude_east` (Spencer's equation of time).
double local_solar_time(double day, double hour, double longitude_east);

}  // namespace no2avk::e2e
