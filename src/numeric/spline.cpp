#include "numeric/spline.hpp"

namespace no2avk::numeric {

namespace {

// An end slope above this switches that end to the natural condition. It is the
// single-precision value of 0.99e32, so the test is made against that value, not the
// decimal one.
constexpr double kNaturalEndSlope = static_cast<double>(0.99e32f);
static_assert(kNaturalEndSlope == 9.899999922296324e31);

}  // namespace

void SPLINE(std::span<const double> XA, std::span<const double> YA, int N, std::span<double> U,
            std::span<double> Y2A) noexcept {
  const int last = N - 1;  // 0-based index of node N

  // The end derivatives are the slopes of the end intervals.
  const double YP1 = (YA[1] - YA[0]) / (XA[1] - XA[0]);
  const double YPN = (YA[last] - YA[last - 1]) / (XA[last] - XA[last - 1]);

  if (YP1 > kNaturalEndSlope) {
    Y2A[0] = 0.0;
    U[0] = 0.0;
  } else {
    // Zero for ordinary data (YP1 is this very slope), but kept in full so that a
    // repeated first abscissa propagates its IEEE result.
    Y2A[0] = -0.5;
    U[0] = (3.0 / (XA[1] - XA[0])) * ((YA[1] - YA[0]) / (XA[1] - XA[0]) - YP1);
  }

  for (int I = 1; I < last; ++I) {
    const double SIG = (XA[I] - XA[I - 1]) / (XA[I + 1] - XA[I - 1]);
    const double P = SIG * Y2A[I - 1] + 2.0;
    Y2A[I] = (SIG - 1.0) / P;
    const double SL = (YA[I] - YA[I - 1]) / (XA[I] - XA[I - 1]);
    const double SR = (YA[I + 1] - YA[I]) / (XA[I + 1] - XA[I]);
    U[I] = (((SR - SL) * 6.0) / (XA[I + 1] - XA[I - 1]) - SIG * U[I - 1]) / P;
  }

  double QN;
  double UN;
  if (YPN > kNaturalEndSlope) {
    QN = 0.0;
    UN = 0.0;
  } else {
    QN = 0.5;
    UN = (3.0 / (XA[last] - XA[last - 1])) *
         (YPN - (YA[last] - YA[last - 1]) / (XA[last] - XA[last - 1]));
  }
  Y2A[last] = (UN - QN * U[last - 1]) / (QN * Y2A[last - 1] + 1.0);

  for (int K = last - 1; K >= 0; --K) {
    Y2A[K] = Y2A[K] * Y2A[K + 1] + U[K];
  }
}

double SPLINT(std::span<const double> XA, std::span<const double> YA, std::span<const double> Y2A,
              int N, double X) noexcept {
  // Bisection: an X on a node (other than the last) ends with KLO on it; an X outside
  // the nodes ends in the end interval, whose cubic is then extrapolated.
  int KLO = 0;
  int KHI = N - 1;
  while (KHI - KLO > 1) {
    const int K = (KHI + KLO) / 2;
    if (XA[K] > X) {
      KHI = K;
    } else {
      KLO = K;
    }
  }

  const double H = XA[KHI] - XA[KLO];
  const double A = (XA[KHI] - X) / H;
  const double B = (X - XA[KLO]) / H;
  const double CRV = ((H * H) * ((A * A * A - A) * Y2A[KLO] + (B * B * B - B) * Y2A[KHI])) / 6.0;
  return (A * YA[KLO] + B * YA[KHI]) + CRV;
}

}  // namespace no2avk::numeric
