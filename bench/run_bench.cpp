// no2avk_run_bench: whole runs of no2avk against the speed of the disk they run on.
//
// Writes a demo working directory of N measurements (500,000 by default) with the demo
// generator and measures, interleaved so that both see the same state of the machine:
//  - the wall time of R full runs (3 by default) and their peak resident memory;
//  - the I/O floor: writing as many bytes as the result file holds to a fresh file in the
//    same directory in 1 MiB writes, then fsync of the file and of the directory (as the
//    program makes its result durable before and after the rename), plus reading every
//    input file of the run once; the time of the two fsyncs is also shown on its own;
//  - with --baseline BINARY, the runs of another build of the program (an earlier one, say)
//    on the same directory, interleaved with those of this one;
//  - with NetCDF support, R runs of no2avk --netcdf interleaved with the text runs, and the
//    size of no2_avk_output.nc against the text result; as many on a copy of the directory
//    whose time file is in time order (the demo's is not: the NetCDF result sorts it), and
//    with --baseline, of BINARY --netcdf; and both results for a realistic
//    series (ten years of sorted times, one at sunrise and one at sunset each day);
//  - start-up, with the inputs in the page cache and with them dropped from it before each
//    sample (read from the disk): S runs with one measurement (both tables and the 12 maps
//    loaded), each after reading the input files of that run once in this process; then,
//    interleaved S times, a run, a child process run the same way that only reads those
//    files (no2avk_read_inputs: the same fork, exec and C++ runtime, no conversion), the
//    same reader also writing a result of the run's size made durable as the run does,
//    and in this process the load alone (LOAD_AVK_TABLES and LOAD_SITE_ALBEDO with the
//    tables and site of that directory, as a run calls them) and reading its 14 files.
// Medians are reported, and the ratios of run to floor; at the end the three figures of
// the performance goals side by side, with the quartiles of their samples: the start-up
// against the reader that also replaces a result durably, the text run against its I/O
// floor, and the NetCDF run's peak resident memory against the text run's. The old result file is
// removed before every timed run, and the floor file before every floor, so both write a fresh
// file; and the file system is synced before each (outside the timing), so that neither
// is slowed by the write-back of the data the one before left dirty.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "refdata/avk_tables.hpp"
#include "refdata/site_albedo.hpp"
#include "run/run_params.hpp"
#include "run/twilight_times.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = std::size_t{1} << 20;
#ifdef NO2AVK_BENCH_NETCDF
constexpr bool kNetcdf = true;
#else
constexpr bool kNetcdf = false;
#define NO2AVK_BENCH_DEFLATE ""
#endif
constexpr long long kHeaderBytes = 244;
constexpr long long kLineBytes = 689;
constexpr const char* kResultFile = "no2_avk_output.dat";
constexpr const char* kNetcdfFile = "no2_avk_output.nc";
constexpr const char* kTimeFile = "meas_times.dat";
constexpr const char* kFloorFile = "io_floor.tmp";

struct Options {
  long long measurements = 500000;
  int runs = 3;
  int startup_runs = 11;
  fs::path dir = NO2AVK_BENCH_DIR;
  std::string baseline;  // another no2avk binary to time beside this one
};

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what);
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value after " + std::string(arg));
      return argv[++i];
    };
    if (arg == "--measurements") {
      options.measurements = std::stoll(value());
    } else if (arg == "--runs") {
      options.runs = std::stoi(value());
    } else if (arg == "--startup-runs") {
      options.startup_runs = std::stoi(value());
    } else if (arg == "--dir") {
      options.dir = value();
    } else if (arg == "--baseline") {
      options.baseline = value();
    } else if (arg == "--help") {
      std::puts(
          "usage: no2avk_run_bench [--measurements N] [--runs R] [--startup-runs S] [--dir DIR]\n"
          "                        [--baseline BINARY]\n"
          "Times R runs of no2avk on a demo directory of N measurements against the I/O\n"
          "floor, and S one-measurement runs against reading their input files, against a\n"
          "process that only reads them, and the load of the reference data alone against\n"
          "reading its files; with --baseline, also R runs of BINARY interleaved with those\n"
          "of no2avk.");
      std::exit(0);
    } else {
      fail("unknown option " + std::string(arg));
    }
  }
  if (options.measurements < 1 || options.runs < 1 || options.startup_runs < 1) {
    fail("counts must be positive");
  }
  return options;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The quartiles of the samples (the median of each half), for the spread beside a median.
