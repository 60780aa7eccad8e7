#include "e2e/e2e_support.hpp"

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace no2avk::e2e {
namespace {

std::string shell_quoted(std::string_view word) {
  std::string text(1, '\'');
  text += word;
  text += '\'';
  return text;
}

std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Label of a header line: the words, blanks up to column 34, a colon and a blank.
std::string header_label(std::string_view words) {
  std::string label(words);
  label.resize(34, ' ');
  return label + ": ";
}

// fixed(6.2); a longitude of -100 or less is written in the width it needs.
std::string header_value(double value) {
  return formatted(value <= -100.0 ? "%.2f" : "%6.2f", value);
}

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "no2avk_e2e_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path ScratchDir::work(std::string_view name) const {
  const std::filesystem::path dir = root_ / name;
  std::filesystem::create_directories(dir);
  return dir;
}

RunResult run_in(const std::filesystem::path& directory, const std::string& command) {
  const std::filesystem::path out =
      directory.parent_path() / (directory.filename().string() + ".out");
  const std::filesystem::path err =
      directory.parent_path() / (directory.filename().string() + ".err");
  const std::string line = "cd " + shell_quoted(directory.string()) + " && " + command + " >" +
                           shell_quoted(out.string()) + " 2>" + shell_quoted(err.string());
  const int status = std::system(line.c_str());
  RunResult result;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_bytes(out);
  result.err = read_bytes(err);
  return result;
}

RunResult run_program(const std::filesystem::path& directory) {
  return run_in(directory, shell_quoted(NO2AVK_BINARY));
}

RunResult run_demogen(const std::filesystem::path& directory,
                      const std::vector<std::string>& options) {
  std::string command = shell_quoted(NO2AVK_DEMOGEN) + " " + shell_quoted(directory.string());
  for (const std::string& option : options) {
    command += ' ';
    command += shell_quoted(option);
  }
  return run_in(directory, command);
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string first_difference(std::string_view expected, std::string_view actual) {
  if (expected == actual) return {};
  const auto want = split_lines(expected);
  const auto got = split_lines(actual);
  for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string w = i < want.size() ? want[i] : "<no line>";
    const std::string g = i < got.size() ? got[i] : "<no line>";
    if (w == g) continue;
    std::size_t column = 0;
    while (column < w.size() && column < g.size() && w[column] == g[column]) ++column;
    const std::size_t from = column < 30 ? 0 : column - 30;
    std::ostringstream report;
    report << "line " << i + 1 << " differs from column " << column + 1 << "\n  expected: ..."
           << w.substr(std::min(from, w.size()), 80) << "\n  actual:   ..."
           << g.substr(std::min(from, g.size()), 80) << "\n  (sizes " << expected.size() << " and "
           << actual.size() << " bytes)";
    return report.str();
  }
  return "files differ in line ends only";
}

std::string exponent_field(double value) {
  if (value == 0.0) return "0.0000E+00";
  // %.3e gives D.DDDe+XX with 1 <= mantissa < 10; the field wants 0.1 <= mantissa < 1.
  char text[32];
  std::snprintf(text, sizeof text, "%.3e", std::fabs(value));
  const std::string s = text;
  const int exponent = std::atoi(s.c_str() + 6) + 1;
  char field[32];
  std::snprintf(field, sizeof field, "%s.%c%c%c%cE%c%02d", value < 0 ? "-" : "0", s[0], s[2], s[3],
                s[4], exponent < 0 ? '-' : '+', std::abs(exponent));
  return field;
}

bool exponent_field_is_stable(double value, double relative) {
  return exponent_field(value * (1.0 + relative)) == exponent_field(value * (1.0 - relative));
}

std::string result_header(double latitude_in, double longitude_in, double wavelength) {
  const std::string crlf = "\r\n";
  return "% NO2 column averaging kernels" + crlf + header_label("% Latitude (\xB0)") +
         header_value(latitude_in) + crlf + header_label("% Longitude (\xB0)") +
         header_value(longitude_in) + crlf + header_label("% Wavelength (nm)") +
         header_value(wavelength) + crlf +
         "% Year  Fractional day    NO2 column AVK (altitude range: 0.5-59.5km/step 1km)" + crlf;
}

std::string result_row(int year, double fractional_day, const std::vector<double>& profile) {
  char start[64];
  std::snprintf(start, sizeof start, "%6d %12.5f        ", year, fractional_day);
  std::string row = start;
  for (const double value : profile) {
    row += ' ';
    row += exponent_field(value);
  }
  row += "\r\n";
  return row;
}

double local_solar_time(double day, double hour, double longitude_east) {
  // The series coefficients are single-precision numbers, widened.
  const double gamma = ((day - 1.0) * static_cast<double>(6.28318f)) / 365.0;
  const double minutes =
      ((((std::cos(gamma) * static_cast<double>(0.001868f) + static_cast<double>(0.000075f)) -
         std::sin(gamma) * static_cast<double>(0.032077f)) -
        std::cos(gamma * 2.0) * static_cast<double>(0.014615f)) -
       std::sin(gamma * 2.0) * static_cast<double>(0.04089f)) *
      static_cast<double>(229.18f);
  return minutes / 60.0 + (hour + longitude_east / 15.0);
}

}  // namespace no2avk::e2e
