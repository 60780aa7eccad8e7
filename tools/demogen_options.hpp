// Command line of the demo-data generator.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace no2avk::demogen {

// How the 62 values of a kernel-table data record and the block headers are laid out.
enum class TableLayout { plain, split, surplus, commas, quoted, doubled, wrapped, headers };

// How the 180 values of an albedo-map record are laid out.
enum class MapLayout { plain, split, surplus, commas };

// Plausible smooth values, or values whose interpolation is exact (demogen_exact.hpp).
enum class TableKind { synthetic, exact };
enum class MapKind { synthetic, constant };

// A number for the control file: written as the user typed it, used as its value.
struct ControlNumber {
  std::string text;
  double value = 0.0;
};

struct DemoOptions {
  std::filesystem::path directory;
  long long measurements = 300;
  std::uint64_t rng = 1;
  ControlNumber wavelength{"440.0", 440.0};
  ControlNumber latitude{"45.8", 45.8};
  ControlNumber longitude{"6.9", 6.9};
  std::string albedo_switch = "1";
  ControlNumber albedo{"0.05", 0.05};
  std::string time_file = "meas_times.dat";
  TableLayout table_layout = TableLayout::plain;
  MapLayout map_layout = MapLayout::plain;
  TableKind tables = TableKind::synthetic;
  MapKind maps = MapKind::synthetic;
  bool trailing_lines = false;
  bool crlf = false;
};

struct CommandLine {
  DemoOptions options;
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name; throws std::invalid_argument with a
// one-line reason on a bad option or value.
CommandLine parse_command_line(std::span<const std::string_view> args);

std::string_view usage_text();

}  // namespace no2avk::demogen