struct Quartiles {
  double low;
  double high;
};
Quartiles quartiles(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  if (half == 0) return {values.front(), values.back()};
  const std::vector<double> lower(values.begin(), values.begin() + static_cast<long>(half));
  const std::vector<double> upper(values.end() - static_cast<long>(half), values.end());
  return {median(lower), median(upper)};
}

struct ChildResult {
  double seconds = 0.0;
  double cpu_user = 0.0;
  double cpu_system = 0.0;
  long max_rss_kib = 0;
};

double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
}

// Runs `program` with `args` in `cwd`, its output to /dev/null (or kept when `quiet` is
// false), and times it from fork to the end of wait4.
ChildResult run_child(const std::vector<std::string>& command, const fs::path& cwd,
                      bool quiet = true) {
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    if (quiet) {
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
      }
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) fail(std::string("wait4: ") + std::strerror(errno));
  ChildResult result;
  result.seconds = seconds_since(start);
  result.max_rss_kib = usage.ru_maxrss;
  result.cpu_user = seconds_of(usage.ru_utime);
  result.cpu_system = seconds_of(usage.ru_stime);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail(command[0] + " failed in " + cwd.string() + " (status " + std::to_string(status) + ")");
  }
  return result;
}

// Every file the run reads: the control file, the time file, both tables and the twelve
// maps of its climatology wavelength (the 380 nm maps for the 440 nm of the demo).
std::vector<fs::path> input_files(const fs::path& dir) {
  std::vector<fs::path> files = {dir / "input_file_no2_avk.dat", dir / kTimeFile,
                                 dir / "no2_avk_sr.dat", dir / "no2_avk_ss.dat"};
  for (int m = 1; m <= 12; ++m) {
    char name[32];
    std::snprintf(name, sizeof name, "albedo_%02d_380nm.dat", m);
    files.push_back(dir / name);
  }
  return files;
}

// Writes back whatever is dirty on the file system of `dir`; not timed.
void settle(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("cannot open " + dir.string());
  ::syncfs(fd);
  ::close(fd);
}

// Drops the files from the page cache, so that the next read comes from the disk; they
// are written back first, as only clean pages can be dropped.
void drop_from_cache(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open " + file.string());
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// The reference data a run at WAVELENGTH loads: both kernel tables and the twelve maps.
std::vector<fs::path> reference_files(const fs::path& dir, double WAVELENGTH) {
  std::vector<fs::path> files = {dir / no2avk::refdata::AVK_SR_FILE,
                                 dir / no2avk::refdata::AVK_SS_FILE};
  for (int m = 1; m <= 12; ++m)
    files.push_back(dir / no2avk::refdata::albedo_map_name(m, WAVELENGTH));
  return files;
}

// The site of the run in `dir`, from its control file as the run reads and checks it.
no2avk::run::RUN_PARAMS site_params(const fs::path& dir) {
  no2avk::run::RUN_PARAMS params = no2avk::run::READ_CONTROL_FILE(dir);
  if (no2avk::run::CHECK_RUN_PARAMS(params) != no2avk::run::RangeMessage::kNone) {
    fail("the control file in " + dir.string() + " is refused");
  }
  return params;
}

// The load of a start-up alone: the tables a run at the site allocates, filled by
// LOAD_AVK_TABLES, and the site albedo of LOAD_SITE_ALBEDO, called as the run calls them.
double time_loading(const fs::path& dir, const no2avk::run::RUN_PARAMS& params) {
  namespace refdata = no2avk::refdata;
  const Clock::time_point start = Clock::now();
  refdata::AvkTables tables =
      refdata::tables_holding(refdata::site_latitude_nodes(params.LATITUDE));
  refdata::LOAD_AVK_TABLES(dir, tables);
  const refdata::SiteAlbedo site =
      refdata::LOAD_SITE_ALBEDO(dir, params.WAVELENGTH, params.LATITUDE, params.LONGITUDE);
  const double seconds = seconds_since(start);
  (void)site;
  return seconds;
}

// A child process that reads `files` and does nothing else, run as a run is (in `dir`,
// the files named as the run opens them, relative to it); with `result_bytes`, it then
// writes a result of that size and makes it durable as the run does.
double timed_reader(const fs::path& dir, const std::vector<fs::path>& files,
                    long long result_bytes = -1) {
  fs::remove(dir / "io_floor_result.tmp");
  settle(dir);
  std::vector<std::string> command = {NO2AVK_READER};
  if (result_bytes >= 0) {
    command.push_back("--result");
    command.push_back(std::to_string(result_bytes));
  }
  for (const fs::path& f : files) command.push_back(f.filename().string());
  const double seconds = run_child(command, dir).seconds;
  fs::remove(dir / "io_floor_result.tmp");
  return seconds;
}

long long read_file(const fs::path& path, std::vector<char>& buffer) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open " + path.string());
  long long total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("cannot read " + path.string());
    }
    if (got == 0) break;
    total += got;
  }
  ::close(fd);
  return total;
}

