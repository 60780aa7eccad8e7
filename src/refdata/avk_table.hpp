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

// The days the tables cover: from the first to the last day node. The measurement loop
// holds every day inside them, so a run meets only the whole days kFirstTableDay ..
// kLastTableDay, kTableDays of them.
inline constexpr double kFirstTableDay = DAY_GRID.front();                               // 15
inline constexpr double kLastTableDay = DAY_GRID.back();                                 // 349
inline constexpr int kTableDays = static_cast<int>(kLastTableDay - kFirstTableDay) + 1;  // 335

// The place of a whole table day among the kTableDays (0 for day 15), or -1 for a day that
// is not a whole number inside the table days.
constexpr int table_day_index(double day) noexcept {
  if (!(day >= kFirstTableDay && day <= kLastTableDay)) return -1;
  const int whole_day = static_cast<int>(day);
  if (whole_day != day) return -1;
  return whole_day - static_cast<int>(kFirstTableDay);
}

// Flat position of element (a, w, l, d, k), 1-based indices, the albedo index fastest and
// the level slowest: one level is a contiguous block of AVK_LEVEL_SIZE values.
constexpr std::size_t avk_index(int a, int w, int l, int d, int k) noexcept {
  return static_cast<std::size_t>(
      (a - 1) + N_ALB * ((w - 1) + N_WL * ((l - 1) + N_LAT * ((d - 1) + N_DAY * (k - 1)))));
}

// The latitude nodes l_first .. l_last (1-based, l_first <= l_last) of a table.
struct LatitudeNodes {
  int l_first = 1;
  int l_last = N_LAT;
  constexpr int count() const noexcept { return l_last - l_first + 1; }
  constexpr bool holds(int l) const noexcept { return l >= l_first && l <= l_last; }
};

// The number of values of a table that holds the latitude nodes `held`.
constexpr std::size_t table_size(LatitudeNodes held) noexcept {
  return AVK_TABLE_SIZE / N_LAT * static_cast<std::size_t>(held.count());
}

// One kernel table (sunrise or sunset), zero until loaded: all AVK_TABLE_SIZE values, laid
// out as avk_index says, or only those of some latitude nodes, in the same order over
// them. A run reads no more than the two latitude nodes around its site and keeps only
// those; the values of other nodes are then not held and must not be asked for.
class AvkTable {
 public:
  AvkTable() : AvkTable(LatitudeNodes{}) {}
  explicit AvkTable(LatitudeNodes held) : held_(held), values_(table_size(held), 0.0) {}

  LatitudeNodes held() const noexcept { return held_; }

  double operator()(int a, int w, int l, int d, int k) const noexcept {
    return values_[position(a, w, l, d, k)];
  }
  double& operator()(int a, int w, int l, int d, int k) noexcept {
    return values_[position(a, w, l, d, k)];
  }
  // The N_ALB values of (w, l, d, k), which lie side by side.
  std::span<const double, N_ALB> albedo_pair(int w, int l, int d, int k) const noexcept {
    return std::span<const double, N_ALB>(values_.data() + position(1, w, l, d, k), N_ALB);
  }
  // Every value held, in the order of avk_index for a table of all latitude nodes.
  std::span<const double> values() const noexcept { return values_; }
  std::span<double> values() noexcept { return values_; }

 private:
  std::size_t position(int a, int w, int l, int d, int k) const noexcept {
    const auto lat = static_cast<std::size_t>(l - held_.l_first);
    const auto n_lat = static_cast<std::size_t>(held_.count());
    return static_cast<std::size_t>((a - 1) + N_ALB * (w - 1)) +
           std::size_t{N_ALB * N_WL} *
               (lat + n_lat * static_cast<std::size_t>((d - 1) + N_DAY * (k - 1)));
  }

  LatitudeNodes held_;
  std::vector<double> values_;
};

// The two tables of a run.
struct AvkTables {
  AvkTable AVK_SR;  // sunrise: local solar time at or before noon
  AvkTable AVK_SS;  // sunset
};

// Two fresh tables that hold the latitude nodes `held`.
inline AvkTables tables_holding(LatitudeNodes held) {
  return AvkTables{AvkTable(held), AvkTable(held)};
}

// The table a measurement takes by its LOCAL_TIME: 0 for AVK_SR when LOCAL_TIME <= 12.0,
// 1 for AVK_SS otherwise. A noon measurement still belongs to the sunrise table; a local
// time that is not a number fails the comparison and takes the sunset table.
inline constexpr std::size_t kTableCount = 2;
constexpr std::size_t table_index(double local_time) noexcept {
  return local_time <= 12.0 ? 0 : 1;
}

// How a measurement's local time chooses its table. kLocalTimeOfDay is the default of
// every path; kUnreducedLocalTime compares LOCAL_TIME as LOCTIME_FCT computes it, which is
// the choice as the tables were first defined. Both choose as table_index(local_time)
// above for now.
enum class TableChoice { kLocalTimeOfDay, kUnreducedLocalTime };

// The table (0 sunrise, 1 sunset) that `local_time` chooses under `choice`.
constexpr std::size_t table_index(double local_time, TableChoice choice) noexcept {
  (void)choice;
  return table_index(local_time);
}

// The table of table_index(local_time).
inline const AvkTable& table_for(const AvkTables& tables, double local_time) noexcept {
  return table_index(local_time) == 0 ? tables.AVK_SR : tables.AVK_SS;
}

}  // namespace no2avk::refdata
