#pragma once

#include <span>

namespace no2avk::numeric {

// SPLINE: second derivatives of the interpolating cubic spline through (XA(i), YA(i)),
// whose first derivative at each end equals the slope of the end interval.
//
// Given:    XA   node abscissae XA(1..N), strictly ascending
//           YA   node values YA(1..N)
//           N    number of nodes, at least 2
//           U    work array, elements 1..N-1 overwritten (N elements is always enough)
// Returned: Y2A  second derivatives Y2A(1..N) at the nodes
//
// Notes:
// 1. An end switches to the natural condition (second derivative 0) only when its end
//    slope is greater than 9.899999922296324e31, the single-precision value of 0.99e32.
// 2. The comparison is strict and one-sided: an end slope equal to the threshold, or below
//    minus the threshold, keeps the end clamped.
// 3. Nothing is checked and nothing is allocated; N >= 2 is required (the second node is
//    read whatever N is), and a repeated abscissa gives IEEE infinities or NaN.
void SPLINE(std::span<const double> XA, std::span<const double> YA, int N, std::span<double> U,
            std::span<double> Y2A) noexcept;

// SPLINT: value at X of the spline that SPLINE built.
//
// Given:    XA, YA, Y2A, N  as for and from SPLINE
//           X               abscissa; outside the nodes the end cubic is extrapolated
// Returned: the spline value Y at X.
//
// Notes:
// 1. Bisection search for the interval (about log2(N) comparisons); at a node XA(K),
//    K < N, the interval to its right is used. Every node value, XA(N) included, is
//    returned exactly.
// 2. Below XA(1) the first cubic and above XA(N) the last cubic is extrapolated; there is
//    no clamping.
// 3. Nothing is checked: a zero-width interval gives IEEE infinities or NaN, and an X that
//    is not a number gives a value that is not a number.
double SPLINT(std::span<const double> XA, std::span<const double> YA, std::span<const double> Y2A,
              int N, double X) noexcept;

}  // namespace no2avk::numeric
