#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace no2avk::test {

// want/got at full precision. tol = 0 asks for the identical double (+0 and -0 are equal);
// a NaN want asks for a NaN, an infinite want for the same infinity.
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
  char text[160];
  std::snprintf(text, sizeof text, "want %.17g  got %.17g  diff %.3g  tol %.3g", want, got,
                got - want, tol);
  return ::testing::AssertionFailure() << text;
}

}  // namespace no2avk::test
