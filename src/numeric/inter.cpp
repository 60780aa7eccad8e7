#include "numeric/inter.hpp"

#include <limits>

namespace no2avk::numeric {

InterResult INTER([[maybe_unused]] int NDIM, int N, int /*ignored*/, double X,
                  std::span<const double> XA, std::span<const double> YA) noexcept {
  constexpr int kNoInterval = -1;
  const int last = N - 1;  // 0-based index of XA(N)

  // J is the 0-based index of the left end of the interval used.
  int J = kNoInterval;
  if (XA[0] <= X && X <= XA[last]) {
    // Every interval is examined, so on a grid with repeated or unordered abscissae the
    // highest qualifying interval wins; a zero-width interval never qualifies.
    for (int I = 0; I < last; ++I) {
      if (XA[I] <= X && X < XA[I + 1]) J = I;
    }
    if (X == XA[last]) J = last - 1;
  } else if (X > XA[last]) {
    J = last - 1;
  } else if (X < XA[0]) {
    J = 0;
  }
  // Only an X (or a grid) that is not a number fails every comparison above.
  if (J == kNoInterval) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }

  const double SLOPE = (YA[J + 1] - YA[J]) / (XA[J + 1] - XA[J]);
  const double Y = (X - XA[J]) * SLOPE + YA[J];
  return {Y, SLOPE};
}

}  // namespace no2avk::numeric