double time_reading(const std::vector<fs::path>& files, std::vector<char>& buffer) {
  const Clock::time_point start = Clock::now();
  for (const fs::path& file : files) read_file(file, buffer);
  return seconds_since(start);
}

struct WriteTimes {
  double total = 0.0;  // writes, fsync of the file, close, fsync of the directory
  double sync = 0.0;   // the two fsyncs
};

WriteTimes time_writing(const fs::path& path, long long bytes, const std::vector<char>& buffer) {
  fs::remove(path);
  settle(path.parent_path());
  const Clock::time_point start = Clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) fail("cannot create " + path.string());
  while (bytes > 0) {
    const std::size_t size = static_cast<std::size_t>(std::min<long long>(bytes, kChunk));
    const ssize_t put = ::write(fd, buffer.data(), size);
    if (put <= 0) {
      if (put < 0 && errno == EINTR) continue;
      fail("cannot write " + path.string());
    }
    bytes -= put;
  }
  const Clock::time_point sync_start = Clock::now();
  if (::fsync(fd) != 0) fail("cannot sync " + path.string());
  double sync = seconds_since(sync_start);
  if (::close(fd) != 0) fail("cannot close " + path.string());
  const Clock::time_point dir_sync_start = Clock::now();
  const int dir_fd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0 || ::fsync(dir_fd) != 0) fail("cannot sync " + path.parent_path().string());
  ::close(dir_fd);
  sync += seconds_since(dir_sync_start);
  const double seconds = seconds_since(start);
  fs::remove(path);
  return {seconds, sync};
}

void make_demo(const fs::path& dir, long long measurements) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  run_child({NO2AVK_DEMOGEN, dir.string(), "--measurements", std::to_string(measurements),
             "--wavelength", "440.0", "--time-file", kTimeFile},
            fs::current_path());
}

ChildResult timed_run(const fs::path& dir, long long measurements,
                      const std::string& binary = NO2AVK_BINARY) {
  fs::remove(dir / kResultFile);
  settle(dir);
  const ChildResult result = run_child({binary}, dir);
  const auto size = static_cast<long long>(fs::file_size(dir / kResultFile));
  if (size != kHeaderBytes + kLineBytes * measurements) {
    fail("unexpected result size " + std::to_string(size) + " in " + dir.string());
  }
  return result;
}

ChildResult timed_netcdf_run(const fs::path& dir, const std::string& binary = NO2AVK_BINARY) {
  fs::remove(dir / kNetcdfFile);
  settle(dir);
  return run_child({binary, "--netcdf"}, dir);
}

// A copy of the working directory `from` whose time file holds the same lines in time
// order (stable), as the NetCDF result puts them: the demo's time file is several series
// one after the other, which the NetCDF run must sort.
void copy_in_time_order(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    if (name != kTimeFile && name != kResultFile && name != kNetcdfFile) {
      fs::copy_file(entry.path(), to / name);
    }
  }
  std::ifstream in(from / kTimeFile);
  std::vector<std::pair<double, std::string>> lines;
  for (std::string line; std::getline(in, line);) {
    double year = 0.0;
    double day = 0.0;
    if (std::sscanf(line.c_str(), "%lf %lf", &year, &day) != 2)
      fail("unexpected time line " + line);
    lines.emplace_back(no2avk::run::measurement_moment(year, day), line);
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::ofstream out(to / kTimeFile);
  for (const auto& line : lines) out << line.second << '\n';
  if (!out.flush()) fail("cannot write the ordered time file in " + to.string());
}

