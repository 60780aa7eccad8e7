// no2avk: NO2 column averaging kernels for one site and wavelength, one profile per
// measurement time. All logic lives in the libraries; this file turns the command line
// into a run and the run's end into output and an exit status.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/check.hpp"
#include "check/report_kinds.hpp"
#include "io/error.hpp"
#include "io/number_text.hpp"
#include "refdata/avk_table.hpp"
#include "run/global_attributes.hpp"
#include "run/meas_times.hpp"
#include "run/run.hpp"
#include "run/run_params.hpp"
#include "run/twilight_times.hpp"
#include "safety/input_file.hpp"
#include "safety/standard_descriptors.hpp"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 2;

constexpr std::string_view kUsageLine =
    "usage: no2avk [--netcdf [--station NAME] [--attribute NAME=VALUE]...] "
    "[--unreduced-local-time] [DIR] | --check [DIR] | --help | --version";

constexpr std::string_view kHelp =
    "Usage: no2avk [--unreduced-local-time] [DIR]\n"
    "       no2avk --netcdf [--station NAME] [--attribute NAME=VALUE]...\n"
    "                       [--unreduced-local-time] [DIR]\n"
    "       no2avk --check [DIR]\n"
    "       no2avk --help | --version\n"
    "\n"
    "Computes NO2 column averaging kernels for one site and one wavelength: a profile of\n"
    "60 values (0.5 to 59.5 km) for every measurement time, interpolated from pre-computed\n"
    "sunrise and sunset kernel tables and a monthly surface albedo climatology.\n"
    "A measurement takes the sunrise table when its local time of day (the local\n"
    "apparent solar time reduced to 0..24 h) is at most 12 h, else the sunset table:\n"
    "a dawn east of about 90 E or a dusk west of about 90 W falls on another UT day than\n"
    "its local day, so its local time from the UT hour lies beyond 24 h or below 0 h.\n"
    "\n"
    "Works in DIR (default: the current directory), which holds the input files:\n"
    "  input_file_no2_avk.dat          control file: wavelength, latitude, longitude,\n"
    "                                  albedo switch, albedo, name of the time file\n"
    "  (the time file)                 one 'year day-of-year' pair per measurement\n"
    "  no2_avk_sr.dat, no2_avk_ss.dat  sunrise and sunset kernel tables\n"
    "  albedo_MM_380nm.dat             monthly albedo maps, MM = 01..12, for wavelengths\n"
    "  albedo_MM_494nm.dat             below 450 nm (380 nm maps) or from 450 nm (494 nm)\n"
    "and writes the result file no2_avk_output.dat there. The result file is replaced only\n"
    "by a run that succeeds; no input file is ever created or changed.\n"
    "\n"
    "The control file has 14 lines: three header lines, the wavelength on line 4, then a\n"
    "label line before each further value: latitude (line 6), longitude (8), albedo\n"
    "switch (10), albedo (12) and the time-file name (14). Text after a value is a label;\n"
    "a decimal comma is not: 45,8 reads as 45 (a warning says so).\n"
    "\n"
    "A wavelength, latitude or longitude out of range is reported on standard output and\n"
    "nothing is written. When the albedo comes from the climatology (switch 1), a month\n"
    "whose site albedo lies outside 0..1 (a fill value or a damaged map around the site)\n"
    "is reported on standard error as a warning, and so are measurement years outside\n";

// After the bounds of plausible years.
constexpr std::string_view kHelpAfterYears = " (a typo such as 3013); the run goes on unchanged.\n";

