// Writers of the files of a no2avk working directory, one per file kind.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "demogen_fields.hpp"
#include "demogen_options.hpp"
#include "demogen_times.hpp"

namespace no2avk::demogen {

// A whole text file built in memory and written in one go.
class TextFile {
 public:
  explicit TextFile(bool crlf, std::size_t expected_size = 0);
  void put(std::string_view text) { text_.append(text); }
  void put(char c) { text_.push_back(c); }
  void end_line();
  // Throws std::runtime_error when the file cannot be written.
  void save(const std::filesystem::path& path) const;

 private:
  std::string text_;
  bool crlf_;
};

// Name under which the program opens the time file: the first 30 characters of the control
// file's name field without leading and trailing blanks (empty when the field is blank).
std::string time_file_name_as_opened(std::string_view name_field);

void write_control_file(const std::filesystem::path& path, const DemoOptions& options);

// One "YEAR  DAY.FRACTION" line per measurement, the day with five decimals.
void write_time_file(const std::filesystem::path& path, std::span<const MeasurementTime> times,
                     bool crlf);

// `values` holds the 2 x 6 x 18 x 12 x 60 kernels in file order (level fastest, then day,
// latitude, wavelength, albedo); they are written with six significant digits.
void write_kernel_table(const std::filesystem::path& path, Twilight twilight,
                        std::span<const double> values, TableLayout layout, bool trailing_lines,
                        bool crlf);

// `ten_thousandths` holds the 360 x 180 albedos in file order (latitude row fastest, then
// longitude column), as whole ten-thousandths.
void write_albedo_map(const std::filesystem::path& path, std::span<const int> ten_thousandths,
                      MapLayout layout, bool trailing_lines, bool crlf);

}  // namespace no2avk::demogen
