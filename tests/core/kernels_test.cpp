// The core on arrays: the same doubles as the program's own run and as the literal
// profile, from one thread or several at once, and its errors before any result.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/no2avk.hpp"
#include "kernel/avk_profile.hpp"
#include "refdata/avk_tables.hpp"
#include "refdata/site_albedo.hpp"
#include "run/meas_loop.hpp"
#include "run/meas_times.hpp"
#include "run/result_file.hpp"
#include "run/run_params.hpp"
#include "support/allocation_counter.hpp"
#include "support/process.hpp"
#include "support/random_times.hpp"
#include "support/sanitizer.hpp"
#include "support/temp_dir.hpp"
#include "time/jjdat.hpp"
#include "time/loctime.hpp"

namespace no2avk {
namespace {

using testing::TempDir;

std::uint64_t bits(double value) {
  return std::bit_cast<std::uint64_t>(value);
}

using Times = testing::RandomTimes;

// Times of every kind a time file may give (support/random_times.hpp), a new day for each
// group.
Times random_times(std::uint64_t seed, double longitude, std::size_t count) {
  std::mt19937_64 rng(seed);
  return testing::random_measurement_times(rng, longitude, count, testing::DayRepeats::kNever);
}

// The results of one call, in arrays of their own.
struct Results {
  explicit Results(std::size_t n) : kernels(n * kLevels), tables(n), local_times(n), albedos(n) {}
  KernelArrays arrays() { return {kernels, tables, local_times, albedos}; }
  std::vector<double> kernels;
  std::vector<std::int8_t> tables;
  std::vector<double> local_times;
  std::vector<double> albedos;
};

Results kernels_of(const Tables& tables, const KernelRequest& request, const Times& times) {
  Results results(times.years.size());
  Kernels(tables, request, times.years, times.frac_days, results.arrays());
  return results;
}

// Every value of `got` is the very double of `want`.
void expect_same_doubles(const Results& got, const Results& want) {
  ASSERT_EQ(got.tables.size(), want.tables.size());
  for (std::size_t i = 0; i < got.tables.size(); ++i) {
    ASSERT_EQ(got.tables[i], want.tables[i]) << "measurement " << i;
    ASSERT_EQ(bits(got.local_times[i]), bits(want.local_times[i])) << "measurement " << i;
    ASSERT_EQ(bits(got.albedos[i]), bits(want.albedos[i])) << "measurement " << i;
    for (std::size_t k = 0; k < kLevels; ++k) {
      ASSERT_EQ(bits(got.kernels[i * kLevels + k]), bits(want.kernels[i * kLevels + k]))
          << "measurement " << i << ", level " << k + 1 << ": " << got.kernels[i * kLevels + k]
          << " against " << want.kernels[i * kLevels + k];
    }
  }
}

// A demo working directory (the generator's tables and both climatologies), made once.
class CoreKernels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new TempDir("core");
    ASSERT_EQ(testing::run_demogen(dir(), {"--measurements", "2000"}).exit_status, 0);
    tables_ = new Tables(Tables::load(dir()));
  }
  static void TearDownTestSuite() {
    delete tables_;
    delete scratch_;
  }
  static std::filesystem::path dir() { return scratch_->path(); }
  static const Tables& tables() { return *tables_; }

  static TempDir* scratch_;
  static Tables* tables_;
};
TempDir* CoreKernels::scratch_ = nullptr;
Tables* CoreKernels::tables_ = nullptr;