// After the warning of times outside twilight (twilight_help).
constexpr std::string_view kHelpOptions =
    "\n"
    "--unreduced-local-time  chooses the table by the local solar time not reduced to\n"
    "  0..24 h (sunrise when at most 12 h), as earlier versions did: for comparison,\n"
    "  the same text result as theirs. Combines with --netcdf and DIR, not --check.\n"
    "\n"
    "--netcdf [DIR]  the same run, but writes no2_avk_output.nc instead of the text\n"
    "  result: a NetCDF-4 file (CF-1.8), the time series of one station, with the\n"
    "  kernels avk(time, altitude), decoded measurement times in time order, and per\n"
    "  measurement its line in the time file (measurement), the table (twilight), the\n"
    "  local solar time that chose it (of day, or unreduced with --unreduced-local-time),\n"
    "  the albedo of its profile and the solar zenith angle at the site. The text result\n"
    "  file is left untouched.\n"
    "  A build without the netCDF library answers with an error (exit status 2).\n"
    "  --station NAME  the station's name (default: the name of the directory)\n"
    "  --attribute NAME=VALUE  a global attribute (institution, references, comment,\n"
    "    title, ...), as often as needed; not Conventions, featureType, source,\n"
    "    history, albedo_source or time_file, which the program writes itself\n"
    "\n"
    "--check [DIR]  reads every input file as a run would, writes no result file,\n"
    "  and reports on standard output, as FILE:LINE: warning: TEXT, what loads\n"
    "  without an error but gives wrong or doubtful values:\n";

// After the kinds of report of the check mode.
constexpr std::string_view kHelpEnd =
    "  It ends with one line: no2avk: checked N files: W warnings.\n"
    "\n"
    "Exit status: 0 = result written; 1 = refused (a value out of range, reported on\n"
    "standard output); 2 = a file or command-line error (reported on standard error as\n"
    "FILE:LINE: what went wrong). With --check: 0 when nothing was found, 1 when there\n"
    "were warnings, 2 after a file error (every missing input file is named).\n";

// The warning of times outside twilight, with the bounds a run applies.
std::string twilight_help() {
  using no2avk::io::shortest_text;
  return "\nThe kernels are for twilight: when more than " +
         std::to_string(no2avk::run::kMostOutsideTwilightPercent) +
         " % of the times have a solar zenith\n"
         "angle below " +
         shortest_text(no2avk::run::kDaylightZenith) + " (daylight) or above " +
         shortest_text(no2avk::run::kNightZenith) +
         " degrees (night) at the site, a warning on\n"
         "standard error says so (times in local time instead of UT?); the run goes on.\n";
}

// The help text: the kinds of report of the check mode come from the check itself.
std::string help_text() {
  std::string text(kHelp);
  text += no2avk::run::plausible_years_text();
  text += kHelpAfterYears;
  text += twilight_help();
  text += kHelpOptions;
  for (const std::string_view kind : no2avk::check::REPORT_KINDS) {
    text += "    - ";
    text += kind;
    text += '\n';
  }
  text += kHelpEnd;
  return text;
}

enum class Mode { kRun, kNetcdf, kCheck, kHelp, kVersion, kUsageError };

constexpr std::string_view kUnreducedLocalTimeOption = "--unreduced-local-time";

struct CommandLine {
  Mode mode = Mode::kRun;
  no2avk::refdata::TableChoice table_choice = no2avk::refdata::TableChoice::kLocalTimeOfDay;
  std::filesystem::path dir;  // working directory of the run; empty: the current one
  std::string error;          // what is wrong with the command line
  std::string station;        // --station NAME; empty: not given
  std::vector<no2avk::run::GlobalAttribute> attributes;  // --attribute NAME=VALUE, in order
  std::string_view netcdf_option;                        // the first of the two given
};

// What is wrong with `--station NAME`, empty when nothing.
std::string station_fault(const CommandLine& command, std::string_view name) {
  if (!command.station.empty()) return "--station given twice";
  if (name.empty()) return "--station: an empty name";
  if (!no2avk::run::is_utf8(name)) return "--station '" + std::string(name) + "': not UTF-8 text";
  return {};
}

