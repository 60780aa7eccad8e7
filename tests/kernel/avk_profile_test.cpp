#include "kernel/avk_profile.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "refdata/avk_table.hpp"
#include "support/allocation_counter.hpp"

namespace no2avk::kernel {
namespace {

using refdata::ALB_GRID;
using refdata::AvkTable;
using refdata::AvkTables;
using refdata::DAY_GRID;
using refdata::LAT_GRID;
using refdata::N_ALB;
using refdata::N_ALT;
using refdata::N_DAY;
using refdata::N_LAT;
using refdata::N_WL;
using refdata::TableChoice;
using refdata::WL_GRID;

using ProfileFn = void (*)(const AvkTables&, double, double, double, double, double, AvkWorkspace&,
                           AvkProfile&, TableChoice);

constexpr TableChoice kBothChoices[] = {TableChoice::kLocalTimeOfDay,
                                        TableChoice::kUnreducedLocalTime};

struct Variant {
  const char* name;
  ProfileFn fn;
};
void PrintTo(const Variant& v, std::ostream* out) {
  *out << v.name;
}

struct Inputs {
  double local_time, albedo, day, latitude, wavelength;
  TableChoice choice = TableChoice::kLocalTimeOfDay;
};

AvkProfile profile_of(ProfileFn fn, const AvkTables& tables, const Inputs& in) {
  AvkWorkspace work;
  AvkProfile p{};
  fn(tables, in.local_time, in.albedo, in.day, in.latitude, in.wavelength, work, p, in.choice);
  return p;
}

// Whether a local time takes the sunrise table, worked out here: by the hour of the local
// day (std::fmod into 0 .. 24) or by the local time as it stands.
bool takes_sunrise(double local_time, TableChoice choice) {
  if (choice == TableChoice::kUnreducedLocalTime) return local_time <= 12.0;
  double hour_of_day = std::fmod(local_time, 24.0);
  if (hour_of_day < 0.0) hour_of_day += 24.0;
  return hour_of_day <= 12.0;
}

template <class F>
void fill(AvkTable& table, F f) {
  for (int a = 1; a <= N_ALB; ++a)
    for (int w = 1; w <= N_WL; ++w)
      for (int l = 1; l <= N_LAT; ++l)
        for (int d = 1; d <= N_DAY; ++d)
          for (int k = 1; k <= N_ALT; ++k) table(a, w, l, d, k) = f(a, w, l, d, k);
}

void fill_random(AvkTable& table, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> value(-0.5, 3.0);
  for (double& v : table.values()) v = value(rng);
}

// ---------------------------------------------------------------------------------------
// An independent reference: the reduction is linear in the table, so the profile is a sum
// over all table entries of the entry times one weight per axis. The weights come from the
// textbook formulation of each interpolant, in long double: two-point weights for the
// linear axes, and for the spline axes the clamped spline (end slopes equal to the end
// secants) through each unit vector, solved as a dense linear system.

std::vector<long double> linear_weights(std::span<const double> x, double t) {
  const int n = static_cast<int>(x.size());
  int j = 0;
  while (j < n - 2 && t >= x[j + 1]) ++j;
  std::vector<long double> c(n, 0.0L);
  const long double f = (static_cast<long double>(t) - x[j]) / (x[j + 1] - x[j]);
  c[j] = 1.0L - f;
  c[j + 1] = f;
  return c;
}

long double spline_at(std::span<const double> x, const std::vector<long double>& y, double t) {
  const int n = static_cast<int>(x.size());
  std::vector<std::vector<long double>> m(n, std::vector<long double>(n + 1, 0.0L));
  auto h = [&](int i) { return static_cast<long double>(x[i + 1]) - x[i]; };
  m[0][0] = h(0) / 3;
  m[0][1] = h(0) / 6;
  for (int i = 1; i < n - 1; ++i) {
    m[i][i - 1] = h(i - 1) / 6;
    m[i][i] = (h(i - 1) + h(i)) / 3;
    m[i][i + 1] = h(i) / 6;
    m[i][n] = (y[i + 1] - y[i]) / h(i) - (y[i] - y[i - 1]) / h(i - 1);
  }
  m[n - 1][n - 2] = h(n - 2) / 6;
  m[n - 1][n - 1] = h(n - 2) / 3;
  for (int r = 0; r < n; ++r) {  // diagonally dominant: no pivoting needed
    for (int s = r + 1; s < n; ++s) {
      const long double f = m[s][r] / m[r][r];
      for (int c = r; c <= n; ++c) m[s][c] -= f * m[r][c];
    }
  }
  std::vector<long double> second(n);
  for (int r = n - 1; r >= 0; --r) {
    long double sum = m[r][n];
    for (int c = r + 1; c < n; ++c) sum -= m[r][c] * second[c];
    second[r] = sum / m[r][r];
  }
  int j = 0;
  while (j < n - 2 && t >= x[j + 1]) ++j;
  const long double a = (x[j + 1] - static_cast<long double>(t)) / h(j), b = 1 - a;
  return a * y[j] + b * y[j + 1] +
         ((a * a * a - a) * second[j] + (b * b * b - b) * second[j + 1]) * h(j) * h(j) / 6;
}

std::vector<long double> spline_weights(std::span<const double> x, double t) {
  std::vector<long double> c(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    std::vector<long double> unit(x.size(), 0.0L);
    unit[i] = 1.0L;
    c[i] = spline_at(x, unit, t);
  }
  return c;
}

struct Reference {
  AvkProfile value;
  AvkProfile scale;  // sum of |weight * entry|, the size of the rounding to expect
};

Reference reference_profile(const AvkTables& tables, const Inputs& in) {
  const AvkTable& t = takes_sunrise(in.local_time, in.choice) ? tables.AVK_SR : tables.AVK_SS;
  const auto wa = linear_weights(ALB_GRID, in.albedo);
  const auto ww = spline_weights(WL_GRID, in.wavelength);
  const auto wl = linear_weights(LAT_GRID, in.latitude);
  const auto wd = spline_weights(DAY_GRID, in.day);
  Reference r{};
  for (int k = 1; k <= N_ALT; ++k) {
    long double sum = 0, scale = 0;
    for (int w = 1; w <= N_WL; ++w)
      for (int l = 1; l <= N_LAT; ++l)
        for (int d = 1; d <= N_DAY; ++d)
          for (int a = 1; a <= N_ALB; ++a) {
            const long double term =
                wa[a - 1] * ww[w - 1] * wl[l - 1] * wd[d - 1] * t(a, w, l, d, k);
            sum += term;
            scale += std::fabs(term);
          }
    r.value[k - 1] = static_cast<double>(sum);
    r.scale[k - 1] = static_cast<double>(scale);
  }
  return r;
}

// ---------------------------------------------------------------------------------------

class KernelProfile : public ::testing::TestWithParam<Variant> {
 protected:
  static void SetUpTestSuite() {
    tables_ = new AvkTables;
    std::mt19937_64 rng(20240611);
    fill_random(tables_->AVK_SR, rng);
    fill_random(tables_->AVK_SS, rng);
  }
  static void TearDownTestSuite() {
    delete tables_;
    tables_ = nullptr;
  }
  static const AvkTables& tables() { return *tables_; }
  AvkProfile profile(const Inputs& in) const { return profile_of(GetParam().fn, tables(), in); }

