#pragma once

#include <string_view>

namespace no2avk::core {

// The accepted ranges of a site and wavelength, the three range messages that refuse
// anything outside them, and the clamps that hold an accepted site inside the reference
// data. The control-file run and the computation on arrays share them.

// The outcome of the range checks: none, or which message refuses the site.
enum class RangeMessage { kNone, kWavelength, kLatitude, kLongitude };

// The accepted range of one value, bounds included. A value that is not a number lies
// outside every range (the control file cannot give one; an array can).
struct RangeBounds {
  double low;
  double high;
  bool outside(double value) const noexcept { return !(value >= low && value <= high); }
};
inline constexpr RangeBounds WAVELENGTH_RANGE{350.0, 550.0};
inline constexpr RangeBounds LATITUDE_RANGE{-90.0, 90.0};
inline constexpr RangeBounds LONGITUDE_RANGE{-180.0, 180.0};

// The range tests of a site and wavelength as written (before the clamps), each on its own.
struct RangeFailures {
  bool wavelength = false;
  bool latitude = false;
  bool longitude = false;
  // The message that refuses them: the first failure in the order wavelength, latitude,
  // longitude; kNone when all pass.
  RangeMessage first() const noexcept;
};
RangeFailures range_failures(double WAVELENGTH, double LATITUDE_IN, double LONGITUDE_IN) noexcept;

// The text of a range message, beginning with its own blank; empty for kNone.
std::string_view range_message_text(RangeMessage message) noexcept;

// The working site of a site that passed its range tests: the latitude clamped to
// +-84.99 beyond +-85, so that it stays inside the outermost latitude interval of the
// kernel tables, and the longitude clamped to +-179.5, the outermost column centres of
// the albedo maps.
struct WorkingSite {
  double LATITUDE = 0.0;
  double LONGITUDE = 0.0;
};
WorkingSite working_site(double LATITUDE_IN, double LONGITUDE_IN) noexcept;

}  // namespace no2avk::core
