#pragma once

#include <span>

namespace no2avk::numeric {

struct InterResult {
  double Y;      // interpolated or extrapolated value at X
  double SLOPE;  // slope of the grid interval used
};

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
// 1. The interval J is found by a full scan of I = 1..N-1, without stopping early: the
//    highest I with XA(I) <= X < XA(I+1) wins; X = XA(N) takes J = N-1; X above the grid
//    takes J = N-1, X below it J = 1 (extrapolation along the end interval).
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

}  // namespace no2avk::numeric
