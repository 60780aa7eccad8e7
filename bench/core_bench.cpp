// no2avk_core_bench: the core on arrays against the program's own parts, in one process.
//
// Writes a demo working directory of N measurements (500,000 by default) with the demo
// generator and reports medians of R samples (7 by default) of:
//  - the loads: Tables::load (both kernel tables whole and both climatologies whole, for
//    any site) against Tables::load_for_site and the program's start-up loads
//    (LOAD_AVK_TABLES of the two latitude nodes and LOAD_SITE_ALBEDO of the site);
//  - no2avk::Kernels of the N measurements of the time file into arrays, with the tables
//    loaded once, with a workspace reused and with a fresh one per call;
//  - the program's measurement loop alone on the same times, its records handed to a sink
//    that keeps nothing (what the text and NetCDF results are made from).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/measurement_loop.hpp"
#include "core/no2avk.hpp"
#include "refdata/avk_tables.hpp"
#include "refdata/site_albedo.hpp"
#include "run/meas_loop.hpp"
#include "run/meas_times.hpp"
#include "run/run_params.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

template <class Work>
double median_seconds(int samples, Work&& work) {
  std::vector<double> seconds;
  for (int i = 0; i < samples; ++i) {
    const Clock::time_point start = Clock::now();
    work();
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

// Takes the records and keeps only a sum, so that the loop cannot be left out.
class DiscardingSink final : public no2avk::record::MeasurementSink {
 public:
  void take(const no2avk::record::MeasurementRecord& record) override { sum_ += record.profile[0]; }
  double sum() const noexcept { return sum_; }

 private:
  double sum_ = 0.0;
};

}  // namespace

int main(int argc, char** argv) {
  long long measurements = 500000;
  int samples = 7;
  fs::path dir = fs::temp_directory_path() / "no2avk_core_bench";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view arg = argv[i];
    if (arg == "--measurements") {
      measurements = std::atoll(argv[i + 1]);
    } else if (arg == "--samples") {
      samples = std::atoi(argv[i + 1]);
    } else if (arg == "--dir") {
      dir = argv[i + 1];
    }
  }
  try {
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string command = std::string(NO2AVK_DEMOGEN) + " '" + dir.string() +
                                "' --measurements " + std::to_string(measurements) +
                                " --wavelength 440.0 >/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("demogen failed");

    namespace run = no2avk::run;
    run::RUN_PARAMS params = run::READ_CONTROL_FILE(dir);
    run::MeasTimes times;
    run::READ_MEAS_TIMES(dir, params, times);
    run::CHECK_RUN_PARAMS(params);
    const std::vector<double> years(times.years().begin(), times.years().end());
    const std::vector<double> frac_days(times.frac_days().begin(), times.frac_days().end());
    std::printf("no2avk core benchmark in %s: %zu measurements, medians of %d\n", dir.c_str(),
                years.size(), samples);

    const double whole = median_seconds(samples, [&] { no2avk::Tables::load(dir); });
    const std::array<double, 1> wavelengths{params.WAVELENGTH};
    const double one_climatology =
        median_seconds(samples, [&] { no2avk::Tables::load(dir, wavelengths); });
    const double for_site = median_seconds(samples, [&] {
      no2avk::Tables::load_for_site(dir, params.LATITUDE_IN, params.LONGITUDE_IN,
                                    params.WAVELENGTH);
    });
    const double startup = median_seconds(samples, [&] {
      no2avk::refdata::AvkTables tables =
          no2avk::refdata::tables_holding(no2avk::refdata::site_latitude_nodes(params.LATITUDE));
      no2avk::refdata::LOAD_AVK_TABLES(dir, tables);
      no2avk::refdata::LOAD_SITE_ALBEDO(dir, params.WAVELENGTH, params.LATITUDE, params.LONGITUDE);
    });
    std::printf("loads\n");
    std::printf("  Tables::load (whole, both climatologies)  %8.2f ms\n", whole * 1e3);
    std::printf("  Tables::load (whole, one climatology)     %8.2f ms\n", one_climatology * 1e3);
    std::printf("  Tables::load_for_site                     %8.2f ms\n", for_site * 1e3);
    std::printf("  the program's start-up loads              %8.2f ms\n", startup * 1e3);

    const no2avk::Tables tables = no2avk::Tables::load(dir);
    const no2avk::KernelRequest request{params.LATITUDE_IN, params.LONGITUDE_IN, params.WAVELENGTH,
                                        std::nullopt, no2avk::TableChoice::kLocalTimeOfDay};
    std::vector<double> kernels(years.size() * no2avk::kLevels);
    std::vector<std::int8_t> table_of(years.size());
    std::vector<double> local_times(years.size());
    std::vector<double> albedos(years.size());
    const no2avk::KernelArrays out{kernels, table_of, local_times, albedos};
    // Once untimed, so that every sample finds the arrays' pages mapped.
    no2avk::Kernels(tables, request, years, frac_days, out);
    no2avk::Workspace workspace;
    const double reused = median_seconds(
        samples, [&] { no2avk::Kernels(tables, request, years, frac_days, out, workspace); });
    const double fresh =
        median_seconds(samples, [&] { no2avk::Kernels(tables, request, years, frac_days, out); });

    no2avk::refdata::AvkTables site_tables =
        no2avk::refdata::tables_holding(no2avk::refdata::site_latitude_nodes(params.LATITUDE));
    no2avk::refdata::LOAD_AVK_TABLES(dir, site_tables);
    const no2avk::refdata::SiteAlbedo site = no2avk::refdata::LOAD_SITE_ALBEDO(
        dir, params.WAVELENGTH, params.LATITUDE, params.LONGITUDE);
    no2avk::core::LoopWorkspace loop_workspace;
    DiscardingSink sink;
    const double loop = median_seconds(samples, [&] {
      run::run_measurements(params, times, site_tables, site, loop_workspace, sink);
    });
    std::printf("%zu measurements\n", years.size());
    std::printf("  Kernels into arrays, workspace reused     %8.2f ms\n", reused * 1e3);
    std::printf("  Kernels into arrays, workspace per call   %8.2f ms\n", fresh * 1e3);
    std::printf("  the program's loop alone (records kept    %8.2f ms\n", loop * 1e3);
    std::printf("  nowhere)\n");
    std::printf("  Kernels / loop alone                      %8.2f\n", reused / loop);
    std::printf("(checksum %g)\n", sink.sum() + kernels[kernels.size() / 2]);
    fs::remove_all(dir);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "no2avk_core_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
