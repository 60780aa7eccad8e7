#pragma once

#include <span>

namespace no2avk::numeric {

struct InterResult {
  double Y;      // interpolated or extrapolated value at X
  double SLOPE;  // slope of the grid interval used
};

// The grid interval of INTER: the 1-based J whose nodes XA(J) and XA(J+1) are the only
// values of YA that INTER reads for X. Fast paths that gather only those nodes find them
// here, so they read exactly what INTER reads.
//
// Given:    X    abscissa
//           XA   grid abscissae XA(1..N), N = XA.size() >= 2, ascending
// Returned: J, 1 <= J <= N-1, or 0 when no interval holds X
//
// Notes:
// 1. Inside the grid every I = 1..N-1 is examined, without stopping early: the highest I
//    with XA(I) <= X < XA(I+1) wins, so on a grid with repeated or unordered abscissae
//    the highest qualifying interval is used and a zero-width interval never qualifies.
//    X = XA(N) takes N-1; above the grid N-1, below it 1 (extrapolation along the end
//    interval).
// 2. Only an X (or a grid) that is not a number fails every comparison: J = 0 then.
constexpr int inter_interval(double X, std::span<const double> XA) noexcept {
  const int N = static_cast<int>(XA.size());
  int J = 0;
  if (XA[0] <= X && X <= XA[N - 1]) {
    for (int I = 1; I <= N - 1; ++I) {
      if (XA[I - 1] <= X && X < XA[I]) J = I;
    }
    if (X == XA[N - 1]) J = N - 1;
  } else if (X > XA[N - 1]) {
    J = N - 1;
  } else if (X < XA[0]) {
    J = 1;
  }
  return J;
}

// The interval whose nodes a caller gathers for INTER at X: inter_interval(X, XA), or 1
// where that is 0. INTER's value is then not a number whatever the nodes hold, and the
// caller stays inside its arrays.
constexpr int inter_nodes(double X, std::span<const double> XA) noexcept {
  const int J = inter_interval(X, XA);
  return J == 0 ? 1 : J;
}

// INTER: piecewise-linear interpolation in a table, linear extrapolation outside it.
//
// Given:  NDIM   capacity of XA and YA (every element read lies in 1..NDIM)
//         N      number of grid points used, 2 <= N <= NDIM
//         (third argument ignored; every caller passes 2)
//         X      abscissa
//         XA     grid abscissae XA(1..N), ascending
//         YA     values at the grid abscissae
// Returned: Y and SLOPE (see InterResult).
//
// Notes:
// 1. The interval J is the one of inter_interval over XA(1..N).
// 2. SLOPE = (YA(J+1)-YA(J)) / (XA(J+1)-XA(J)); Y = (X-XA(J))*SLOPE + YA(J).
// 3. At an interior node XA(K) the interval to the right is used, so Y = YA(K) exactly.
// 4. At X = XA(N) the value is extrapolated from XA(N-1) along the last interval, so it
//    may differ from YA(N) in the last bits.
// 5. Nothing is checked. A zero-width interval chosen in note 1 (first or last interval,
//    with X outside the grid or X = XA(N)) gives IEEE infinities or NaN. An X that is not
//    a number, or a grid so disordered that no interval holds an X inside XA(1)..XA(N),
//    gives NaN for Y and SLOPE.
// 6. Full scan on every call, no state, no allocation: cost is linear in N.
InterResult INTER(int NDIM, int N, int /*ignored*/, double X, std::span<const double> XA,
                  std::span<const double> YA) noexcept;

// INTER over the whole of XA, the form every caller in the system uses: N = NDIM =
// XA.size(), and the ignored argument 2. YA holds at least as many values as XA.
inline InterResult INTER(double X, std::span<const double> XA,
                         std::span<const double> YA) noexcept {
  const int N = static_cast<int>(XA.size());
  return INTER(N, N, 2, X, XA, YA);
}

}  // namespace no2avk::numeric
