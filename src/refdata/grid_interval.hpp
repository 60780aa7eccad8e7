#pragma once

#include <span>

namespace no2avk::refdata {

// The grid interval that INTER uses for X: the 1-based J, 1 <= J <= N-1, whose nodes
// XA(J) and XA(J+1) are the only values of YA that INTER reads.
//
// Given:    X    abscissa
//           XA   grid abscissae XA(1..N), N = XA.size() >= 2, ascending
// Returned: J
//
// Notes:
// 1. The same rule as INTER: inside the grid the highest I with XA(I) <= X < XA(I+1);
//    X = XA(N) takes N-1; above the grid N-1, below it 1.
// 2. An X that is not a number meets none of these comparisons; J = 1 then, so that the
//    caller stays inside its arrays (INTER's value is not a number for any J).
constexpr int inter_interval(double X, std::span<const double> XA) noexcept {
  const int N = static_cast<int>(XA.size());
  if (X > XA[N - 1]) return N - 1;
  if (!(X >= XA[0])) return 1;  // below the grid, or not a number
  int J = 1;
  for (int I = 1; I <= N - 1; ++I) {
    if (XA[I - 1] <= X && X < XA[I]) J = I;
  }
  if (X == XA[N - 1]) J = N - 1;
  return J;
}

}  // namespace no2avk::refdata