 private:
  static AvkTables* tables_;
};
AvkTables* KernelProfile::tables_ = nullptr;

TEST_P(KernelProfile, TheLocalTimeOfDayOrTheUnreducedLocalTimeChoosesTheTable) {
  AvkTables constant;
  fill(constant.AVK_SR, [](int, int, int, int, int) { return 1.0; });
  fill(constant.AVK_SS, [](int, int, int, int, int) { return 2.0; });
  constexpr double kSunrise = 1.0, kSunset = 2.0;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct TimeCase {
    double local_time;
    double by_time_of_day;  // the table's value when the local time of day chooses
    double unreduced;       // when the local time as it stands chooses
  };
  // The local time of day in the comments, worked out by hand.
  // clang-format off
  const TimeCase cases[] = {
      {12.0,                        kSunrise, kSunrise},  // noon
      {std::nextafter(12.0, 0.0),   kSunrise, kSunrise},
      {12.000001,                   kSunset,  kSunset},
      {-2.5,                        kSunset,  kSunrise},  // 21.5 h of the previous day
      {26.0,                        kSunrise, kSunset},   // 2 h of the next day
      {0.0,                         kSunrise, kSunrise},
      {-0.0,                        kSunrise, kSunrise},
      {std::nextafter(0.0, -1.0),   kSunset,  kSunrise},  // 24 - 5e-324 rounds to 24
      {-1e-9,                       kSunset,  kSunrise},  // 23.999999999 h
      {std::nextafter(24.0, 0.0),   kSunset,  kSunset},
      {24.0,                        kSunrise, kSunset},   // midnight: 0 h
      {36.0,                        kSunrise, kSunset},   // 12 h
      {std::nextafter(36.0, 99.0),  kSunset,  kSunset},
      {-12.0,                       kSunrise, kSunrise},  // 12 h
      {std::nextafter(-12.0, 0.0),  kSunset,  kSunrise},  // just after 12 h
      {-36.0,                       kSunrise, kSunrise},  // 12 h two days before
      {24.0 * 1e6 + 6.0,            kSunrise, kSunset},   // 6 h, a million days on
      {-1e300,                      kSunrise, kSunrise},  // a multiple of 24 h: 0 h
      {kNaN,                        kSunset,  kSunset},
      {kInf,                        kSunset,  kSunset},
      {-kInf,                       kSunset,  kSunrise},
  };
  // clang-format on
  for (const TimeCase& c : cases) {
    for (const TableChoice choice : kBothChoices) {
      const double expected =
          choice == TableChoice::kLocalTimeOfDay ? c.by_time_of_day : c.unreduced;
      const AvkProfile p =
          profile_of(GetParam().fn, constant, {c.local_time, 0.3, 100.0, 47.3, 431.0, choice});
      for (int k = 0; k < N_ALT; ++k) {
        EXPECT_NEAR(p[k], expected, 1e-13)
            << c.local_time << (choice == TableChoice::kLocalTimeOfDay ? " by day" : " unreduced");
      }
    }
  }
}

// At a node of every axis each step returns its node value exactly (INTER at an interior
// node or the first node, SPLINT at any node), so the profile is that table column.
TEST_P(KernelProfile, NodesOfAllAxesReproduceTheTable) {
  struct NodeCase {
    int w, l, d;
  };
  std::vector<NodeCase> cases;
  for (int d = 1; d <= N_DAY; ++d) cases.push_back({1 + d % N_WL, 10, d});
  for (int l = 1; l <= N_LAT - 1; ++l) cases.push_back({3, l, 1 + l % N_DAY});
  for (int w = 1; w <= N_WL; ++w) cases.push_back({w, 1, N_DAY});
  for (const NodeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "w " << c.w << " l " << c.l << " d " << c.d);
    for (const double local_time : {6.0, 18.0}) {
      const AvkTable& t = local_time <= 12.0 ? tables().AVK_SR : tables().AVK_SS;
      const AvkProfile p =
          profile({local_time, 0.0, DAY_GRID[c.d - 1], LAT_GRID[c.l - 1], WL_GRID[c.w - 1]});
      for (int k = 1; k <= N_ALT; ++k) ASSERT_EQ(p[k - 1], t(1, c.w, c.l, c.d, k)) << k;
    }
  }
}

// The last latitude node, 85, is reached along the interval from 75; albedo 1 along the
// albedo interval from 0: both give the node value up to rounding.
TEST_P(KernelProfile, LastNodesOfTheLinearAxesUpToRounding) {
  const AvkTable& t = tables().AVK_SR;
  const AvkProfile north = profile({9.0, 0.0, 227.0, 85.0, 510.0});
  const AvkProfile bright = profile({9.0, 1.0, 227.0, -85.0, 510.0});
  for (int k = 1; k <= N_ALT; ++k) {
    EXPECT_NEAR(north[k - 1], t(1, 5, 18, 8, k), 1e-14);
    EXPECT_NEAR(bright[k - 1], t(2, 5, 1, 8, k), 1e-14);
  }
}

TEST_P(KernelProfile, AlbedoIsLinearAndExtrapolated) {
  const AvkTable& t = tables().AVK_SS;
  for (const double albedo : {0.25, 1.5, -0.5, 0.999, 3.0}) {
    const AvkProfile p = profile({15.0, albedo, 105.0, -35.0, 390.0});
    for (int k = 1; k <= N_ALT; ++k) {
      const double t1 = t(1, 2, 6, 4, k), t2 = t(2, 2, 6, 4, k);
      EXPECT_NEAR(p[k - 1], t1 + albedo * (t2 - t1), 1e-13) << albedo << " level " << k;
    }
  }
}

TEST_P(KernelProfile, TableLinearInWavelengthGivesLinearProfile) {
  // Offset and slope vary over the other axes; every step is linear, so the reduced
  // values are a straight line in wavelength, which the end-slope spline reproduces.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> offset(refdata::AVK_TABLE_SIZE), slope(refdata::AVK_TABLE_SIZE);
  for (std::size_t i = 0; i < offset.size(); ++i) offset[i] = u(rng), slope[i] = u(rng) / 100;
  AvkTables linear;
  fill(linear.AVK_SR, [&](int a, int w, int l, int d, int k) {
    const std::size_t i = refdata::avk_index(a, 1, l, d, k);
    return offset[i] + slope[i] * (WL_GRID[w - 1] - 450.0);
  });
  auto at = [&](double wavelength) {
    return profile_of(GetParam().fn, linear, {11.0, 0.4, 300.0, 33.3, wavelength});
  };
  const AvkProfile p350 = at(350.0), p550 = at(550.0), p430 = at(430.0), p470 = at(470.0);
  for (const double x : {361.5, 450.0, 488.8, 549.0}) {
    const AvkProfile p = at(x);
    for (int k = 0; k < N_ALT; ++k) {
      EXPECT_NEAR(p[k], p350[k] + (x - 350.0) / 200.0 * (p550[k] - p350[k]), 1e-13) << x;
    }
  }
  const AvkProfile p450 = at(450.0);
  for (int k = 0; k < N_ALT; ++k) EXPECT_NEAR(p450[k], (p430[k] + p470[k]) / 2, 1e-13);
}

// Off the nodes, for random tables and inputs, against the tensor-product reference. A
// stride or nesting slip mixes axes and shows here.
TEST_P(KernelProfile, MatchesAnIndependentReduction) {
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> lat(-85.0, 85.0), wl(350.0, 550.0), alb(-0.2, 1.2);
  std::uniform_int_distribution<int> day(15, 349);
  // clang-format off
  std::vector<Inputs> cases = {
      {12.0,      0.37, 200.0, 0.0,    450.0},
      {12.000001, 0.37, 200,   0,      450},
      {3.0,       1.5,  16.0,  -84.99, 351.0},
      {20.0,      0.0,  348.0, 84.99,  549.0},
      {8.0,       0.05, 30.0,  85.0,   550.0},
      {14.0,      0.5,  15.0,  -85.0,  350.0},
      {-2.5,      0.25, 181.0, 5.0,    410.0},
      {26.0,      1.0,  349.0, 12.5,   520.0},
      {-2.5,      0.25, 181.0, 5.0,    410.0, TableChoice::kUnreducedLocalTime},
      {26.0,      1.0,  349.0, 12.5,   520.0, TableChoice::kUnreducedLocalTime},
  };
  // clang-format on
  for (int i = 0; i < 12; ++i) {
    cases.push_back(
        {i % 2 ? 7.0 : 17.0, alb(rng), static_cast<double>(day(rng)), lat(rng), wl(rng)});
  }
  for (const Inputs& in : cases) {
    SCOPED_TRACE(::testing::Message()
                 << in.local_time << " " << in.albedo << " " << in.day << " " << in.latitude << " "
                 << in.wavelength << " choice " << static_cast<int>(in.choice));
    const AvkProfile p = profile(in);
    const Reference r = reference_profile(tables(), in);
    for (int k = 0; k < N_ALT; ++k) {
      EXPECT_NEAR(p[k], r.value[k], 1e-14 * r.scale[k] + 1e-15) << "level " << k + 1;
    }
  }
}

TEST_P(KernelProfile, CallsLeaveNoStateAndAllocateNothing) {
  AvkWorkspace work;
  AvkProfile first{}, between{}, again{};
  const ProfileFn fn = GetParam().fn;
  const long before = no2avk::testing::allocation_count();
  fn(tables(), 10.0, 0.3, 100.0, 42.0, 440.0, work, first, TableChoice::kLocalTimeOfDay);
  fn(tables(), 13.0, 1.2, 300.0, -70.0, 360.0, work, between, TableChoice::kLocalTimeOfDay);
  fn(tables(), 10.0, 0.3, 100.0, 42.0, 440.0, work, again, TableChoice::kLocalTimeOfDay);
  EXPECT_EQ(no2avk::testing::allocation_count(), before);
  for (int k = 0; k < N_ALT; ++k) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(first[k]), std::bit_cast<std::uint64_t>(again[k]));
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothVariants, KernelProfile,
    ::testing::Values(Variant{"literal", &COMPUTE_AVK_PROFILE},
                      Variant{"two_latitudes", &compute_avk_profile_at_two_latitudes}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The two-latitude variant against the literal reduction: the same 60 doubles, bit for
// bit, over random tables and inputs, on and off the latitude nodes, local times on both
// sides of 0 and 24 h and either table choice, with one workspace shared by both so that
// stale intermediates would show.

TEST(TwoLatitudeVariant, IsBitIdenticalToTheLiteralProfile) {
  std::mt19937_64 rng(314159);
  std::uniform_real_distribution<double> lat(-85.0, 85.0), wl(350.0, 550.0), alb(-0.3, 1.3),
      unit(0.0, 1.0), hour(-3.0, 27.0);
  std::uniform_int_distribution<int> day(15, 349), pick(0, 1 << 20);

  std::vector<double> latitudes(LAT_GRID.begin(), LAT_GRID.end());
  for (const double x : {-84.99, 84.99, 0.0, -0.0, 4.999999999999999, 5.000000000000001, 80.0,
                         -80.0, 84.99999999999999, -84.99999999999999}) {
    latitudes.push_back(x);
  }
  for (int i = 0; i < 20; ++i) latitudes.push_back(lat(rng));
  const double odd_albedos[] = {0.0,       1.0, 0.5,    1.5, -0.25, 1e-17, 0.9999999999999999,
                                1.0 / 3.0, 2.0, -1e-300};
  const double wavelengths[] = {350.0, 390.0, 430.0, 450.0, 470.0, 510.0, 550.0, 351.25, 549.9};

  AvkWorkspace shared;
  for (int round = 0; round < 4; ++round) {
    AvkTables tables;
    fill_random(tables.AVK_SR, rng);
    fill_random(tables.AVK_SS, rng);
    if (round == 2) {  // values of very different sizes, and exact zeros
      for (double& v : tables.AVK_SR.values())
        v = unit(rng) < 0.1 ? 0.0 : std::ldexp(v, pick(rng) % 80 - 40);
    }
    if (round == 3) {
      // Non-finite entries spoil exactly the levels whose reduction reads them: a variant
      // that reduced the wrong latitude nodes would turn a spoilt level finite or the
      // other way round, even at a node where the slope term vanishes.
      const double spoilers[] = {std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()};
      for (int n = 0; n < 40; ++n) {
        tables.AVK_SR.values()[pick(rng) % refdata::AVK_TABLE_SIZE] = spoilers[n % 3];
        tables.AVK_SS.values()[pick(rng) % refdata::AVK_TABLE_SIZE] = spoilers[n % 3];
      }
    }
    for (std::size_t i = 0; i < latitudes.size(); ++i) {
      const Inputs in{i % 3 == 0 ? 12.0 : hour(rng),
                      i % 2 ? odd_albedos[i % std::size(odd_albedos)] : alb(rng),
                      i % 4 == 0 ? DAY_GRID[i % N_DAY] : static_cast<double>(day(rng)),
                      latitudes[i],
                      i % 2 ? wavelengths[i % std::size(wavelengths)] : wl(rng),
                      kBothChoices[(i / 2) % 2]};
      AvkProfile literal{}, fast{};
      COMPUTE_AVK_PROFILE(tables, in.local_time, in.albedo, in.day, in.latitude, in.wavelength,
                          shared, literal, in.choice);
      // Something else in between, so the fast call starts from unrelated intermediates.
      AvkProfile other{};
      COMPUTE_AVK_PROFILE(tables, 30.0 - in.local_time, unit(rng), 200.0, -in.latitude * 0.7,
                          600.0 - in.wavelength, shared, other, kBothChoices[i % 2]);
      compute_avk_profile_at_two_latitudes(tables, in.local_time, in.albedo, in.day, in.latitude,
                                           in.wavelength, shared, fast, in.choice);
      for (int k = 0; k < N_ALT; ++k) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(literal[k]), std::bit_cast<std::uint64_t>(fast[k]))
            << "local time " << in.local_time << " choice " << static_cast<int>(in.choice)
            << " latitude " << in.latitude << " albedo " << in.albedo << " day " << in.day
            << " wavelength " << in.wavelength << " level " << k + 1 << ": " << literal[k] << " vs "
            << fast[k];
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Day splines made once per table, albedo and latitude, then evaluated at every whole day:
// the same 60 doubles as the two-latitude variant (itself bit-identical to the literal
// profile, above) for every day 15..349, and as the literal profile on a sample of days.

void expect_same_bits(const AvkProfile& expected, const AvkProfile& got, const char* what,
                      const Inputs& in) {
  for (int k = 0; k < N_ALT; ++k) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>(expected[k]), std::bit_cast<std::uint64_t>(got[k]))
        << what << ": local time " << in.local_time << " choice " << static_cast<int>(in.choice)
        << " albedo " << in.albedo << " day " << in.day << " latitude " << in.latitude
        << " wavelength " << in.wavelength << " level " << k + 1 << ": " << expected[k] << " vs "
        << got[k];
  }
}

TEST(DaySplines, EveryDayIsBitIdenticalToTheFullProfile) {
  std::mt19937_64 rng(271828);
  std::uniform_int_distribution<int> pick(0, 1 << 20);
  AvkTables tables;
  fill_random(tables.AVK_SR, rng);
  fill_random(tables.AVK_SS, rng);
  // Sizes far apart in the sunset table, and a few non-finite entries in the sunrise table,
  // which spoil exactly the levels whose reduction reads them.
  for (double& v : tables.AVK_SS.values()) v = std::ldexp(v, pick(rng) % 60 - 30);
  const double spoilers[] = {std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
  for (int n = 0; n < 12; ++n) {
    tables.AVK_SR.values()[pick(rng) % refdata::AVK_TABLE_SIZE] = spoilers[n % 3];
  }

  struct Site {
    double latitude, albedo, wavelength;
  };
  // clang-format off
  const Site sites[] = {
      {-85.0,                      0.0,                350.0},
      {85.0,                       1.0,                550.0},
      {-84.99,                     0.37,               431.7},
      {84.99,                      1.5,                450.0},
      {5.0,                        -0.25,              390.0},
      {0.0,                        1.0 / 3.0,          509.99},
      {-37.31,                     1e-17,              470.0},
      {62.125,                     0.9999999999999999, 361.0},
      {std::nextafter(-75.0, 0.0), -0.0,               444.4},
  };
  // clang-format on
  // Local times either side of noon, and two whose tables the choice swaps: -2.5 h is
  // 21.5 h of the local day (sunset) but at most 12 as it stands (sunrise); 36 h the other
  // way round.
  struct Time {
    double local_time;
    TableChoice choice;
  };
  const Time times[] = {{12.0, TableChoice::kLocalTimeOfDay},
                        {12.5, TableChoice::kLocalTimeOfDay},
                        {-2.5, TableChoice::kUnreducedLocalTime},
                        {36.0, TableChoice::kUnreducedLocalTime}};
  AvkWorkspace work;
  AvkDaySplines splines;
  for (const Site& site : sites) {
    for (const auto& [local_time, choice] : times) {
      prepare_avk_day_splines(tables, local_time, site.albedo, site.latitude, work, splines,
                              choice);
      for (int day = 15; day <= 349; ++day) {
        const Inputs in{local_time,    site.albedo,     static_cast<double>(day),
                        site.latitude, site.wavelength, choice};
        AvkProfile expected{}, got{};
        compute_avk_profile_from_day_splines(splines, in.day, in.wavelength, work, got);
        compute_avk_profile_at_two_latitudes(tables, in.local_time, in.albedo, in.day, in.latitude,
                                             in.wavelength, work, expected, in.choice);
        expect_same_bits(expected, got, "two latitudes", in);
        if (day % 37 == 15 % 37) {
          COMPUTE_AVK_PROFILE(tables, in.local_time, in.albedo, in.day, in.latitude, in.wavelength,
                              work, expected, in.choice);
          expect_same_bits(expected, got, "literal", in);
        }
      }
    }
  }
}

// Several prepared states side by side, evaluated in any order with one workspace that
// other profiles have used in between: each keeps its own table, albedo and latitude, and
// no evaluation allocates.
TEST(DaySplines, PreparedStatesAreIndependentAndEvaluationAllocatesNothing) {
  std::mt19937_64 rng(1618);
  AvkTables tables;
  fill_random(tables.AVK_SR, rng);
  fill_random(tables.AVK_SS, rng);
  // clang-format off
  const Inputs states[] = {
      {6.0,  0.2, 0, 45.8,  440.0},
      {18.0, 0.2, 0, 45.8,  440.0},
      {6.0,  0.7, 0, 45.8,  440.0},
      {6.0,  0.2, 0, -12.0, 440.0},
  };
  // clang-format on
  AvkWorkspace work;
  std::vector<AvkDaySplines> prepared(std::size(states));
  for (std::size_t s = 0; s < std::size(states); ++s) {
    const Inputs& in = states[s];
    prepare_avk_day_splines(tables, in.local_time, in.albedo, in.latitude, work, prepared[s]);
  }
  std::uniform_int_distribution<int> day(15, 349);
  for (int n = 0; n < 40; ++n) {
    const std::size_t s = static_cast<std::size_t>(n) % std::size(states);
    Inputs in = states[s];
    in.day = day(rng);
    AvkProfile other{}, got{};
    COMPUTE_AVK_PROFILE(tables, 30.0 - in.local_time, 0.9, 200.0, 80.0, 530.0, work, other,
                        TableChoice::kUnreducedLocalTime);
    const long before = no2avk::testing::allocation_count();
    compute_avk_profile_from_day_splines(prepared[s], in.day, in.wavelength, work, got);
    EXPECT_EQ(no2avk::testing::allocation_count(), before);
    const AvkProfile expected = profile_of(&COMPUTE_AVK_PROFILE, tables, in);
    expect_same_bits(expected, got, "literal", in);
  }
}

}  // namespace
}  // namespace no2avk::kernel
