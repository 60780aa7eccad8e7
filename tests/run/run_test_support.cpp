#include "run/run_test_support.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace no2avk::run::testing {

namespace fs = std::filesystem;

namespace {

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "no2avk-run-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return fs::path(pattern);
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 216 blocks (albedo node outermost, then wavelength, then latitude) of a header line and
// 12 data lines of a label, an integer and 60 values.
std::string kernel_table_text(double at_albedo_0, double at_albedo_1) {
  std::string text;
  for (int a = 0; a < 2; ++a) {
    const std::string value = std::to_string(a == 0 ? at_albedo_0 : at_albedo_1);
    for (int block = 0; block < 108; ++block) {
      text += "block " + std::to_string(block) + "\n";
      for (int d = 1; d <= 12; ++d) {
        text += "lbl " + std::to_string(d);
        for (int k = 0; k < 60; ++k) text += " " + value;
        text += "\n";
      }
    }
  }
  return text;
}

// 360 lines (columns) of 180 values (rows), all alike.
std::string albedo_map_text(double value) {
  char number[32];
  std::snprintf(number, sizeof number, "%.2f", value);
  std::string line;
  for (int i = 0; i < 180; ++i) {
    line += ' ';
    line += number;
  }
  line += '\n';
  std::string text;
  text.reserve(line.size() * 360);
  for (int j = 0; j < 360; ++j) text += line;
  return text;
}

std::string two_digits(int m) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", m);
  return text;
}

// The reference data are written once per test program and shared through links.
class ReferenceData {
 public:
  ReferenceData() : dir_(make_temp_dir()) {
    write_file(dir_ / "no2_avk_sr.dat", kernel_table_text(0.0, 1.0));
    write_file(dir_ / "no2_avk_ss.dat", kernel_table_text(10.0, 11.0));
    for (int m = 1; m <= 12; ++m) {
      write_file(dir_ / ("albedo_" + two_digits(m) + "_380nm.dat"), albedo_map_text(m / 100.0));
      write_file(dir_ / ("albedo_" + two_digits(m) + "_494nm.dat"),
                 albedo_map_text(0.5 + m / 100.0));
    }
  }
  ~ReferenceData() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const fs::path& dir() const noexcept { return dir_; }

 private:
  fs::path dir_;
};

const ReferenceData& reference_data() {
  static const ReferenceData data;
  return data;
}

std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

TempDir::TempDir() : path_(make_temp_dir()) {}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
  write_file(file(name), bytes);
}

std::string TempDir::read(std::string_view name) const {
  return read_file(file(name));
}

bool TempDir::exists(std::string_view name) const {
  return fs::exists(fs::symlink_status(file(name)));
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void TempDir::link_reference_data() const {
  for (const auto& entry : fs::directory_iterator(reference_data().dir())) {
    fs::create_symlink(entry.path(), path_ / entry.path().filename());
  }
}

std::string control_text(const ControlValues& values) {
  return "NO2 averaging kernel run\n"
         "site: test\n"
         "-------------------------\n" +
         values.wavelength + "   wavelength (nm)\n" + "latitude (deg N)\n" + values.latitude +
         "\n" + "longitude (deg E)\n" + values.longitude + "\n" +
         "albedo switch (1 = climatology)\n" + values.albedo_switch + "\n" + "albedo\n" +
         values.albedo + "\n" + "time file\n" + values.time_file + "\n";
}

std::vector<std::string> crlf_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text after the last CR LF: " << bytes.substr(start, 80);
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

ProgramResult run_program(const fs::path& cwd, const std::vector<std::string>& args,
                          std::string_view shell_setup) {
  const TempDir capture;
  std::string command = "cd ";
  command += shell_quote(cwd.string());
  command += " && ";
  if (!shell_setup.empty()) command += std::string(shell_setup) + " && ";
  command += shell_quote(NO2AVK_BINARY);
  for (const std::string& arg : args) {
    command += ' ';
    command += shell_quote(arg);
  }
  command += " >";
  command += shell_quote(capture.file("out").string());
  command += " 2>";
  command += shell_quote(capture.file("err").string());

  ProgramResult result;
  const int raw = std::system(command.c_str());
  if (raw != -1 && WIFEXITED(raw)) {
    result.status = WEXITSTATUS(raw);
  } else if (raw != -1 && WIFSIGNALED(raw)) {
    result.status = 128 + WTERMSIG(raw);
  }
  result.out = capture.read("out");
  result.err = capture.read("err");
  return result;
}

}  // namespace no2avk::run::testing
