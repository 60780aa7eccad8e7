/*
 * Turns the argument list into a CommandLine in one pass from left to right. The loop in
 * parse_command_line sorts each argument into directory, flag or option with a value, and
 * apply_option converts the value with a helper for its type and stores it over the default. A
 * repeated option therefore keeps its last value. Conditions that depend on several arguments are
 * settled after the loop, and bad input leaves as std::invalid_argument.
 */
#include "demogen_options.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

namespace no2avk::demogen {
namespace {

// The defaults quoted here are plain text; the effective ones are the initialisers of DemoOptions,
// so both must be changed together.
constexpr std::string_view kUsage =
    "usage: no2avk_demogen DIR [options]\n"
    "Writes a complete synthetic no2avk working directory (all values made up) into DIR.\n"
    "  --measurements N    number of (year, day) pairs in the time file (default 300)\n"
    "  --rng N             random state of the jitter in times and maps (default 1)\n"
    "  --wavelength X      run wavelength in nm (default 440.0)\n"
    "  --latitude X        site latitude in degrees north (default 45.8)\n"
    "  --longitude X       site longitude in degrees east (default 6.9)\n"
    "  --albedo-switch N   1: monthly climatology, other: the albedo below (default 1)\n"
    "  --albedo X          surface albedo of the control file (default 0.05)\n"
    "  --time-file NAME    name of the time file (default meas_times.dat)\n"
    "  --table-layout L    plain|split|surplus|commas|quoted|doubled|wrapped|headers\n"
    "                      (default plain; wrapped: quoted labels over several lines)\n"
    "  --map-layout L      plain|split|surplus|commas (default plain)\n"
    "  --trailing-lines    extra lines after the last record of every table and map\n"
    "  --crlf              CR LF line ends in every file written\n"
    "  --tables K          synthetic|exact (default synthetic; exact implies --maps constant)\n"
    "  --maps K            synthetic|constant (constant: one albedo per month)\n"
    "  --help              this text\n"
    "  --version           the version of the generator\n";

template <typename Enum, std::size_t N>
Enum parse_choice(std::string_view option, std::string_view value,
                  const std::array<std::pair<std::string_view, Enum>, N>& choices) {
  // Names must match exactly, including case; an empty or shortened value falls through to the
  // exception.
  for (const auto& [name, choice] : choices) {
    if (name == value) return choice;
  }
  throw std::invalid_argument(std::string(option) + ": unknown value '" + std::string(value) + "'");
}

// The target type sets the accepted range: a value that overflows it is an error, and for the
// unsigned --rng so is a minus sign. std::from_chars also takes no leading plus or blank.
template <typename Integer>
Integer parse_integer(std::string_view option, std::string_view text) {
  Integer value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops quietly at the first foreign character, so the end must be compared too;
  // otherwise "12x" would pass as 12.
  if (error != std::errc{} || end != text.data() + text.size()) {
    throw std::invalid_argument(std::string(option) + ": not an integer: '" + std::string(text) +
                                "'");
  }
  return value;
}

ControlNumber parse_number(std::string_view option, std::string_view text) {
  // std::from_chars does not accept a leading plus, so it is removed for the conversion only.
  // "+6.9" yields the value 6.9 but keeps its plus in the returned text.
  const std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
  double value = 0.0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The finiteness test is needed because std::from_chars reads "inf" and "nan" successfully.
  if (error != std::errc{} || end != digits.data() + digits.size() || !std::isfinite(value)) {
    throw std::invalid_argument(std::string(option) + ": not a number: '" + std::string(text) +
                                "'");
  }
  return {std::string(text), value};
}

// Applies one option that takes a value.
void apply_option(DemoOptions& options, std::string_view option, std::string_view value,
                  bool& maps_given) {
  if (option == "--measurements") {
    options.measurements = parse_integer<long long>(option, value);
    // Zero is allowed; a signed type is used so that a negative count can be recognised and
    // reported as such.
    if (options.measurements < 0) throw std::invalid_argument("--measurements: negative count");
  } else if (option == "--rng") {
    options.rng = parse_integer<std::uint64_t>(option, value);
  } else if (option == "--wavelength") {
    options.wavelength = parse_number(option, value);
  } else if (option == "--latitude") {
    options.latitude = parse_number(option, value);
  } else if (option == "--longitude") {
    options.longitude = parse_number(option, value);
  } else if (option == "--albedo-switch") {
    // Parsed only to reject text that is not a 32-bit integer. The number is dropped and the typed
    // form kept, so "01" stays "01".
    parse_integer<std::int32_t>(option, value);
    options.albedo_switch = std::string(value);
  } else if (option == "--albedo") {
    options.albedo = parse_number(option, value);
  } else if (option == "--time-file") {
    options.time_file = std::string(value);
  } else if (option == "--table-layout") {
    // The array size must equal the number of rows. With too few rows the spare entries would have
    // empty names, and an empty value would then select the first layout.
    options.table_layout = parse_choice(option, value,
                                        std::array<std::pair<std::string_view, TableLayout>, 8>{{
                                            {"plain", TableLayout::plain},
                                            {"split", TableLayout::split},
                                            {"surplus", TableLayout::surplus},
                                            {"commas", TableLayout::commas},
                                            {"quoted", TableLayout::quoted},
                                            {"doubled", TableLayout::doubled},
                                            {"wrapped", TableLayout::wrapped},
                                            {"headers", TableLayout::headers},
                                        }});
  } else if (option == "--map-layout") {
    options.map_layout = parse_choice(option, value,
                                      std::array<std::pair<std::string_view, MapLayout>, 4>{{
                                          {"plain", MapLayout::plain},
                                          {"split", MapLayout::split},
                                          {"surplus", MapLayout::surplus},
                                          {"commas", MapLayout::commas},
                                      }});
  } else if (option == "--tables") {
    options.tables = parse_choice(option, value,
                                  std::array<std::pair<std::string_view, TableKind>, 2>{{
                                      {"synthetic", TableKind::synthetic},
                                      {"exact", TableKind::exact},
                                  }});
  } else if (option == "--maps") {
    options.maps = parse_choice(option, value,
                                std::array<std::pair<std::string_view, MapKind>, 2>{{
                                    {"synthetic", MapKind::synthetic},
                                    {"constant", MapKind::constant},
                                }});
    // Records that the user chose, even if the choice equals the default, so that "--tables exact
    // --maps synthetic" keeps synthetic maps.
    maps_given = true;
  } else {
    // A flag written with a value, such as "--crlf=1", also ends here, because is_flag compares
    // the whole argument.
    throw std::invalid_argument("unknown option '" + std::string(option) + "'");
  }
}

// Options listed here take no value. If one were left out, "--crlf out" would consume the
// directory as its value. A new flag also needs its own line in the loop of parse_command_line, or
// it would be accepted without effect.
bool is_flag(std::string_view option) {
  return option == "--trailing-lines" || option == "--crlf" || option == "--help" ||
         option == "-h" || option == "--version";
}

}  // namespace

std::string_view usage_text() {
  return kUsage;
}

CommandLine parse_command_line(std::span<const std::string_view> args) {
  CommandLine line;
  bool maps_given = false;
  std::optional<std::filesystem::path> directory;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-" counts as a directory name, not as an option.
    if (!arg.starts_with("-") || arg == "-") {
      if (directory) throw std::invalid_argument("more than one directory given");
      directory = std::filesystem::path(arg);
      continue;
    }
    if (is_flag(arg)) {
      if (arg == "--trailing-lines") line.options.trailing_lines = true;
      if (arg == "--crlf") line.options.crlf = true;
      if (arg == "--help" || arg == "-h") line.help = true;
      if (arg == "--version") line.version = true;
      continue;
    }
    std::string_view value;
    // Splits at the first equals sign, so "--time-file=a=b.dat" gives the value "a=b.dat". The
    // value is cut out before arg is shortened, because both come from the same view.
    if (const auto equals = arg.find('='); equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    } else if (i + 1 < args.size()) {
      // Takes the next argument whatever it looks like, which lets negative numbers through, as in
      // "--longitude -70.5", and advances i so that the loop does not see it again.
      value = args[++i];
    } else {
      throw std::invalid_argument(std::string(arg) + ": value missing");
    }
    apply_option(line.options, arg, value, maps_given);
  }
  // Returns before the directory check, so "--help" works alone. A bad option elsewhere on the
  // line has already thrown by then.
  if (line.help || line.version) return line;
  if (!directory) throw std::invalid_argument("no directory given");
  line.options.directory = *directory;
  // Decided after the loop so that the order of --tables and --maps does not matter.
  if (line.options.tables == TableKind::exact && !maps_given) {
    line.options.maps = MapKind::constant;
  }
  return line;
}

}  // namespace no2avk::demogen
