#include "core/site_range.hpp"

namespace no2avk::core {
namespace {

// 84.99 is not a single-precision value widened: the literal is the nearest double.
constexpr double kPolarLatitude = 84.99;

}  // namespace

RangeMessage RangeFailures::first() const noexcept {
  if (wavelength) return RangeMessage::kWavelength;
  if (latitude) return RangeMessage::kLatitude;
  if (longitude) return RangeMessage::kLongitude;
  return RangeMessage::kNone;
}

RangeFailures range_failures(double WAVELENGTH, double LATITUDE_IN, double LONGITUDE_IN) noexcept {
  RangeFailures failures;
  failures.wavelength = WAVELENGTH_RANGE.outside(WAVELENGTH);
  failures.latitude = LATITUDE_RANGE.outside(LATITUDE_IN);
  failures.longitude = LONGITUDE_RANGE.outside(LONGITUDE_IN);
  return failures;
}

std::string_view range_message_text(RangeMessage message) noexcept {
  switch (message) {
    case RangeMessage::kWavelength:
      return " !! PLEASE CHOOSE WAVELENGTH IN THE 350-550 NM RANGE !!";
    case RangeMessage::kLatitude:
      return " !! PLEASE CHOOSE LATITUDE IN THE -90deg - +90deg RANGE !!";
    case RangeMessage::kLongitude:
      return " !! PLEASE CHOOSE LONGITUDE IN THE -180deg - +180deg RANGE !!";
    case RangeMessage::kNone:
      break;
  }
  return {};
}

WorkingSite working_site(double LATITUDE_IN, double LONGITUDE_IN) noexcept {
  WorkingSite site;
  // Beyond +-85 the latitude goes to 84.99 rather than 85: it then lies just inside the
  // outermost interval of the latitude nodes, and exactly +-85 is left as it is.
  site.LATITUDE = LATITUDE_IN;
  if (LATITUDE_IN < -85.0) {
    site.LATITUDE = -kPolarLatitude;
  } else if (LATITUDE_IN > 85.0) {
    site.LATITUDE = kPolarLatitude;
  }

  // The albedo maps do not wrap around the date line: a site beyond the outermost column
  // centres takes the edge column.
  site.LONGITUDE = LONGITUDE_IN;
  if (LONGITUDE_IN < -179.5) {
    site.LONGITUDE = -179.5;
  } else if (LONGITUDE_IN > 179.5) {
    site.LONGITUDE = 179.5;
  }
  return site;
}

}  // namespace no2avk::core
