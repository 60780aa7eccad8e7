// The time-file read on its own, warm (the file in the page cache): 500,000 lines of a
// year and a fractional day as the demo generator writes them. Then the kernel profile on
// its own: COMPUTE_AVK_PROFILE as written (the whole table reduced),
// the same profile at the two latitude nodes that the latitude step reads, and the
// per-run reuse of the measurement loop, which computes each (table, day, albedo) once.
//
// The tables hold smooth made-up kernels; the cost of the arithmetic does not depend on the
// values as long as they are ordinary numbers.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/profile_cache.hpp"
#include "kernel/avk_profile.hpp"
#include "refdata/avk_table.hpp"
#include "run/meas_loop.hpp"
#include "run/meas_times.hpp"

namespace {

using namespace no2avk;

constexpr double kLatitude = 45.8;
constexpr double kWavelength = 440.0;
constexpr std::size_t kRunMeasurements = 500000;

const refdata::AvkTables& bench_tables() {
  static const refdata::AvkTables tables = [] {
    refdata::AvkTables t;
    for (int table = 0; table < 2; ++table) {
      refdata::AvkTable& T = table == 0 ? t.AVK_SR : t.AVK_SS;
      for (int k = 1; k <= refdata::N_ALT; ++k) {
        for (int d = 1; d <= refdata::N_DAY; ++d) {
          for (int l = 1; l <= refdata::N_LAT; ++l) {
            for (int w = 1; w <= refdata::N_WL; ++w) {
              for (int a = 1; a <= refdata::N_ALB; ++a) {
                T(a, w, l, d, k) = 0.5 + 0.3 * std::sin(0.1 * k + 0.5 * d + 0.2 * l) + 0.05 * w +
                                   0.1 * a + 0.02 * table;
              }
            }
          }
        }
      }
    }
    return t;
  }();
  return tables;
}

// The inputs of one profile as the measurement loop hands them over.
struct ProfileInputs {
  double local_time;
  double albedo;
  double day;
};

// Inputs of a run: whole days 1..365 clamped to 15..349, any time of day, the albedo of the
// day's month from twelve made-up monthly values.
std::vector<ProfileInputs> run_inputs(std::size_t count) {
  std::mt19937_64 rng(20240521);
  std::uniform_int_distribution<int> whole_day(1, 365);
  std::uniform_real_distribution<double> hour(0.0, 24.0);
  std::array<double, 12> monthly{};
  for (int m = 0; m < 12; ++m) monthly[m] = 0.04 + 0.01 * m;
  std::vector<ProfileInputs> inputs(count);
  for (ProfileInputs& in : inputs) {
    const double day = run::clamp_day(whole_day(rng));
    in = {hour(rng), monthly[run::albedo_month(day) - 1], day};
  }
  return inputs;
}

// One profile computed from the tables by `compute`, the literal routine or the one that
// reduces only the two latitude nodes the latitude step reads.
using ProfileRoutine = void (*)(const refdata::AvkTables&, double, double, double, double, double,
                                kernel::AvkWorkspace&, kernel::AvkProfile&, refdata::TableChoice);

void BM_Profile(benchmark::State& state, ProfileRoutine compute) {
  const refdata::AvkTables& tables = bench_tables();
  const std::vector<ProfileInputs> inputs = run_inputs(1024);
  kernel::AvkWorkspace work;
  kernel::AvkProfile profile{};
  std::size_t i = 0;
  for (auto _ : state) {
    const ProfileInputs& in = inputs[i++ % inputs.size()];
    compute(tables, in.local_time, in.albedo, in.day, kLatitude, kWavelength, work, profile,
            refdata::TableChoice::kLocalTimeOfDay);
    benchmark::DoNotOptimize(profile);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_Profile, Literal, kernel::COMPUTE_AVK_PROFILE)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Profile, TwoLatitudes, kernel::compute_avk_profile_at_two_latitudes)
    ->Unit(benchmark::kMicrosecond);

// A profile found in the cache: the lookup the loop makes for most measurements.
void BM_ProfileReuseHit(benchmark::State& state) {
  const refdata::AvkTables& tables = bench_tables();
  const std::vector<ProfileInputs> inputs = run_inputs(4096);
  core::ProfileCache cache(tables, kLatitude, kWavelength);
  for (const ProfileInputs& in : inputs) cache.profile(in.local_time, in.albedo, in.day);
  std::size_t i = 0;
  for (auto _ : state) {
    const ProfileInputs& in = inputs[i++ % inputs.size()];
    benchmark::DoNotOptimize(cache.profile(in.local_time, in.albedo, in.day).values.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProfileReuseHit)->Unit(benchmark::kNanosecond);

// All profiles of a run, computed literally: per measurement one full profile. Timed on a
// slice of a run; the items rate is per measurement, as for the reuse below.
void BM_RunProfilesLiteral(benchmark::State& state) {
  const refdata::AvkTables& tables = bench_tables();
  const std::vector<ProfileInputs> inputs = run_inputs(static_cast<std::size_t>(state.range(0)));
  kernel::AvkWorkspace work;
  kernel::AvkProfile profile{};
  for (auto _ : state) {
    for (const ProfileInputs& in : inputs) {
      kernel::COMPUTE_AVK_PROFILE(tables, in.local_time, in.albedo, in.day, kLatitude, kWavelength,
                                  work, profile);
      benchmark::DoNotOptimize(profile);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // Seconds that the profiles of a whole run of kRunMeasurements would take.
  state.counters["run_500k_s"] = benchmark::Counter(
      static_cast<double>(state.range(0)) / static_cast<double>(kRunMeasurements),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RunProfilesLiteral)->Arg(200)->Unit(benchmark::kMillisecond);

// All profiles of a run with reuse: a fresh cache for every run, as the program makes one.
void BM_RunProfilesReuse(benchmark::State& state) {
  const refdata::AvkTables& tables = bench_tables();
  const std::vector<ProfileInputs> inputs = run_inputs(static_cast<std::size_t>(state.range(0)));
  std::int64_t computed = 0;
  for (auto _ : state) {
    core::ProfileCache cache(tables, kLatitude, kWavelength);
    for (const ProfileInputs& in : inputs) {
      benchmark::DoNotOptimize(cache.profile(in.local_time, in.albedo, in.day).values.data());
    }
    computed = cache.computed();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["profiles_computed"] = static_cast<double>(computed);
}
BENCHMARK(BM_RunProfilesReuse)->Arg(kRunMeasurements)->Unit(benchmark::kMillisecond);

// Every profile of a site computed first, on as many threads as the argument says (a
// long series does this before its loop): a fresh cache each time, monthly albedos.
void BM_ComputeAllProfiles(benchmark::State& state) {
  const refdata::AvkTables& tables = bench_tables();
  std::array<double, refdata::kTableDays> albedo_of_day{};
  for (std::size_t d = 0; d < albedo_of_day.size(); ++d) {
    albedo_of_day[d] = 0.05 + 0.01 * static_cast<double>((d + 15) / 31);
  }
  for (auto _ : state) {
    core::ProfileCache cache(tables, kLatitude, kWavelength);
    cache.compute_all(albedo_of_day, static_cast<unsigned>(state.range(0)));
    benchmark::DoNotOptimize(cache.computed());
  }
}
BENCHMARK(BM_ComputeAllProfiles)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A working directory holding only a time file of kRunMeasurements lines, removed at exit.
class TimeFileDir {
 public:
  TimeFileDir()
      : dir_(std::filesystem::temp_directory_path() /
             ("no2avk_read_bench." + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
    std::ofstream out(dir_ / "meas_times.dat", std::ios::binary);
    char line[64];
    for (std::size_t i = 0; i < kRunMeasurements; ++i) {
      const int year = 2013 + static_cast<int>(i / 730 % 8);
      const double day = 1.0 + static_cast<double>(i % 730) / 2.0 + 0.30635;
      out.write(line, std::snprintf(line, sizeof line, "%d  %.5f\n", year, day));
    }
  }
  ~TimeFileDir() { std::filesystem::remove_all(dir_); }
  const std::filesystem::path& path() const noexcept { return dir_; }

 private:
  std::filesystem::path dir_;
};

void BM_ReadMeasTimes(benchmark::State& state) {
  const TimeFileDir dir;
  run::RUN_PARAMS params;
  params.TIME_FILE = "meas_times.dat";
  params.TIME_FILE.resize(run::TIME_FILE_WIDTH, ' ');
  static run::MeasTimes times;
  for (auto _ : state) {
    run::READ_MEAS_TIMES(dir.path(), params, times);
    benchmark::DoNotOptimize(times.MEAS_DAY[kRunMeasurements - 1]);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(times.N_MEAS));
}
BENCHMARK(BM_ReadMeasTimes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
