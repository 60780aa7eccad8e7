// Made-up but plausible fields for the demo data: kernel profiles, surface albedo, and the
// small random state that jitters them. Nothing here is measured or modelled by radiative
// transfer; the shapes only look like the real thing.
#pragma once

#include <array>
#include <cstdint>

namespace no2avk::demogen {

// Axis nodes of the kernel tables, in file order.
inline constexpr std::array<int, 2> kAlbedoNodes{0, 1};
inline constexpr std::array<int, 6> kWavelengthNodes{350, 390, 430, 470, 510, 550};
inline constexpr std::array<int, 18> kLatitudeNodes{-85, -75, -65, -55, -45, -35, -25, -15, -5,
                                                    5,   15,  25,  35,  45,  55,  65,  75,  85};
inline constexpr std::array<int, 12> kDayNodes{15,  46,  74,  105, 135, 166,
                                               196, 227, 258, 288, 319, 349};
inline constexpr int kLevels = 60;

// Albedo maps: 360 columns of 180 cells, 1 degree each, cell centres at half degrees.
inline constexpr int kMapColumns = 360;
inline constexpr int kMapRows = 180;

enum class Twilight { sunrise = 0, sunset = 1 };

// Small deterministic generator (splitmix64): the same state gives the same files on every
// platform, which the standard distributions do not promise.
class RandomState {
 public:
  explicit RandomState(std::uint64_t state) : state_(state) {}
  std::uint64_t next();
  // Uniform in [-1, 1).
  double symmetric();

 private:
  std::uint64_t state_;
};

// Kernel of level k (1 ... 60, altitude k - 0.5 km): about 0.1 to 0.4 at the ground, larger
// over bright surfaces, rising to about 1 in the stratosphere and falling a little above.
double synthetic_kernel(Twilight twilight, double albedo, double wavelength_nm, double latitude_deg,
                        double day_of_year, int level);

// What lies at a place all year: fractions of land, desert and permanent ice sheet.
struct SurfaceCover {
  double latitude_deg;
  double land;
  double desert;
  double ice_sheet;
};

SurfaceCover surface_cover(double longitude_deg, double latitude_deg);

// Monthly surface albedo (month 1 ... 12) of a place, for the 380 nm or the 494 nm
// climatology: dark oceans, somewhat brighter land, bright deserts, and snow or sea ice at
// high latitudes that advances in winter. Without texture; 0.02 ... 0.9.
double synthetic_albedo(const SurfaceCover& cover, int month, int climatology_nm);

}  // namespace no2avk::demogen