// What is wrong with `--attribute NAME=VALUE`, empty when nothing.
std::string attribute_fault(const CommandLine& command, std::string_view argument) {
  const std::string shown = "--attribute '" + std::string(argument) + "': ";
  const std::size_t equals = argument.find('=');
  if (equals == std::string_view::npos) return shown + "not NAME=VALUE";
  const std::string_view name = argument.substr(0, equals);
  const std::string fault = no2avk::run::attribute_name_fault(name);
  if (!fault.empty()) return shown + fault;
  for (const no2avk::run::GlobalAttribute& given : command.attributes) {
    if (given.name == name) return shown + std::string(name) + " given twice";
  }
  return {};
}

// --station NAME or --attribute NAME=VALUE (`option`, `value`) into `command`; a fault is
// left in command.error.
void take_netcdf_option(std::string_view option, std::string_view value, CommandLine& command) {
  if (command.netcdf_option.empty()) command.netcdf_option = option;
  if (option == "--station") {
    command.error = station_fault(command, value);
    command.station = value;
    return;
  }
  command.error = attribute_fault(command, value);
  const std::size_t equals = value.find('=');
  command.attributes.push_back(
      {std::string(value.substr(0, equals)), std::string(value.substr(equals + 1))});
}

// The options before DIR, in any order: at most one of --check and --netcdf,
// --unreduced-local-time once, and the NetCDF result's --station NAME and --attribute
// NAME=VALUE. Returns the index of the first argument after them; a fault is left in
// command.error.
int parse_options(int argc, char** argv, CommandLine& command) {
  int next = 1;
  bool form_given = false;
  bool choice_given = false;
  for (; next < argc && command.error.empty(); ++next) {
    const std::string_view argument = argv[next];
    if (argument == "--station" || argument == "--attribute") {
      if (next + 1 == argc) {
        command.error = std::string(argument) + ": no " +
                        (argument == "--station" ? "NAME" : "NAME=VALUE") + " follows";
      } else {
        take_netcdf_option(argument, argv[++next], command);
      }
    } else if (!choice_given && argument == kUnreducedLocalTimeOption) {
      command.table_choice = no2avk::refdata::TableChoice::kUnreducedLocalTime;
      choice_given = true;
    } else if (!form_given && argument == "--check") {
      command.mode = Mode::kCheck;
      form_given = true;
    } else if (!form_given && argument == "--netcdf") {
      command.mode = Mode::kNetcdf;
      form_given = true;
    } else {
      break;
    }
  }
  return next;
}

CommandLine usage_error(std::string error) {
  CommandLine command;
  command.mode = Mode::kUsageError;
  command.error = std::move(error);
  return command;
}

// no2avk [--netcdf [--station NAME] [--attribute NAME=VALUE]...] [--unreduced-local-time]
//        [DIR] | --check [DIR] | --help | --version
CommandLine parse_command_line(int argc, char** argv) {
  CommandLine command;
  const int next = parse_options(argc, argv, command);
  if (!command.error.empty()) return usage_error(command.error);
  if (!command.netcdf_option.empty() && command.mode != Mode::kNetcdf) {
    return usage_error(std::string(command.netcdf_option) + ": only with --netcdf");
  }
  // The check computes no kernel, so the option would change nothing it reports.
  if (command.mode == Mode::kCheck &&
      command.table_choice == no2avk::refdata::TableChoice::kUnreducedLocalTime) {
    return usage_error(std::string(kUnreducedLocalTimeOption) +
                       " chooses kernel tables, which --check does not compute");
  }
  if (next == argc) return command;
  if (argc - next > 1) return usage_error("too many arguments");
  const std::string_view argument = argv[next];
  const bool alone = next == 1;
  if (alone && argument == "--help") {
    command.mode = Mode::kHelp;
  } else if (alone && argument == "--version") {
    command.mode = Mode::kVersion;
  } else if (argument.empty()) {
    return usage_error("empty directory name");
  } else if (argument.front() == '-') {
    return usage_error("unknown option '" + std::string(argument) + "'");
  } else {
    command.dir = std::filesystem::path(argument);
  }
  return command;
}

