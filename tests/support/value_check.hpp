// A double compared with its expected value under an explicit tolerance, for tables of
// worked values.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace no2avk::testing {

// want/got at full precision. tol (absolute) = 0 asks for the identical double (+0 and -0
// are equal); a NaN want asks for a NaN, an infinite want for the same infinity. A failure
// shows both values, their difference and the relative error |got - want| / |want|, which
// tells a last-bit difference (about 1e-16) from a wrong formula at a glance.
inline ::testing::AssertionResult Matches(double want, double got, double tol) {
  bool ok;
  if (std::isnan(want)) {
    ok = std::isnan(got);
  } else if (std::isinf(want) || tol == 0.0) {
    ok = (got == want);
  } else {
    ok = std::fabs(got - want) <= tol;
  }
  if (ok) return ::testing::AssertionSuccess();
  const double relative = std::fabs(got - want) / std::fabs(want);
  char text[200];
  std::snprintf(text, sizeof text, "want %.17g  got %.17g  diff %.3g  rel %.3g  tol %.3g", want,
                got, got - want, relative, tol);
  return ::testing::AssertionFailure() << text;
}

}  // namespace no2avk::testing
