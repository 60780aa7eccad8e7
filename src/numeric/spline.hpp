#pragma once

#include <span>

namespace no2avk::numeric {

// SPLINE: second derivatives of the interpolating cubic spline through (XA(i), YA(i)),
// whose first derivative at each end equals the slope of the end interval.
//
// Given:    XA   node abscissae XA(1..N), strictly ascending
//           YA   node values YA(1..N)
//           N    number of nodes, at least 2
//           U    work array of at least N elements (overwritten)
// Returned: Y2A  second derivatives Y2A(1..N) at the nodes
//
// Notes:
// 1. An end switches to the natural condition (second derivative 0) only when its end
//    slope is greater than 9.899999922296324e31, the single-precision value of 0.99e32.
// 2. Nothing is checked and nothing is allocated; a repeated abscissa gives IEEE
//    infinities or NaN.
void SPLINE(std::span<const double> XA, std::span<const double> YA, int N, std::span<double> U,
            std::span<double> Y2A) noexcept;

// SPLINT: value at X of the spline that SPLINE built.
//
// Given:    XA, YA, Y2A, N  as for and from SPLINE
//           X               abscissa; outside the nodes the end cubic is extrapolated
// Returned: the spline value Y at X.
//
// Notes: bisection search for the interval; at a node XA(K), K < N, the interval to its
// right is used, so the node value is returned exactly. An X that is not a number gives
// a value that is not a number.
double SPLINT(std::span<const double> XA, std::span<const double> YA, std::span<const double> Y2A,
              int N, double X) noexcept;

}  // namespace no2avk::numeric