// The run's own loop, the one its text result formats: the program's loaders for the
// site (two latitude nodes, two map columns), CHECK_RUN_PARAMS, and the records it hands
// to a sink.
Results run_loop_of(const std::filesystem::path& dir, const KernelRequest& request,
                    const Times& times) {
  run::RUN_PARAMS params;
  params.WAVELENGTH = request.wavelength;
  params.LATITUDE_IN = request.latitude;
  params.LONGITUDE_IN = request.longitude;
  params.ALBEDO_SWITCH = request.fixed_albedo ? 0 : 1;
  params.ALBEDO = request.fixed_albedo.value_or(0.0);
  EXPECT_EQ(run::CHECK_RUN_PARAMS(params), run::RangeMessage::kNone);
  refdata::AvkTables tables =
      refdata::tables_holding(refdata::site_latitude_nodes(params.LATITUDE));
  refdata::LOAD_AVK_TABLES(dir, tables);
  const refdata::SiteAlbedo site =
      refdata::LOAD_SITE_ALBEDO(dir, params.WAVELENGTH, params.LATITUDE, params.LONGITUDE);
  run::MeasTimes meas;
  for (std::size_t i = 0; i < times.years.size(); ++i) {
    meas.MEAS_YEAR[i] = times.years[i];
    meas.MEAS_FRAC_DAY[i] = times.frac_days[i];
    meas.MEAS_DAY[i] = std::trunc(times.frac_days[i]);
    meas.MEAS_HOUR[i] = (times.frac_days[i] - meas.MEAS_DAY[i]) * 24.0;
  }
  meas.N_MEAS = static_cast<std::int32_t>(times.years.size());

  class Capture final : public record::MeasurementSink {
   public:
    explicit Capture(Results& results) : results_(results) {}
    void take(const record::MeasurementRecord& r) override {
      std::copy(r.profile.begin(), r.profile.end(), results_.kernels.begin() + long(i_ * kLevels));
      results_.tables[i_] = static_cast<std::int8_t>(r.table);
      results_.local_times[i_] = r.local_time;
      results_.albedos[i_] = r.albedo;
      ++i_;
    }

   private:
    Results& results_;
    std::size_t i_ = 0;
  };
  Results results(times.years.size());
  Capture capture(results);
  core::LoopWorkspace workspace;
  run::run_measurements(params, meas, tables, site, workspace, capture, request.table_choice);
  return results;
}

