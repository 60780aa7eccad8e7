/*
 * Computes the made-up kernel and albedo values from closed formulas; the only state is the
 * counter inside RandomState. Kernels come straight from synthetic_kernel. Albedo takes two steps:
 * surface_cover reduces a place to fractions by comparing it with elliptic patches, and
 * synthetic_albedo blends the surface types by those fractions for a given month. The first step
 * does not depend on month or wavelength, so a caller can reuse its result for all maps.
 */
#include "demogen_fields.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

namespace no2avk::demogen {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// The edges may be given in falling order, which reverses the ramp: smoothstep(-63, -69, -66) has
// t = -3 / -6 = 0.5 and returns 0.5. They must differ, since their distance is the divisor.
double smoothstep(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

double mix(double a, double b, double weight) {
  return a + (b - a) * weight;
}

// +1 in the local summer, -1 in the local winter, 0 on the equator.
double local_summer(double latitude_deg, double day_of_year) {
  // The sine carries the hemisphere's sign and weakens the season towards the equator: on day 172
  // the result is 0.5 at 30 N and -0.5 at 30 S.
  const double northern = std::cos(2.0 * std::numbers::pi * (day_of_year - 172.0) / 365.0);
  return northern * std::sin(latitude_deg * kDegree);
}

// An elliptic patch on the globe, in degrees.
struct Patch {
  double longitude;
  double latitude;
  double longitude_radius;
  double latitude_radius;
};

// Rough continents: enough to give the maps a land and ocean pattern.
constexpr Patch kLand[] = {
    {-100, 45, 30, 18}, {-110, 62, 38, 10}, {-152, 64, 14, 7}, {-85, 17, 10, 8}, {-60, -12, 17, 20},
    {-68, -38, 7, 14},  {12, 50, 22, 10},   {25, 63, 12, 7},   {90, 50, 48, 18}, {105, 68, 50, 8},
    {78, 22, 9, 11},    {104, 15, 8, 9},    {20, 5, 20, 20},   {12, 23, 26, 9},  {45, 23, 10, 8},
    {134, -25, 17, 11}, {-42, 72, 13, 10},  {140, 37, 5, 6},   {115, -2, 12, 5}, {47, -19, 3, 7},
};

// Desert only recolours the land share in synthetic_albedo, so a patch that reaches over the sea
// does not brighten the water.
constexpr Patch kDeserts[] = {
    {8, 23, 24, 7}, {47, 23, 9, 6}, {132, -25, 10, 6}, {103, 42, 14, 5}, {-112, 33, 6, 5},
};

constexpr Patch kGreenlandIce{-42, 73, 11, 9};

// Takes the short way across the date line: 179.5 - (-152) = 331.5 becomes -28.5. One correction
// suffices only while both longitudes lie within -180 ... 180.
double longitude_difference(double a, double b) {
  double d = a - b;
  if (d > 180.0) d -= 360.0;
  if (d < -180.0) d += 360.0;
  return d;
}

// 1 near a patch centre, about 0.37 on its rim, falling off outside.
double patch_cover(const Patch& patch, double longitude, double latitude) {
  const double x = longitude_difference(longitude, patch.longitude) / patch.longitude_radius;
  const double y = (latitude - patch.latitude) / patch.latitude_radius;
  return std::exp(-(x * x + y * y));
}

double cover(std::span<const Patch> patches, double longitude, double latitude) {
  // The maximum, unlike a sum, keeps overlapping patches from exceeding 1; an empty list gives 0.
  double most = 0.0;
  for (const Patch& patch : patches) most = std::max(most, patch_cover(patch, longitude, latitude));
  return most;
}

double land_fraction(double longitude, double latitude) {
  // The ramp turns soft patches into coasts. At 34 E, 50 N, on the rim of the European patch, a
  // cover of 0.37 becomes a land fraction of about 0.46.
  const double continents = smoothstep(0.25, 0.5, cover(kLand, longitude, latitude));
  const double antarctica = smoothstep(-63.0, -69.0, latitude);
  return std::max(continents, antarctica);
}

// Permanent ice sheets (Antarctica, Greenland): snow all year.
double ice_sheet_fraction(double longitude, double latitude) {
  return std::max(smoothstep(-64.0, -70.0, latitude),
                  smoothstep(0.3, 0.6, patch_cover(kGreenlandIce, longitude, latitude)));
}

// The cosine wraps around the year: with a peak at 1.5, both March and December, 1.5 months away,
// give about 0.71.
double month_phase(int month, double peak_month) {
  return std::cos(2.0 * std::numbers::pi * (month - peak_month) / 12.0);
}

// Seasonal snow on land: down to about 45 N in late winter, back to about 72 N in summer.
double snow_fraction(double latitude, int month) {
  if (latitude >= 0.0) {
    const double snow_line = 58.5 - 13.5 * month_phase(month, 1.5);
    return smoothstep(snow_line - 4.0, snow_line + 4.0, latitude);
  }
  // The southern line moves between 52 S in winter and 68 S in summer; negating the latitude lets
  // the same rising ramp serve both hemispheres.
  const double snow_line = 60.0 - 8.0 * month_phase(month, 7.5);
  return smoothstep(snow_line - 4.0, snow_line + 4.0, -latitude);
}

// Sea ice: largest in March in the north, in September in the south.
double sea_ice_fraction(double latitude, int month) {
  if (latitude >= 0.0) {
    // The middle of the ice edge lies at 68 N in March and 78 N in September, with a transition of
    // 3 degrees on either side.
    const double edge = 73.0 - 5.0 * month_phase(month, 3.0);
    return smoothstep(edge - 3.0, edge + 3.0, latitude);
  }
  const double edge = 63.0 - 4.5 * month_phase(month, 9.0);
  return smoothstep(edge - 3.0, edge + 3.0, -latitude);
}

struct SurfaceAlbedos {
  double ocean;
  double vegetation;
  double desert;
  double snow;
  double sea_ice;
};

// Land is darker than the ocean in the near UV and brighter in the visible.
constexpr SurfaceAlbedos kAt380nm{0.055, 0.040, 0.20, 0.86, 0.70};
constexpr SurfaceAlbedos kAt494nm{0.045, 0.075, 0.32, 0.88, 0.74};

}  // namespace

std::uint64_t RandomState::next() {
  // Only this addition changes the state, wrapping modulo 2^64; the scrambling below works on the
  // copy z.
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

double RandomState::symmetric() {
  // The shift keeps 53 bits, as many as a double holds exactly, so unit never rounds up to 1 and
  // the result stays below 1.
  const double unit = static_cast<double>(next() >> 11) * 0x1.0p-53;
  return 2.0 * unit - 1.0;
}

double synthetic_kernel(Twilight twilight, double albedo, double wavelength_nm, double latitude_deg,
                        double day_of_year, int level) {
  const double z = level - 0.5;
  const double sunset = twilight == Twilight::sunset ? 1.0 : 0.0;
  const double summer = local_summer(latitude_deg, day_of_year);
  const double blue_to_red = (wavelength_nm - 350.0) / 200.0;

  const double ground = 0.12 + 0.22 * albedo + 0.04 * blue_to_red + 0.015 * summer +
                        0.01 * std::cos(latitude_deg * kDegree) + 0.012 * sunset;
  const double stratosphere = 0.98 + 0.06 * blue_to_red + 0.02 * sunset + 0.005 * albedo;
  const double scale_height = 12.0 + 1.5 * summer + 1.0 * sunset;
  // Zero at the ground and about 0.63 at one scale height, which stays at 10.5 km or more because
  // summer lies within -1 ... 1.
  const double rise = 1.0 - std::exp(-(z / scale_height) * (z / scale_height));
  const double above = std::max(0.0, (z - 30.0) / 30.0);
  // Acts only above 30 km. At level 60, z = 59.5 gives above = 0.983, and with summer = 0 the
  // profile drops to about 0.884 of its value.
  const double fall = 1.0 - (0.12 + 0.03 * summer) * above * above;
  return (ground + (stratosphere - ground) * rise) * fall;
}

SurfaceCover surface_cover(double longitude_deg, double latitude_deg) {
  // The order must match the members of SurfaceCover; all are doubles, so a swap would still
  // compile.
  return {latitude_deg, land_fraction(longitude_deg, latitude_deg),
          smoothstep(0.3, 0.7, cover(kDeserts, longitude_deg, latitude_deg)),
          ice_sheet_fraction(longitude_deg, latitude_deg)};
}

double synthetic_albedo(const SurfaceCover& place, int month, int climatology_nm) {
  const SurfaceAlbedos& surface = climatology_nm == 494 ? kAt494nm : kAt380nm;
  const double latitude = place.latitude_deg;
  const double high_latitude = latitude / 90.0;
  const double ocean = mix(surface.ocean + 0.02 * high_latitude * high_latitude, surface.sea_ice,
                           sea_ice_fraction(latitude, month));
  // Northern vegetation is a little darker in summer at visible wavelengths.
  const double greening =
      climatology_nm == 494 && latitude > 20.0 ? 0.01 * month_phase(month, 1.0) : 0.0;
  const double bare = mix(surface.vegetation + greening, surface.desert, place.desert);
  // The layers go from bottom to top: snow over bare ground, then land against ocean, and last the
  // ice sheet, which hides whatever lies below it.
  const double land = mix(bare, surface.snow, snow_fraction(latitude, month));
  const double open = mix(ocean, land, place.land);
  return std::clamp(mix(open, surface.snow, place.ice_sheet), 0.02, 0.9);
}

}  // namespace no2avk::demogen
