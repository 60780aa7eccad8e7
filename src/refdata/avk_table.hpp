#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace no2avk::refdata {

// Axes of the kernel tables. The node values are constants of the program: the table
// files hold only kernel values (and labels that nothing reads).
inline constexpr int N_ALB = 2;
inline constexpr int N_WL = 6;
inline constexpr int N_LAT = 18;
inline constexpr int N_DAY = 12;
inline constexpr int N_ALT = 60;  // level k (1-based) lies at k - 0.5 km
inline constexpr std::size_t AVK_LEVEL_SIZE = std::size_t{N_ALB} * N_WL * N_LAT * N_DAY;  // 2592
inline constexpr std::size_t AVK_TABLE_SIZE = AVK_LEVEL_SIZE * N_ALT;                     // 155520

inline constexpr std::array<double, N_ALB> ALB_GRID{0.0, 1.0};
inline constexpr std::array<double, N_WL> WL_GRID{350, 390, 430, 470, 510, 550};
inline constexpr std::array<double, N_LAT> LAT_GRID{-85, -75, -65, -55, -45, -35, -25, -15, -5,
                                                    5,   15,  25,  35,  45,  55,  65,  75,  85};
inline constexpr std::array<double, N_DAY> DAY_GRID{15,  46,  74,  105, 135, 166,
                                                    196, 227, 258, 288, 319, 349};

// Flat position of element (a, w, l, d, k), 1-based indices, the albedo index fastest and
// the level slowest: one level is a contiguous block of AVK_LEVEL_SIZE values.
constexpr std::size_t avk_index(int a, int w, int l, int d, int k) noexcept {
  return static_cast<std::size_t>(
      (a - 1) + N_ALB * ((w - 1) + N_WL * ((l - 1) + N_LAT * ((d - 1) + N_DAY * (k - 1)))));
}

// One kernel table (sunrise or sunset): AVK_TABLE_SIZE doubles, zero until loaded.
class AvkTable {
 public:
  AvkTable() : values_(AVK_TABLE_SIZE, 0.0) {}

  double operator()(int a, int w, int l, int d, int k) const noexcept {
    return values_[avk_index(a, w, l, d, k)];
  }
  double& operator()(int a, int w, int l, int d, int k) noexcept {
    return values_[avk_index(a, w, l, d, k)];
  }
  std::span<const double> values() const noexcept { return values_; }
  std::span<double> values() noexcept { return values_; }

 private:
  std::vector<double> values_;
};

// The two tables of a run.
struct AvkTables {
  AvkTable AVK_SR;  // sunrise: local solar time at or before noon
  AvkTable AVK_SS;  // sunset
};

}  // namespace no2avk::refdata