struct Case {
  const char* name;
  KernelRequest request;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// clang-format off
const Case kCases[] = {
    // The demo site: between latitude nodes, a wavelength between nodes, the 380 nm maps.
    {"DemoSite",        {45.8, 6.9, 440.0, std::nullopt, TableChoice::kLocalTimeOfDay}},
    {"DemoUnreduced",   {45.8, 6.9, 440.0, std::nullopt, TableChoice::kUnreducedLocalTime}},
    // The 494 nm maps, far east: local times beyond 24 h.
    {"FarEast494",      {-45.04, 169.68, 494.0, std::nullopt, TableChoice::kLocalTimeOfDay}},
    // Beyond the polar clamp and the date-line clamp, the first wavelength node.
    {"PolarDateLine",   {-89.0, -180.0, 350.0, std::nullopt, TableChoice::kLocalTimeOfDay}},
    // A fixed albedo outside 0..1 (extrapolated), a latitude node, the last wavelength.
    {"FixedAlbedo",     {5.0, -105.3, 550.0, 1.5, TableChoice::kLocalTimeOfDay}},
    {"ZeroAndEdge",     {90.0, 180.0, 450.0, -0.0, TableChoice::kUnreducedLocalTime}},
};
// clang-format on

class CoreKernelsCase : public CoreKernels, public ::testing::WithParamInterface<Case> {};

// The values of the core, with the whole tables and maps loaded once, are the doubles of
// the run's own loop on its start-up's loads, and of a load for the site alone.
TEST_P(CoreKernelsCase, SameDoublesAsTheRunsLoop) {
  const KernelRequest& request = GetParam().request;
  const Times times = random_times(7, request.longitude, 3000);
  const Results core = kernels_of(tables(), request, times);
  expect_same_doubles(core, run_loop_of(dir(), request, times));
  const Tables for_site =
      Tables::load_for_site(dir(), request.latitude, request.longitude, request.wavelength);
  expect_same_doubles(kernels_of(for_site, request, times), core);
}

// COMPUTE_AVK_PROFILE reduces a whole table for every measurement: some 3 ms each here,
// ten times that in an unoptimised build with the address sanitizer, which checks fewer.
constexpr std::size_t kLiteralMeasurements = no2avk::testing::kAddressSanitizer ? 30 : 150;

// Each profile is the one COMPUTE_AVK_PROFILE gives from the whole table, step for step
// as the loop is defined (clamped day, month albedo, JJDAT, LOCTIME_FCT, the table by the
// choice), bit for bit, with the local time that chose the table.
TEST_P(CoreKernelsCase, EachProfileIsTheLiteralOne) {
  const KernelRequest& request = GetParam().request;
  const Times times = random_times(11, request.longitude, kLiteralMeasurements);
  const Results core = kernels_of(tables(), request, times);

  const core::WorkingSite site = core::working_site(request.latitude, request.longitude);
  refdata::AvkTables whole;
  refdata::LOAD_AVK_TABLES(dir(), whole);
  const refdata::SiteAlbedo monthly =
      refdata::LOAD_SITE_ALBEDO(dir(), request.wavelength, site.LATITUDE, site.LONGITUDE);
  kernel::AvkWorkspace work;
  for (std::size_t i = 0; i < times.years.size(); ++i) {
    const double day = std::min(std::max(std::trunc(times.frac_days[i]), 15.0), 349.0);
    const double hour = (times.frac_days[i] - std::trunc(times.frac_days[i])) * 24.0;
    const double albedo = request.fixed_albedo.value_or(
        monthly.SITE_ALBEDO[static_cast<std::size_t>(run::albedo_month(day) - 1)]);
    const double local_time =
        time::LOCTIME_FCT(time::JJDAT(day, times.years[i]), -site.LONGITUDE, hour);
    // The local time that chooses the table: of day (fmod 24, negative ones a day on), or
    // as it stands.
    double choosing = local_time;
    if (request.table_choice == TableChoice::kLocalTimeOfDay) {
      choosing = std::fmod(local_time, 24.0);
      if (choosing < 0.0) choosing += 24.0;
    }
    kernel::AvkProfile literal{};
    kernel::COMPUTE_AVK_PROFILE(whole, local_time, albedo, day, site.LATITUDE, request.wavelength,
                                work, literal, request.table_choice);
    ASSERT_EQ(bits(core.albedos[i]), bits(albedo)) << "measurement " << i;
    ASSERT_EQ(bits(core.local_times[i]), bits(choosing)) << "measurement " << i;
    ASSERT_EQ(core.tables[i], choosing <= 12.0 ? 0 : 1) << "measurement " << i;
    for (std::size_t k = 0; k < kLevels; ++k) {
      ASSERT_EQ(bits(core.kernels[i * kLevels + k]), bits(literal[k]))
          << "measurement " << i << ", level " << k + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sites, CoreKernelsCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// The program run on the demo directory writes exactly the lines that the core's values
// format to, for the times its time file holds, under either table choice.
TEST_F(CoreKernels, TheProgramsTextResultShowsTheCoresValues) {
  const run::RUN_PARAMS params = run::READ_CONTROL_FILE(dir());
  run::MeasTimes meas;
  run::READ_MEAS_TIMES(dir(), params, meas);
  const std::vector<double> years(meas.years().begin(), meas.years().end());
  const std::vector<double> frac_days(meas.frac_days().begin(), meas.frac_days().end());

  struct Choice {
    TableChoice choice;
    std::vector<std::string> options;
  };
  for (const Choice& c : {Choice{TableChoice::kLocalTimeOfDay, {}},
                          Choice{TableChoice::kUnreducedLocalTime, {"--unreduced-local-time"}}}) {
    SCOPED_TRACE(c.options.empty() ? "by the local time of day" : "--unreduced-local-time");
    const TempDir run_dir("core_run");
    for (const auto& entry : std::filesystem::directory_iterator(dir())) {
      std::filesystem::create_symlink(entry.path(), run_dir / entry.path().filename().string());
    }
    const testing::ProcessResult run = testing::run_no2avk(run_dir.path(), c.options);
    ASSERT_EQ(run.exit_status, 0) << run.err;

    std::vector<double> kernels(years.size() * kLevels);
    Kernels(tables(),
            {params.LATITUDE_IN, params.LONGITUDE_IN, params.WAVELENGTH, std::nullopt, c.choice},
            years, frac_days, {kernels, {}, {}, {}});
    std::string expected = run::result_header(params);
    std::array<char, run::RESULT_ROW_BYTES> line{};
    for (std::size_t i = 0; i < years.size(); ++i) {
      const std::span<const double, kLevels> profile(kernels.data() + i * kLevels, kLevels);
      char* end =
          run::format_result_row(line.data(), run::result_year(years[i]), frac_days[i], profile);
      expected.append(line.data(), end).append("\r\n");
    }
    EXPECT_EQ(run_dir.read(run::RESULT_FILE), expected);
  }
}

// Several threads on one Tables at once give what one thread gives: one thread with a
// workspace of its own that serves three requests in turn (a workspace carries nothing from
// one call to the next: the second request has the first one's site and albedos, so only a
// profile kept from the first could mistake it; the third has another longitude), the
// other with a fresh workspace per call.
TEST_F(CoreKernels, ThreadsAtOnceOnOneTablesGiveWhatOneThreadGives) {
  const KernelRequest a = kCases[0].request;
  const KernelRequest b = kCases[2].request;
  KernelRequest c = a;
  c.wavelength = 420.0;
  const KernelRequest d = kCases[4].request;
  const Times times_a = random_times(21, a.longitude, 4000);
  const Times times_b = random_times(22, b.longitude, 4000);
  const Times times_c = random_times(23, c.longitude, 3000);
  const Times times_d = random_times(24, d.longitude, 3000);
  const Results alone_a = kernels_of(tables(), a, times_a);
  const Results alone_b = kernels_of(tables(), b, times_b);
  const Results alone_c = kernels_of(tables(), c, times_c);
  const Results alone_d = kernels_of(tables(), d, times_d);

  constexpr std::size_t kRounds = 4;
  std::vector<Results> got_a(kRounds, Results(times_a.years.size()));
  std::vector<Results> got_b(kRounds, Results(times_b.years.size()));
  std::vector<Results> got_c(kRounds, Results(times_c.years.size()));
  std::vector<Results> got_d(kRounds, Results(times_d.years.size()));
  {
    std::jthread first([&] {
      Workspace workspace;
      for (std::size_t round = 0; round < kRounds; ++round) {
        Kernels(tables(), a, times_a.years, times_a.frac_days, got_a[round].arrays(), workspace);
        Kernels(tables(), c, times_c.years, times_c.frac_days, got_c[round].arrays(), workspace);
        Kernels(tables(), d, times_d.years, times_d.frac_days, got_d[round].arrays(), workspace);
      }
    });
    std::jthread second([&] {
      for (Results& r : got_b) Kernels(tables(), b, times_b.years, times_b.frac_days, r.arrays());
    });
  }
  for (std::size_t round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    expect_same_doubles(got_a[round], alone_a);
    expect_same_doubles(got_b[round], alone_b);
    expect_same_doubles(got_c[round], alone_c);
    expect_same_doubles(got_d[round], alone_d);
  }
}

// With a workspace, what a call allocates does not grow with its measurements.
TEST_F(CoreKernels, AllocatesNothingPerMeasurement) {
  const KernelRequest request = kCases[0].request;
  const Times few = random_times(31, request.longitude, 10);
  const Times many = random_times(32, request.longitude, 20000);
  Results few_results(few.years.size());
  Results many_results(many.years.size());
  Workspace workspace;
  const auto allocations = [&](const Times& times, Results& results) {
    const long before = no2avk::testing::allocation_count();
    Kernels(tables(), request, times.years, times.frac_days, results.arrays(), workspace);
    return no2avk::testing::allocation_count() - before;
  };
  EXPECT_EQ(allocations(many, many_results), allocations(few, few_results));
}

// A site or wavelength out of range, or not a number, is refused with the program's range
// message, checked in the order wavelength, latitude, longitude; the bounds themselves
// pass. Nothing is written to the arrays.
TEST_F(CoreKernels, OutOfRangeIsRefusedWithTheRangeMessage) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::string wavelength = " !! PLEASE CHOOSE WAVELENGTH IN THE 350-550 NM RANGE !!";
  const std::string latitude = " !! PLEASE CHOOSE LATITUDE IN THE -90deg - +90deg RANGE !!";
  const std::string longitude = " !! PLEASE CHOOSE LONGITUDE IN THE -180deg - +180deg RANGE !!";
  struct Refusal {
    double wavelength, latitude, longitude;
    std::string message;  // empty: accepted
  };
  // clang-format off
  const Refusal refusals[] = {
      {349.99,  0.0,      0.0,     wavelength},
      {550.01,  0.0,      0.0,     wavelength},
      {kNaN,    0.0,      0.0,     wavelength},
      {-kInf,   95.0,     200.0,   wavelength},
      {440.0,   90.0001,  0.0,     latitude},
      {440.0,   -90.5,    200.0,   latitude},
      {440.0,   kNaN,     0.0,     latitude},
      {440.0,   0.0,      -180.01, longitude},
      {440.0,   0.0,      kInf,    longitude},
      {440.0,   0.0,      kNaN,    longitude},
      {350.0,   -90.0,    -180.0,  ""},
      {550.0,   90.0,     180.0,   ""},
  };
  // clang-format on
  const Times times = random_times(41, 0.0, 3);
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(std::to_string(r.wavelength) + " nm at " + std::to_string(r.latitude) + ", " +
                 std::to_string(r.longitude));
    Results results(times.years.size());
    std::fill(results.kernels.begin(), results.kernels.end(), -7.0);
    const KernelRequest request{r.latitude, r.longitude, r.wavelength, std::nullopt,
                                TableChoice::kLocalTimeOfDay};
    if (r.message.empty()) {
      EXPECT_NO_THROW(Kernels(tables(), request, times.years, times.frac_days, results.arrays()));
      continue;
    }
    try {
      Kernels(tables(), request, times.years, times.frac_days, results.arrays());
      ADD_FAILURE() << "accepted";
    } catch (const RangeError& error) {
      EXPECT_EQ(error.what(), r.message);
      EXPECT_EQ(core::range_message_text(error.message()), r.message);
    }
    EXPECT_EQ(results.kernels, std::vector<double>(results.kernels.size(), -7.0));
    EXPECT_THROW(Tables::load_for_site(dir(), r.latitude, r.longitude, r.wavelength), RangeError);
  }
}

// Arrays whose lengths do not fit together, and tables loaded for another site, are
// refused before anything is written.
TEST_F(CoreKernels, MisfitArraysAndTablesOfAnotherSiteAreRefused) {
  const KernelRequest request = kCases[0].request;
  const Times times = random_times(51, request.longitude, 5);
  const std::vector<double> four_days(times.frac_days.begin(), times.frac_days.end() - 1);
  Results results(times.years.size());
  std::vector<double> short_kernels(4 * kLevels);
  std::vector<std::int8_t> six_tables(6);
  std::vector<double> one_time(1);
  const KernelArrays misfits[] = {
      {short_kernels, results.tables, results.local_times, results.albedos},
      {results.kernels, six_tables, results.local_times, results.albedos},
      {results.kernels, results.tables, one_time, results.albedos},
      {results.kernels, results.tables, results.local_times, one_time},
  };
  for (const KernelArrays& out : misfits) {
    EXPECT_THROW(Kernels(tables(), request, times.years, times.frac_days, out),
                 std::invalid_argument);
  }
  EXPECT_THROW(Kernels(tables(), request, times.years, four_days, results.arrays()),
               std::invalid_argument);
  EXPECT_EQ(results.kernels, std::vector<double>(results.kernels.size(), 0.0));

  // Loaded for 45.8 N, 6.9 E at 440 nm: the latitude nodes 45 and 55, the site albedo of
  // that site at 380 nm.
  const Tables for_site = Tables::load_for_site(dir(), 45.8, 6.9, 440.0);
  for (const KernelRequest& other :
       {KernelRequest{25.0, 6.9, 440.0, 0.1, {}}, KernelRequest{45.8, 7.0, 440.0, std::nullopt, {}},
        KernelRequest{45.8, 6.9, 494.0, std::nullopt, {}}}) {
    EXPECT_THROW(Kernels(for_site, other, times.years, times.frac_days, results.arrays()),
                 std::invalid_argument);
  }
  EXPECT_EQ(results.kernels, std::vector<double>(results.kernels.size(), 0.0));
  // A fixed albedo needs no site albedo: any site between the same latitude nodes, any
  // wavelength.
  const KernelRequest nearby{50.0, -20.0, 520.0, 0.3, {}};
  expect_same_doubles(kernels_of(for_site, nearby, times), kernels_of(tables(), nearby, times));

  // Loaded whole with the 380 nm climatology alone: 494 nm needs the other one.
  const std::array<double, 1> only_440{440.0};
  const Tables without_494 = Tables::load(dir(), only_440);
  const KernelRequest at_494{-45.04, 169.68, 494.0, std::nullopt, {}};
  EXPECT_THROW(Kernels(without_494, at_494, times.years, times.frac_days, results.arrays()),
               std::invalid_argument);
  EXPECT_EQ(results.kernels, std::vector<double>(results.kernels.size(), 0.0));
  expect_same_doubles(kernels_of(without_494, request, times),
                      kernels_of(tables(), request, times));
  const std::array<double, 2> one_out{440.0, 551.0};
  EXPECT_THROW(Tables::load(dir(), one_out), RangeError);
}

// A file fault stops the load with the error the program reports for the same directory
// (its standard error is "no2avk: " and that error's text). A climatology whose maps are
// all missing is left out of a whole load; a computation that needs it fails with that
// error, one that does not goes on.
TEST_F(CoreKernels, FileFaultsAreTheProgramsErrors) {
  const TempDir scratch("core_faults");
  const std::filesystem::path damaged = scratch.subdir("damaged");
  ASSERT_EQ(testing::run_demogen(damaged, {"--measurements", "3"}).exit_status, 0);
  std::string sunset = testing::read_file(damaged / "no2_avk_ss.dat");
  const std::size_t record = sunset.find('\n', sunset.find('\n', 20000) + 1) + 1;
  const std::size_t value = sunset.find("0.", record);
  sunset.replace(value, 2, "0x");
  testing::write_file(damaged / "no2_avk_ss.dat", sunset);

  const std::filesystem::path no_494 = scratch.subdir("no_494");
  ASSERT_EQ(
      testing::run_demogen(no_494, {"--measurements", "3", "--wavelength", "500"}).exit_status, 0);
  for (int month = 1; month <= 12; ++month) {
    std::filesystem::remove(no_494 / refdata::albedo_map_name(month, 500.0));
  }

  struct Fault {
    std::filesystem::path dir;
    bool whole_load_fails;
  };
  for (const Fault& fault : {Fault{damaged, true}, Fault{no_494, false}}) {
    SCOPED_TRACE(fault.dir.string());
    const testing::ProcessResult run = testing::run_no2avk(scratch.path(), {fault.dir.string()});
    ASSERT_EQ(run.exit_status, 2);
    const run::RUN_PARAMS params = run::READ_CONTROL_FILE(fault.dir);
    const KernelRequest request{
        params.LATITUDE_IN, params.LONGITUDE_IN, params.WAVELENGTH, std::nullopt, {}};
    const Times times = random_times(61, request.longitude, 4);
    Results results(times.years.size());
    const auto program_error = [&](const auto& compute) {
      try {
        compute();
      } catch (const FileError& error) {
        EXPECT_EQ("no2avk: " + std::string(error.what()) + "\n", run.err);
        return;
      }
      ADD_FAILURE() << "no error; the program said " << run.err;
    };
    program_error(
        [&] { Kernels(fault.dir, request, times.years, times.frac_days, results.arrays()); });
    program_error([&] {
      const Tables whole = Tables::load(fault.dir);
      EXPECT_FALSE(fault.whole_load_fails);
      KernelRequest fixed = request;
      fixed.fixed_albedo = 0.2;
      Kernels(whole, fixed, times.years, times.frac_days, results.arrays());
      Kernels(whole, KernelRequest{request.latitude, request.longitude, 440.0, {}, {}}, times.years,
              times.frac_days, results.arrays());
      Kernels(whole, request, times.years, times.frac_days, results.arrays());
    });
  }
}

}  // namespace
}  // namespace no2avk
