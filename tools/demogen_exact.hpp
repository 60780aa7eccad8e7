// Kernel tables and albedo maps whose interpolation is exact by construction.
//
// Every kernel value is T = B_k + Q_k * albedo + R_k * latitude + S_k * (wavelength - 450),
// in millionths, with no dependence on the day of year and separate coefficients for the
// sunrise and the sunset table. Linear interpolation in albedo and latitude reproduces such
// a function, a spline through values that do not change with the day returns them, and a
// spline whose end slopes are those of the end intervals reproduces a straight line in
// wavelength. A run on these tables therefore yields kernel_value() below up to last-bit
// rounding, which an end-to-end check can format on its own.
//
// At every table node the value is a whole number of millionths in 0.1 ... 1, so the table
// files hold it exactly with six significant digits. The albedo maps hold one value per
// month, a whole number of ten-thousandths, so the bilinear site interpolation is exact too.
#pragma once

#include <cstdint>

namespace no2avk::demogen::exact {

// 0 for the sunrise table, 1 for the sunset table.
struct Coefficients {
  std::int64_t base;        // millionths at albedo 0, latitude 0, 450 nm
  std::int64_t albedo;      // millionths per unit albedo
  std::int64_t latitude;    // millionths per degree
  std::int64_t wavelength;  // millionths per nm
};

// Coefficients of level k (1 ... 60) of table `table` (0 sunrise, 1 sunset).
constexpr Coefficients coefficients(int table, int level) {
  const std::int64_t k = level;
  const std::int64_t t = table;
  return {200000 + 11000 * k - 90 * k * k + 9000 * t, 150000 - 2300 * k + 3100 * t,
          -300 + 11 * k + 40 * t, 170 - 5 * k - 30 * t};
}

// Table value in millionths at an albedo node (0 or 1), a latitude node and a wavelength
// node (whole degrees and nm).
constexpr std::int64_t node_value_millionths(int table, int level, int albedo_node, int latitude,
                                             int wavelength) {
  const Coefficients c = coefficients(table, level);
  return c.base + c.albedo * albedo_node + c.latitude * latitude +
         c.wavelength * (wavelength - 450);
}

// The kernel that a run must produce at any albedo, latitude and wavelength.
inline double kernel_value(int table, int level, double albedo, double latitude,
                           double wavelength) {
  const Coefficients c = coefficients(table, level);
  const double millionths = static_cast<double>(c.base) + static_cast<double>(c.albedo) * albedo +
                            static_cast<double>(c.latitude) * latitude +
                            static_cast<double>(c.wavelength) * (wavelength - 450.0);
  return millionths / 1e6;
}

// Albedo of month m (1 ... 12) everywhere on the map of the 380 nm or the 494 nm
// climatology, in ten-thousandths: 0.1113 ... 0.7856 at 380 nm, 0.0371 higher at 494 nm.
constexpr int monthly_albedo_ten_thousandths(int month, int climatology_nm) {
  return 500 + 613 * month + (climatology_nm == 494 ? 371 : 0);
}

}  // namespace no2avk::demogen::exact
