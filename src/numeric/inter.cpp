/*
 * Evaluates a table linearly on the one interval that inter_interval picks, extrapolating outside
 * the grid.
 */
#include "numeric/inter.hpp"

#include <limits>

namespace no2avk::numeric {

InterResult INTER([[maybe_unused]] int NDIM, int N, int /*ignored*/, double X,
                  std::span<const double> XA, std::span<const double> YA) noexcept {
  const int J = inter_interval(X, XA.first(static_cast<std::size_t>(N)));
  // Without this return, left would be -1 and index before both arrays.
  if (J == 0) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  // 0-based positions of XA(J) and XA(J+1).
  const int left = J - 1;
  const double SLOPE = (YA[left + 1] - YA[left]) / (XA[left + 1] - XA[left]);
  // Nodes (0,1) and (2,5) with X = 3 give SLOPE 2, Y 7.
  const double Y = (X - XA[left]) * SLOPE + YA[left];
  return {Y, SLOPE};
}

}  // namespace no2avk::numeric
