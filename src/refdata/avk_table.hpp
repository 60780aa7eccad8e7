#pragma once

#include <array>
#include <cstddef>
#include <limits>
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
  AvkTable AVK_SR;  // sunrise: local time of day at or before noon
  AvkTable AVK_SS;  // sunset
};

// Two fresh tables that hold the latitude nodes `held`.
inline AvkTables tables_holding(LatitudeNodes held) {
  return AvkTables{AvkTable(held), AvkTable(held)};
}

// How a measurement's local time chooses its table.
//
// LOCAL_TIME is not reduced to 0 .. 24 h: it is the Greenwich hour moved by the longitude,
// on the Greenwich date. A dawn east of about 90 E happens on the previous Greenwich day,
// so its LOCAL_TIME lies beyond 24 h; a dusk west of about 90 W happens on the next one,
// so its LOCAL_TIME lies below 0. Compared with noon as it stands, such a dawn would take
// the sunset table and such a dusk the sunrise table. The local time of day (LOCAL_TIME
// modulo 24 h) places every measurement in the half of its own local day it belongs to.
enum class TableChoice {
  kLocalTimeOfDay,     // by the local time of day: the right table for every longitude
  kUnreducedLocalTime  // by LOCAL_TIME as it stands, as results made that way were chosen
};

// The local time of day of a local time: fmod(local_time, 24.0), plus 24.0 when that is
// negative, so 0 <= t <= 24 (exactly 24 only for a local time a rounding step below a
// multiple of 24, where adding 24 rounds up). A local time of -0.0 stays -0.0; one that is
// not finite gives NaN.
//
// The remainder is computed here because std::fmod is not constexpr; it is exact, as
// std::fmod's is, so both give the same double: 24 * 2^k is taken away for falling k
// while the rest is at least that large. Each subtraction takes away a value between half
// the rest and the rest itself, which leaves a difference that is a double exactly. A local
// time in -24 .. 48 h, as every run has, takes at most one step.
constexpr double local_time_of_day(double local_time) noexcept {
  constexpr double kDay = 24.0;
  const double magnitude = local_time < 0.0 ? -local_time : local_time;
  if (!(magnitude <= std::numeric_limits<double>::max())) {
    return std::numeric_limits<double>::quiet_NaN();  // infinite or not a number
  }
  double rest = magnitude;
  if (rest >= kDay) {
    double step = kDay;
    while (step <= rest / 2.0) step *= 2.0;  // the largest 24 * 2^k not above the rest
    for (; step >= kDay; step /= 2.0) {      // rest < 2 * step on every pass
      if (rest >= step) rest -= step;
    }
  }
  const double remainder = local_time < 0.0 ? -rest : rest;  // fmod's: the sign of local_time
  return remainder < 0.0 ? remainder + kDay : remainder;
}

// The local time that chooses the table under `choice`: the local time of day, or
// LOCAL_TIME as it stands.
constexpr double choosing_local_time(double local_time, TableChoice choice) noexcept {
  return choice == TableChoice::kUnreducedLocalTime ? local_time : local_time_of_day(local_time);
}

// The table a measurement takes by its LOCAL_TIME: 0 for AVK_SR when the choosing local
// time is at or before noon (12.0), 1 for AVK_SS otherwise. A noon measurement still
// belongs to the sunrise table; a local time that is not a number fails the comparison
// and takes the sunset table, and so does an infinite one by its time of day.
inline constexpr std::size_t kTableCount = 2;
constexpr std::size_t table_index(double local_time,
                                  TableChoice choice = TableChoice::kLocalTimeOfDay) noexcept {
  return choosing_local_time(local_time, choice) <= 12.0 ? 0 : 1;
}

// The table of table_index(local_time, choice).
inline const AvkTable& table_for(const AvkTables& tables, double local_time,
                                 TableChoice choice = TableChoice::kLocalTimeOfDay) noexcept {
  return table_index(local_time, choice) == 0 ? tables.AVK_SR : tables.AVK_SS;
}

}  // namespace no2avk::refdata