int write_stdout(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fputs("no2avk: cannot write to standard output\n", stderr);
    return kExitFailure;
  }
  return kExitOk;
}

int report_failure(const char* what) {
  std::cout.flush();
  std::cerr << "no2avk: " << what << '\n';
  return kExitFailure;
}

// An argument as a POSIX shell takes it back: as it is when it holds only characters that
// need no quoting, else in single quotes (a quote in it as '\'').
std::string shell_word(std::string_view argument) {
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-+=./:,@%";
  if (!argument.empty() && argument.find_first_not_of(kPlain) == std::string_view::npos) {
    return std::string(argument);
  }
  std::string word = "'";
  for (const char c : argument) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// The command line as typed, for the history of a NetCDF result: one that a shell runs
// again (an attribute's value holds blanks as often as not).
std::string command_text(int argc, char** argv) {
  std::string text = "no2avk";
  for (int i = 1; i < argc; ++i) (text += ' ') += shell_word(argv[i]);
  return text;
}

int run_program(const std::filesystem::path& dir, const no2avk::run::RunRequest& request) {
  try {
    const no2avk::run::RunOutcome outcome = no2avk::run::run(dir, std::cerr, request);
    if (outcome.message != no2avk::run::RangeMessage::kNone) {
      // The message is one record: a blank, its text (which begins with a blank of its
      // own), CR LF.
      const int status = write_stdout(no2avk::run::range_message_record(outcome.message));
      return status != kExitOk ? status : outcome.exit_status;
    }
    return outcome.exit_status;
  } catch (const no2avk::io::FileError& error) {
    return report_failure(error.what());
  } catch (const std::exception& error) {
    return report_failure(error.what());
  }
}

// The check mode: the report on standard output, file errors as in a run.
int check_program(const std::filesystem::path& dir) {
  try {
    const no2avk::check::CheckOutcome outcome = no2avk::check::check_inputs(dir, std::cout);
    std::cout.flush();
    if (!std::cout) {
      std::fputs("no2avk: cannot write to standard output\n", stderr);
      return kExitFailure;
    }
    return outcome.exit_status();
  } catch (const no2avk::check::MissingInputs& missing) {
    for (const no2avk::io::FileError& error : missing.errors()) report_failure(error.what());
    return kExitFailure;
  } catch (const no2avk::io::FileError& error) {
    return report_failure(error.what());
  } catch (const std::exception& error) {
    return report_failure(error.what());
  }
}

// A run or a check would otherwise wait silently for a named pipe that nobody writes to.
void say_waiting_for_pipe(const std::string& file) {
  std::cerr << "no2avk: " << file << ": waiting for data on this pipe\n" << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 without a word: there is nowhere to write one.
  if (!no2avk::io::open_closed_standard_descriptors()) return kExitFailure;
  no2avk::io::set_wait_notice(say_waiting_for_pipe);
  const CommandLine command = parse_command_line(argc, argv);
  switch (command.mode) {
    case Mode::kHelp:
      return write_stdout(help_text());
    case Mode::kVersion:
      return write_stdout("no2avk " NO2AVK_VERSION "\n");
    case Mode::kUsageError:
      std::cerr << "no2avk: " << command.error << "; " << kUsageLine << '\n';
      return kExitFailure;
    case Mode::kCheck:
      return check_program(command.dir);
    case Mode::kNetcdf:
      if (!no2avk::run::netcdf_supported()) {
        return report_failure("--netcdf: no NetCDF support in this build");
      }
      return run_program(command.dir, {no2avk::run::ResultForm::kNetcdf, command_text(argc, argv),
                                       command.table_choice, command.station, command.attributes});
    case Mode::kRun:
      break;
  }
  return run_program(command.dir,
                     {no2avk::run::ResultForm::kText, {}, command.table_choice, {}, {}});
}