// Ten years of a twilight instrument, in time order: each day one time in the morning
// and one in the evening, an hour or two from six o'clock as the seasons go.
long long write_ten_year_series(const fs::path& dir) {
  std::FILE* out = std::fopen((dir / kTimeFile).c_str(), "w");
  if (out == nullptr) fail("cannot write the series in " + dir.string());
  long long count = 0;
  constexpr double kPi = 3.14159265358979323846;
  for (int year = 2010; year < 2020; ++year) {
    const int days = (year % 4 == 0) ? 366 : 365;
    for (int day = 1; day <= days; ++day) {
      const double season = 0.06 * std::cos(2.0 * kPi * (day - 172) / 365.25);
      std::fprintf(out, "%d %.5f\n%d %.5f\n", year, day + 0.25 - season, year, day + 0.75 + season);
      count += 2;
    }
  }
  if (std::fclose(out) != 0) fail("cannot write the series in " + dir.string());
  return count;
}

long long total_size(const std::vector<fs::path>& files) {
  long long total = 0;
  for (const fs::path& f : files) total += static_cast<long long>(fs::file_size(f));
  return total;
}

// The samples of one start-up condition (inputs cached, or dropped first), in seconds.
struct StartupSamples {
  std::vector<double> runs;            // no2avk with one measurement, fork to wait
  std::vector<double> reads;           // reading the run's inputs in this process, before each run
  std::vector<double> floor_runs;      // the runs interleaved with the readers
  std::vector<double> readers;         // no2avk_read_inputs on the same inputs, fork to wait
  std::vector<double> synced_readers;  // the same, writing and syncing a result as the run
  std::vector<double> loads;           // LOAD_AVK_TABLES + LOAD_SITE_ALBEDO in this process
  std::vector<double> ref_reads;       // reading the files of that load in this process
};

constexpr long long kStartupResult = kHeaderBytes + kLineBytes;  // one measurement

