#include "numeric/spline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/value_check.hpp"

namespace no2avk::numeric {
namespace {

using no2avk::testing::Matches;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kNaturalEndSlope = 9.899999922296324e31;

// A table with its spline, built the way the callers do it: the work array and the
// second derivatives have the table's length.
struct Spline {
  std::vector<double> XA, YA, U, Y2A;
  Spline(std::vector<double> xa, std::vector<double> ya)
      : XA(std::move(xa)), YA(std::move(ya)), U(XA.size(), kNaN), Y2A(XA.size(), kNaN) {
    SPLINE(XA, YA, N(), U, Y2A);
  }
  int N() const { return static_cast<int>(XA.size()); }
  double operator()(double X) const { return SPLINT(XA, YA, Y2A, N(), X); }
};

// Second derivatives of the three-node tables, from the tridiagonal system solved by hand:
// XA = (0, 1, 2), YA = (0, s, 0) gives Y2A = (2 s, -4 s, 2 s) with both ends clamped and
// (0, -24 s / 7, 12 s / 7) with a natural start; the mirror image with a natural end.
constexpr double kS = 1e32;
constexpr double kT = kNaturalEndSlope;
const double kJustAboveT = std::nextafter(kT, HUGE_VAL);

struct SecondDerivativeCase {
  std::string what;
  std::vector<double> XA, YA;
  std::vector<double> Y2A;
  double tol;
};

// clang-format off
const std::vector<SecondDerivativeCase> kSecondDerivativeCases = {
    {"peak: clamped ends",                                  {0, 1, 2},    {0, 1, 0},           {2, -4, 2},                     1e-15},
    {"straight line",                                       {0, 1, 2, 3}, {0, 2, 4, 6},        {0, 0, 0, 0},                   0},
    {"two nodes: the straight line",                        {0, 1},       {1, 3},              {0, 0},                         0},
    // The end slope, -kJustAboveT, is below minus the threshold and keeps the end clamped.
    {"start slope just above the threshold: natural start", {0, 1, 2},    {0, kJustAboveT, 0}, {0, -24 * kT / 7, 12 * kT / 7}, 1e18},
    {"start slope equal to the threshold stays clamped",    {0, 1, 2},    {0, kT, 0},          {2 * kT, -4 * kT, 2 * kT},      1e18},
    {"end slope above the threshold: natural end",          {0, 1, 2},    {0, -kS, 0},         {-12 * kS / 7, 24 * kS / 7, 0}, 1e18},
};
// clang-format on

TEST(Spline, SecondDerivatives) {
  for (const SecondDerivativeCase& c : kSecondDerivativeCases) {
    SCOPED_TRACE(c.what);
    const Spline s(c.XA, c.YA);
    for (size_t i = 0; i < c.Y2A.size(); ++i) {
      EXPECT_TRUE(Matches(c.Y2A[i], s.Y2A[i], c.tol)) << "Y2A(" << i + 1 << ")";
    }
  }
}

struct ValueCase {
  std::string what;
  std::vector<double> XA, YA;
  std::vector<std::pair<double, double>> points;  // (X, expected value)
  double tol;                                     // 0: bit-exact
};

// clang-format off
const std::vector<ValueCase> kValueCases = {
    {"peak: between and outside the nodes", {0, 1, 2},    {0, 1, 0},    {{0.5, 0.625}, {1.5, 0.625}, {-1, 1}, {3, 1}},   1e-15},
    {"peak: nodes exact",                   {0, 1, 2},    {0, 1, 0},    {{0, 0}, {1, 1}, {2, 0}},                        0},
    {"straight line",                       {0, 1, 2, 3}, {0, 2, 4, 6}, {{1.5, 3}, {0, 0}, {3, 6}, {-2, -4}, {10, 20}},  0},
    {"two nodes: the straight line",        {0, 1},       {1, 3},       {{0.25, 1.5}, {-1, -1}, {2, 5}, {0, 1}, {1, 3}}, 0},
    {"X not a number",                      {0, 1, 2},    {0, 1, 0},    {{kNaN, kNaN}},                                  0},
};
// clang-format on

TEST(Spline, Values) {
  for (const ValueCase& c : kValueCases) {
    SCOPED_TRACE(c.what);
    const Spline s(c.XA, c.YA);
    for (const auto& [X, want] : c.points) {
      EXPECT_TRUE(Matches(want, s(X), c.tol)) << "X = " << X;
    }
  }
}

// The spline's first derivative at each end is the slope of the end interval.
TEST(Spline, EndDerivativesAreEndSlopes) {
  const Spline peak({0, 1, 2}, {0, 1, 0});
  const double h = 1e-6;
  EXPECT_NEAR((peak(h) - peak(-h)) / (2 * h), 1.0, 1e-9);
  EXPECT_NEAR((peak(2 + h) - peak(2 - h)) / (2 * h), -1.0, 1e-9);
}

std::vector<double> AscendingGrid(std::mt19937_64& rng, int n) {
  std::uniform_real_distribution<double> step(0.2, 3.0);
  std::vector<double> xa(n);
  xa[0] = std::uniform_real_distribution<double>(-50.0, 50.0)(rng);
  for (int i = 1; i < n; ++i) xa[i] = xa[i - 1] + step(rng);
  return xa;
}

// Random tables of the sizes in use (6 wavelengths, 12 days) and a few others: every node
// is reproduced exactly, the first derivative is continuous across interior nodes and
// equals the end slopes at the ends.
TEST(Spline, RandomTablesInterpolateSmoothly) {
  std::mt19937_64 rng(424242);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (const int n : {2, 3, 4, 6, 12, 25}) {
    for (int trial = 0; trial < 50; ++trial) {
      const std::vector<double> xa = AscendingGrid(rng, n);
      std::vector<double> ya(n);
      for (double& y : ya) y = value(rng);
      const Spline s(xa, ya);
      SCOPED_TRACE("n = " + std::to_string(n) + ", trial " + std::to_string(trial));
      for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(Matches(ya[i], s(xa[i]), 0)) << "node " << i + 1;
      }
      const double h = 1e-7;
      for (int i = 1; i < n - 1; ++i) {
        const double left = (s(xa[i]) - s(xa[i] - h)) / h;
        const double right = (s(xa[i] + h) - s(xa[i])) / h;
        EXPECT_NEAR(left, right, 1e-4) << "node " << i + 1;
      }
      const double first = (ya[1] - ya[0]) / (xa[1] - xa[0]);
      const double final = (ya[n - 1] - ya[n - 2]) / (xa[n - 1] - xa[n - 2]);
      EXPECT_NEAR((s(xa[0] + h) - s(xa[0] - h)) / (2 * h), first, 1e-5);
      EXPECT_NEAR((s(xa[n - 1] + h) - s(xa[n - 1] - h)) / (2 * h), final, 1e-5);
    }
  }
}

// Points on a straight line give the line itself, inside and outside the nodes.
TEST(Spline, StraightLineIsReproducedAnywhere) {
  std::mt19937_64 rng(777);
  std::uniform_real_distribution<double> coef(-5.0, 5.0);
  for (const int n : {2, 3, 6, 12}) {
    for (int trial = 0; trial < 50; ++trial) {
      const std::vector<double> xa = AscendingGrid(rng, n);
      const double a = coef(rng);
      const double b = coef(rng);
      std::vector<double> ya(n);
      for (int i = 0; i < n; ++i) ya[i] = a + b * xa[i];
      const Spline s(xa, ya);
      // The nodal values carry rounding errors of their size, which the spline spreads.
      double scale = 1.0;
      for (const double y : ya) scale = std::max(scale, std::fabs(y));
      std::uniform_real_distribution<double> where(xa.front() - 2.0, xa.back() + 2.0);
      for (int k = 0; k < 20; ++k) {
        const double X = where(rng);
        EXPECT_NEAR(s(X), a + b * X, 1e-12 * scale) << "n = " << n << ", X = " << X;
      }
    }
  }
}

}  // namespace
}  // namespace no2avk::numeric
