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
//    size of no2_avk_output.nc against the text result; and both results for a realistic
//    series (ten years of sorted times, one at sunrise and one at sunset each day);
//  - start-up: a run with one measurement (both tables and the 12 maps loaded) against
//    reading the input files of that run once, both with the inputs in the page cache and
//    with the inputs dropped from it first (read from the disk).
// Medians are reported, and the ratios of run to floor. The old result file is removed
// before every timed run, and the floor file before every floor, so both write a fresh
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
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = std::size_t{1} << 20;
#ifdef NO2AVK_BENCH_NETCDF
constexpr bool kNetcdf = true;
#else
constexpr bool kNetcdf = false;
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
          "floor, and S one-measurement runs against reading their input files; with\n"
          "--baseline, also R runs of BINARY interleaved with those of no2avk.");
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

ChildResult timed_netcdf_run(const fs::path& dir) {
  fs::remove(dir / kNetcdfFile);
  settle(dir);
  return run_child({NO2AVK_BINARY, "--netcdf"}, dir);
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
    long peak_rss_kib = 0;
    long netcdf_rss_kib = 0;
    if (kNetcdf) timed_netcdf_run(full_dir);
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

    timed_run(startup_dir, 1);
    std::vector<double> startups, startup_reads, cold_startups, cold_reads;
    long startup_rss_kib = 0;
    for (int r = 0; r < options.startup_runs; ++r) {
      startup_reads.push_back(time_reading(startup_inputs, buffer));
      const ChildResult run = timed_run(startup_dir, 1);
      startups.push_back(run.seconds);
      startup_rss_kib = std::max(startup_rss_kib, run.max_rss_kib);
    }
    for (int r = 0; r < options.startup_runs; ++r) {
      drop_from_cache(startup_inputs);
      cold_reads.push_back(time_reading(startup_inputs, buffer));
      drop_from_cache(startup_inputs);
      cold_startups.push_back(timed_run(startup_dir, 1).seconds);
    }

    const double run_s = median(runs);
    const double floor_s = median(floors);
    const double startup_s = median(startups);
    const double startup_read_s = median(startup_reads);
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
      std::printf("NetCDF result (--netcdf), the same measurements\n");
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
    std::printf("start-up: one measurement, inputs %.1f MiB\n",
                static_cast<double>(total_size(startup_inputs)) / kMiB);
    std::printf("  run, median of %-2d         %9.2f ms\n", options.startup_runs, startup_s * 1e3);
    std::printf("  reading the inputs, median %9.2f ms\n", startup_read_s * 1e3);
    std::printf("  start-up / read            %9.2f     (target: at most 3)\n",
                startup_s / startup_read_s);
    std::printf("  peak resident memory       %9.1f MiB\n",
                static_cast<double>(startup_rss_kib) / 1024.0);
    const double cold_s = median(cold_startups);
    const double cold_read_s = median(cold_reads);
    std::printf("start-up with the inputs dropped from the page cache first\n");
    std::printf("  run, median of %-2d         %9.2f ms\n", options.startup_runs, cold_s * 1e3);
    std::printf("  reading the inputs, median %9.2f ms\n", cold_read_s * 1e3);
    std::printf("  start-up / read            %9.2f\n", cold_s / cold_read_s);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "no2avk_run_bench: %s\n", error.what());
    return 1;
  }
}