void print_startup(const char* condition, const StartupSamples& samples, int count,
                   std::size_t inputs, std::size_t refs) {
  const double run = median(samples.runs);
  const double read = median(samples.reads);
  const double floor_run = median(samples.floor_runs);
  const double reader = median(samples.readers);
  const double synced_reader = median(samples.synced_readers);
  const double load = median(samples.loads);
  const double ref_read = median(samples.ref_reads);
  std::printf("start-up, %s (medians of %d)\n", condition, count);
  std::printf(
      "  whole run (child process: exec, load, write and fsync the result), each after\n"
      "  reading its inputs in-process\n");
  std::printf("    run                                  %9.2f ms\n", run * 1e3);
  std::printf("    reading the %zu inputs in-process      %9.2f ms\n", inputs, read * 1e3);
  std::printf("    start-up / read                      %9.2f     (target: at most 3)\n",
              run / read);
  std::printf(
      "  whole-process floor (child process: exec, read the %zu inputs, nothing else),\n"
      "  interleaved with runs\n",
      inputs);
  std::printf("    run                                  %9.2f ms\n", floor_run * 1e3);
  std::printf("    reader process                       %9.2f ms\n", reader * 1e3);
  std::printf("    run / reader process                 %9.2f\n", floor_run / reader);
  std::printf(
      "  the same reader, then writing a result of the run's size (%lld bytes) made\n"
      "  durable as the run does it (fsync of the file, rename, fsync of the directory)\n",
      kStartupResult);
  std::printf("    reader process with result           %9.2f ms\n", synced_reader * 1e3);
  std::printf("    run / reader process with result     %9.2f\n", floor_run / synced_reader);
  std::printf(
      "  load alone in-process (LOAD_AVK_TABLES + LOAD_SITE_ALBEDO, the run's tables\n"
      "  and site), each first in turn with reading its files\n");
  std::printf("    load                                 %9.2f ms\n", load * 1e3);
  std::printf("    reading its %zu files in-process      %9.2f ms\n", refs, ref_read * 1e3);
  std::printf("    load / read                          %9.2f\n", load / ref_read);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse_options(argc, argv);
    const fs::path full_dir = options.dir / "full";
    const fs::path startup_dir = options.dir / "startup";
    std::printf("no2avk run benchmark in %s\n", options.dir.c_str());
    std::printf("generating %lld measurements ...\n", options.measurements);
    std::fflush(stdout);
    make_demo(full_dir, options.measurements);
    make_demo(startup_dir, 1);

    std::vector<char> buffer(kChunk, 'x');
    const std::vector<fs::path> full_inputs = input_files(full_dir);
    const std::vector<fs::path> startup_inputs = input_files(startup_dir);
    const long long result_bytes = kHeaderBytes + kLineBytes * options.measurements;

    // One run first, untimed, so that every timed run finds its inputs in the page cache
    // as the floor does.
    timed_run(full_dir, options.measurements);

    std::vector<double> runs, floors, writes, syncs, reads, users, systems, baselines, netcdf_runs;
    std::vector<double> ordered_runs, netcdf_baselines;
    long peak_rss_kib = 0;
    long netcdf_rss_kib = 0;
    long ordered_rss_kib = 0;
    long baseline_rss_kib = 0;
    const fs::path ordered_dir = options.dir / "ordered";
    if (kNetcdf) {
      copy_in_time_order(full_dir, ordered_dir);
      timed_netcdf_run(full_dir);
      timed_netcdf_run(ordered_dir);
    }
    // The floor is measured before and after every run: writing to the page cache now and
    // then stalls for a multiple of its usual time, and the median of twice as many
    // samples is less often moved by that.
    const auto measure_floor = [&] {
      const WriteTimes write = time_writing(full_dir / kFloorFile, result_bytes, buffer);
      const double read_s = time_reading(full_inputs, buffer);
      writes.push_back(write.total);
      syncs.push_back(write.sync);
      reads.push_back(read_s);
      floors.push_back(write.total + read_s);
    };
    for (int r = 0; r < options.runs; ++r) {
      measure_floor();
      const ChildResult run = timed_run(full_dir, options.measurements);
      runs.push_back(run.seconds);
      users.push_back(run.cpu_user);
      systems.push_back(run.cpu_system);
      peak_rss_kib = std::max(peak_rss_kib, run.max_rss_kib);
      if (kNetcdf) {
        const ChildResult netcdf_run = timed_netcdf_run(full_dir);
        netcdf_runs.push_back(netcdf_run.seconds);
        netcdf_rss_kib = std::max(netcdf_rss_kib, netcdf_run.max_rss_kib);
        const ChildResult ordered_run = timed_netcdf_run(ordered_dir);
        ordered_runs.push_back(ordered_run.seconds);
        ordered_rss_kib = std::max(ordered_rss_kib, ordered_run.max_rss_kib);
        if (!options.baseline.empty()) {
          const ChildResult baseline_run = timed_netcdf_run(full_dir, options.baseline);
          netcdf_baselines.push_back(baseline_run.seconds);
          baseline_rss_kib = std::max(baseline_rss_kib, baseline_run.max_rss_kib);
        }
      }
      measure_floor();
      if (!options.baseline.empty()) {
        baselines.push_back(timed_run(full_dir, options.measurements, options.baseline).seconds);
      }
    }
    fs::remove(full_dir / kResultFile);
    const long long netcdf_bytes =
        kNetcdf ? static_cast<long long>(fs::file_size(full_dir / kNetcdfFile)) : 0;
    fs::remove(full_dir / kNetcdfFile);

    // Start-up. First as before: a one-measurement run, each after reading its inputs
    // here. Then, interleaved, a run, the process that only reads the inputs (bare, and
    // with a result made durable), and here the load alone and reading its files.
    const no2avk::run::RUN_PARAMS startup_params = site_params(startup_dir);
    const std::vector<fs::path> startup_refs =
        reference_files(startup_dir, startup_params.WAVELENGTH);
    timed_run(startup_dir, 1);
    timed_reader(startup_dir, startup_inputs, kStartupResult);
    time_loading(startup_dir, startup_params);
    long startup_rss_kib = 0;
    const auto measure_startup = [&](bool cold) {
      StartupSamples samples;
      const auto drop = [&](const std::vector<fs::path>& files) {
        if (cold) drop_from_cache(files);
      };
      for (int r = 0; r < options.startup_runs; ++r) {
        drop(startup_inputs);
        samples.reads.push_back(time_reading(startup_inputs, buffer));
        drop(startup_inputs);
        const ChildResult run = timed_run(startup_dir, 1);
        samples.runs.push_back(run.seconds);
        startup_rss_kib = std::max(startup_rss_kib, run.max_rss_kib);
      }
      for (int r = 0; r < options.startup_runs; ++r) {
        drop(startup_inputs);
        samples.floor_runs.push_back(timed_run(startup_dir, 1).seconds);
        drop(startup_inputs);
        samples.readers.push_back(timed_reader(startup_dir, startup_inputs));
        drop(startup_inputs);
        samples.synced_readers.push_back(timed_reader(startup_dir, startup_inputs, kStartupResult));
        // Right after a child process a read here takes up to twice its usual time (caches
        // and the core left to the child): an untimed read first, then the load and its
        // read, each first in turn, so that neither has the better place.
        time_reading(startup_inputs, buffer);
        const auto read_refs = [&] {
          drop(startup_refs);
          samples.ref_reads.push_back(time_reading(startup_refs, buffer));
        };
        const auto load = [&] {
          drop(startup_refs);
          samples.loads.push_back(time_loading(startup_dir, startup_params));
        };
        if (r % 2 == 0) {
          read_refs();
          load();
        } else {
          load();
          read_refs();
        }
      }
      return samples;
    };
    const StartupSamples warm = measure_startup(false);
    const StartupSamples cold = measure_startup(true);

    const double run_s = median(runs);
    const double floor_s = median(floors);
    constexpr double kMiB = 1024.0 * 1024.0;
    std::printf("\n");
    std::printf("full run: %lld measurements, result %.1f MiB, inputs %.1f MiB\n",
                options.measurements, static_cast<double>(result_bytes) / kMiB,
                static_cast<double>(total_size(full_inputs)) / kMiB);
    std::printf("  run, median of %d          %9.3f s   (runs:", options.runs, run_s);
    for (const double r : runs) std::printf(" %.3f", r);
    std::printf(")\n");
    std::printf("  run CPU time, median       %9.3f s user + %.3f s system\n", median(users),
                median(systems));
    std::printf("  I/O floor, median of %-2zu    %9.3f s   (write %.3f s + read %.3f s)\n",
                floors.size(), floor_s, median(writes), median(reads));
    std::printf("  of which fsync, median     %9.3f s   (file and directory)\n", median(syncs));
    std::printf("  I/O floor samples         ");
    for (const double f : floors) std::printf(" %.3f", f);
    std::printf("\n");
    std::printf("  run / floor                %9.2f     (target: at most 2)\n", run_s / floor_s);
    if (!baselines.empty()) {
      std::printf("  baseline %s, median %9.3f s   (runs:", options.baseline.c_str(),
                  median(baselines));
      for (const double b : baselines) std::printf(" %.3f", b);
      std::printf(")\n  run / baseline             %9.2f\n", run_s / median(baselines));
    }
    std::printf("  peak resident memory       %9.1f MiB (target: under 64)\n",
                static_cast<double>(peak_rss_kib) / 1024.0);
    if (kNetcdf) {
      const double netcdf_s = median(netcdf_runs);
      std::printf("NetCDF result (--netcdf), the same measurements, deflated by %s\n",
                  NO2AVK_BENCH_DEFLATE);
      std::printf("  run, median of %d          %9.3f s   (runs:", options.runs, netcdf_s);
      for (const double r : netcdf_runs) std::printf(" %.3f", r);
      std::printf(")\n");
      std::printf("  run / text run             %9.2f     (target: at most 1)\n", netcdf_s / run_s);
      std::printf("  size                       %9.1f MiB (%lld bytes)\n",
                  static_cast<double>(netcdf_bytes) / kMiB, netcdf_bytes);
      std::printf("  size / text result         %9.3f     (target: at most 1/3)\n",
                  static_cast<double>(netcdf_bytes) / static_cast<double>(result_bytes));
      std::printf("  peak resident memory       %9.1f MiB\n",
                  static_cast<double>(netcdf_rss_kib) / 1024.0);
      const double ordered_s = median(ordered_runs);
      std::printf("  the same times in order (%s), median %9.3f s   (runs:",
                  ordered_dir.filename().c_str(), ordered_s);
      for (const double r : ordered_runs) std::printf(" %.3f", r);
      std::printf(")\n");
      std::printf("  unordered / ordered        %9.2f     (target: at most 1.1)\n",
                  netcdf_s / ordered_s);
      std::printf("  peak resident memory, ordered %6.1f MiB\n",
                  static_cast<double>(ordered_rss_kib) / 1024.0);
      if (!netcdf_baselines.empty()) {
        std::printf("  baseline %s --netcdf, median %9.3f s, peak %.1f MiB   (runs:",
                    options.baseline.c_str(), median(netcdf_baselines),
                    static_cast<double>(baseline_rss_kib) / 1024.0);
        for (const double b : netcdf_baselines) std::printf(" %.3f", b);
        std::printf(")\n  run / baseline             %9.2f\n", netcdf_s / median(netcdf_baselines));
      }
      fs::remove_all(ordered_dir);
      const fs::path series_dir = options.dir / "series";
      make_demo(series_dir, 1);
      const long long series = write_ten_year_series(series_dir);
      std::vector<double> series_text, series_netcdf;
      for (int r = 0; r < options.runs; ++r) {
        series_text.push_back(timed_run(series_dir, series).seconds);
        series_netcdf.push_back(timed_netcdf_run(series_dir).seconds);
      }
      const long long series_text_bytes = kHeaderBytes + kLineBytes * series;
      const auto series_netcdf_bytes =
          static_cast<long long>(fs::file_size(series_dir / kNetcdfFile));
      std::printf("ten years, sorted, two twilights a day: %lld measurements\n", series);
      std::printf("  text run, median of %d     %9.3f s, %lld bytes\n", options.runs,
                  median(series_text), series_text_bytes);
      std::printf("  NetCDF run, median of %d   %9.3f s, %lld bytes\n", options.runs,
                  median(series_netcdf), series_netcdf_bytes);
      std::printf(
          "  size / text result         %9.3f     (target: at most 1/10)\n",
          static_cast<double>(series_netcdf_bytes) / static_cast<double>(series_text_bytes));
      fs::remove_all(series_dir);
    }
    std::printf(
        "start-up: one measurement, inputs %.1f MiB (%zu files), of which reference "
        "data %.1f MiB (%zu files)\n",
        static_cast<double>(total_size(startup_inputs)) / kMiB, startup_inputs.size(),
        static_cast<double>(total_size(startup_refs)) / kMiB, startup_refs.size());
    print_startup("inputs in the page cache", warm, options.startup_runs, startup_inputs.size(),
                  startup_refs.size());
    std::printf("  peak resident memory of the run %6.1f MiB\n",
                static_cast<double>(startup_rss_kib) / 1024.0);
    print_startup("inputs dropped from the page cache before each", cold, options.startup_runs,
                  startup_inputs.size(), startup_refs.size());

    // The three figures of the performance goals side by side, each against the least a
    // process doing the same must do.
    const auto ms = [](const std::vector<double>& samples) {
      const Quartiles q = quartiles(samples);
      char text[96];
      std::snprintf(text, sizeof text, "%8.2f ms (quartiles %.2f .. %.2f)", median(samples) * 1e3,
                    q.low * 1e3, q.high * 1e3);
      return std::string(text);
    };
    const auto s = [](const std::vector<double>& samples) {
      const Quartiles q = quartiles(samples);
      char text[96];
      std::snprintf(text, sizeof text, "%8.3f s  (quartiles %.3f .. %.3f)", median(samples), q.low,
                    q.high);
      return std::string(text);
    };
    std::printf("\nratios against the floors\n");
    std::printf("  start-up, one measurement, inputs in the page cache\n");
    std::printf("    run                                  %s\n", ms(warm.floor_runs).c_str());
    std::printf("    floor: reads the inputs, replaces a result durably %s\n",
                ms(warm.synced_readers).c_str());
    std::printf("    run / floor                          %8.2f     (target: at most 2)\n",
                median(warm.floor_runs) / median(warm.synced_readers));
    std::printf("  text run, %lld measurements\n", options.measurements);
    std::printf("    run                                  %s\n", s(runs).c_str());
    std::printf("    floor: reads the inputs, writes the bytes durably %s\n", s(floors).c_str());
    std::printf("    run / floor                          %8.2f     (target: at most 1.1)\n",
                run_s / floor_s);
    if (kNetcdf) {
      std::printf("  NetCDF run, peak resident memory\n");
      std::printf("    run                                  %8.1f MiB\n",
                  static_cast<double>(netcdf_rss_kib) / 1024.0);
      std::printf("    floor: the text run                  %8.1f MiB\n",
                  static_cast<double>(peak_rss_kib) / 1024.0);
      std::printf("    run / floor                          %8.2f     (target: at most 48 MiB)\n",
                  static_cast<double>(netcdf_rss_kib) / static_cast<double>(peak_rss_kib));
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "no2avk_run_bench: %s\n", error.what());
    return 1;
  }
}
