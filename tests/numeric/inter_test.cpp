#include "numeric/inter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/value_check.hpp"

namespace no2avk::numeric {
namespace {

using no2avk::testing::Matches;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct InterCase {
  std::string what;
  std::vector<double> XA;
  std::vector<double> YA;
  int N;  // grid points used; the arrays may be longer
  double X;
  double Y;
  double SLOPE;
  double tol;  // 0: bit-exact
};

// The latitude grid of the kernel tables, with values that rise by one per node up to the
// last interval, which is steeper.
const std::vector<double> kLatitudes = {-85, -75, -65, -55, -45, -35, -25, -15, -5,
                                        5,   15,  25,  35,  45,  55,  65,  75,  85};
const std::vector<double> kLatitudeValues = {0, 1,  2,  3,  4,  5,  6,  7,  8,
                                             9, 10, 11, 12, 13, 14, 15, 16, 27};

// Every row is exact: the grids and values are chosen so that the arithmetic is.
// clang-format off
const std::vector<InterCase> kInterCases = {
    {"inside the single interval",                         {0, 1},         {1, 3},          2,  0.5,  2,                   2,    0},
    {"below the grid: along the first interval",           {0, 1},         {1, 3},          2,  -1,   -1,                  2,    0},
    {"above the grid: along the last interval",            {0, 1},         {1, 3},          2,  2,    5,                   2,    0},
    {"far outside on both sides",                          {0, 1},         {1, 3},          2,  -1e6, -1999999,            2,    0},
    {"first node",                                         {0, 1, 2},      {0, 10, 30},     3,  0,    0,                   10,   0},
    {"interior node takes the interval to its right",      {0, 1, 2},      {0, 10, 30},     3,  1,    10,                  20,   0},
    {"last node takes the last interval",                  {0, 1, 2},      {0, 10, 30},     3,  2,    30,                  20,   0},
    {"above a three-point grid",                           {0, 1, 2},      {0, 10, 30},     3,  3,    50,                  20,   0},
    {"below a three-point grid",                           {0, 1, 2},      {0, 10, 30},     3,  -0.5, -5,                  10,   0},
    {"repeated abscissa: interval right of the last copy", {0, 1, 1, 2},   {0, 5, 7, 9},    4,  1,    7,                   2,    0},
    {"repeated abscissa, inside the left interval",        {0, 1, 1, 2},   {0, 5, 7, 9},    4,  0.5,  2.5,                 5,    0},
    // The end node is reached from XA(N-1) along the last interval, not copied from YA(N).
    {"last node in the last bits",                         {0, 0.1, 0.3},  {0, 0.7, 0.1},   3,  0.3,  0.09999999999999998, -3.0, 0},
    // Unordered grid: the scan does not stop at the first qualifying interval.
    {"highest qualifying interval wins",                   {0, 2, 1, 3},   {0, 2, 10, 12},  4,  1.5,  10.5,                1,    0},
    {"only N points are used",                             {0, 1, 2, 100}, {0, 1, 2, -50},  3,  5,    5,                   1,    0},
    {"latitude grid, interior",                            kLatitudes,     kLatitudeValues, 18, 80,   21.5,                1.1,  0},
    {"zero-width first interval below the grid",           {1, 1, 2},      {0, 5, 6},       3,  0,    -kInf,               kInf, 0},
    {"zero-width last interval at X = XA(N)",              {0, 1, 1},      {0, 1, 2},       3,  1,    kNaN,                kInf, 0},
    {"X not a number",                                     {0, 1, 2},      {0, 10, 30},     3,  kNaN, kNaN,                kNaN, 0},
};
// clang-format on

TEST(Inter, WorkedCases) {
  for (const InterCase& c : kInterCases) {
    SCOPED_TRACE(c.what);
    const int NDIM = static_cast<int>(c.XA.size());
    const InterResult r = INTER(NDIM, c.N, 2, c.X, c.XA, c.YA);
    EXPECT_TRUE(Matches(c.Y, r.Y, c.tol)) << "Y";
    EXPECT_TRUE(Matches(c.SLOPE, r.SLOPE, c.tol)) << "SLOPE";
  }
}

// On the albedo-map grids (N = 180 and 360) every node is reproduced exactly, a point
// between two nodes lies on their chord, and the slope is that of the bracketing pair.
TEST(Inter, MapGridsAgainstBracketingNodes) {
  std::mt19937_64 rng(20130101);
  std::uniform_real_distribution<double> value(0.0, 1.0);
  for (const int n : {180, 360}) {
    std::vector<double> XA(n), YA(n);
    for (int i = 0; i < n; ++i) {
      XA[i] = -0.5 * (n - 1) + i;  // -89.5 .. 89.5 or -179.5 .. 179.5
      YA[i] = value(rng);
    }
    for (int i = 0; i < n; ++i) {
      const InterResult r = INTER(n, n, 2, XA[i], XA, YA);
      const int j = (i == n - 1) ? n - 2 : i;
      const double slope = (YA[j + 1] - YA[j]) / (XA[j + 1] - XA[j]);
      EXPECT_TRUE(Matches(YA[i], r.Y, i < n - 1 ? 0.0 : 2e-16)) << "node " << i;
      EXPECT_TRUE(Matches(slope, r.SLOPE, 0)) << "node " << i;
    }
    for (int i = 0; i < n - 1; ++i) {
      const double t = value(rng);
      const double X = XA[i] + t;
      const InterResult r = INTER(n, n, 2, X, XA, YA);
      const double chord = YA[i] + (X - XA[i]) * (YA[i + 1] - YA[i]);
      EXPECT_TRUE(Matches(chord, r.Y, 0)) << "interval " << i << " t " << t;
    }
  }
}

// The interval INTER reads, and the one the fast paths gather (inter_nodes), which stays
// inside the arrays where INTER reads nothing.
TEST(Inter, IntervalOfTheFastPaths) {
  struct Row {
    std::vector<double> XA;
    double X;
    int interval;  // inter_interval
    int nodes;     // inter_nodes
  };
  // clang-format off
  const std::vector<Row> rows = {
      {{0, 1},           0.5,  1, 1},
      {{0, 1},          -1,    1, 1},
      {{0, 1},           2,    1, 1},
      {{0, 1, 2},        1,    2, 2},
      {{0, 1, 2},        2,    2, 2},
      {{0, 1, 1, 2},     1,    3, 3},
      {{0, 2, 1, 3},     1.5,  3, 3},
      {{0, 1, 2},        kNaN, 0, 1},
      {{0, kNaN, 2},     1,    0, 1},
  };
  // clang-format on
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "X " << r.X << " on " << r.XA.size() << " nodes");
    EXPECT_EQ(inter_interval(r.X, r.XA), r.interval);
    EXPECT_EQ(inter_nodes(r.X, r.XA), r.nodes);
  }
}

}  // namespace
}  // namespace no2avk::numeric
