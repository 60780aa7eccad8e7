/*
 * Builds the inputs of a run in a test's temporary directory and splits the result text back into
 * lines. The reference data are generated as text once, on first use, and each test directory only
 * receives links to them. load_inputs then writes the control and time files beside the links and
 * reads everything back through the program's own readers, parameters first, since the later steps
 * take the time file, wavelength and site from them.
 */
#include "run/run_test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace no2avk::run::testing {

namespace fs = std::filesystem;
using no2avk::testing::write_file;

namespace {

// 216 blocks (albedo node outermost, then wavelength, then latitude) of a header line and
// 12 data lines of a label, an integer and 60 values.
std::string kernel_table_text(double at_albedo_0, double at_albedo_1) {
  std::string text;
  // The value changes only with the albedo node: the first 108 blocks hold one number and the last
  // 108 the other, with block numbers starting again at 0.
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
  ReferenceData() : dir_("reference-data") {
    write_file(dir_ / "no2_avk_sr.dat", kernel_table_text(0.0, 1.0));
    write_file(dir_ / "no2_avk_ss.dat", kernel_table_text(10.0, 11.0));
    // The two maps cover separate ranges, 0.01 to 0.12 and 0.51 to 0.62, so a value such as 0.57
    // gives away both month (7) and wavelength. Two decimals in the text are enough for all of
    // them.
    for (int m = 1; m <= 12; ++m) {
      write_file(dir_ / ("albedo_" + two_digits(m) + "_380nm.dat"), albedo_map_text(m / 100.0));
      write_file(dir_ / ("albedo_" + two_digits(m) + "_494nm.dat"),
                 albedo_map_text(0.5 + m / 100.0));
    }
  }
  const fs::path& dir() const noexcept { return dir_.path(); }

 private:
  // Must outlive every directory linked to it, or the links dangle.
  TempDir dir_;
};

const ReferenceData& reference_data() {
  static const ReferenceData data;
  return data;
}

}  // namespace

void link_reference_data(const TempDir& dir) {
  for (const auto& entry : fs::directory_iterator(reference_data().dir())) {
    // Throws if the name already exists, so a directory can be linked only once; load_inputs
    // already does it.
    fs::create_symlink(entry.path(), dir.path() / entry.path().filename());
  }
}

std::string control_text(const ControlValues& values) {
  // The wavelength shares a line with its label, the other values follow theirs; an extra line
  // would shift all later values.
  return "NO2 averaging kernel run\n"
         "site: test\n"
         "-------------------------\n" +
         values.wavelength + "   wavelength (nm)\n" + "latitude (deg N)\n" + values.latitude +
         "\n" + "longitude (deg E)\n" + values.longitude + "\n" +
         "albedo switch (1 = climatology)\n" + values.albedo_switch + "\n" + "albedo\n" +
         values.albedo + "\n" + "time file\n" + values.time_file + "\n";
}

RUN_PARAMS params_naming(std::string name) {
  RUN_PARAMS params;
  // Pads a short name with blanks, but also cuts one longer than the field.
  name.resize(TIME_FILE_WIDTH, ' ');
  params.TIME_FILE = name;
  return params;
}

std::vector<std::string> crlf_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    // "a\r\nb" returns just "a" and records a failure without stopping the caller; a lone LF stays
    // inside its line.
    if (end == std::string::npos) {
      ADD_FAILURE() << "text after the last CR LF: " << bytes.substr(start, 80);
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

void load_inputs(const TempDir& dir, const std::string& times, LoadedInputs& inputs) {
  link_reference_data(dir);
  dir.write(CONTROL_FILE, control_text(ControlValues{}));
  dir.write("times.dat", times);
  inputs.params = READ_CONTROL_FILE(dir.path());
  READ_MEAS_TIMES(dir.path(), inputs.params, inputs.meas);
  // A failure returns from here with tables and site not loaded, while the calling test carries
  // on.
  ASSERT_EQ(CHECK_RUN_PARAMS(inputs.params), RangeMessage::kNone);
  refdata::LOAD_AVK_TABLES(dir.path(), inputs.tables);
  inputs.site = refdata::LOAD_SITE_ALBEDO(dir.path(), inputs.params.WAVELENGTH,
                                          inputs.params.LATITUDE, inputs.params.LONGITUDE);
}

}  // namespace no2avk::run::testing
