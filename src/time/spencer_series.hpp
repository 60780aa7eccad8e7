#pragma once

// Spencer's (1971) Fourier series of the sun's position over the year: J. W. Spencer,
// "Fourier series representation of the position of the sun", Search 2 (5), 172 (1971).
// Both series are in the day angle GAMMA, in radians; LOCTIME_FCT and the solar zenith
// angle take them from here. Internal to src/time.
namespace no2avk::time::spencer {

// The equation of time as the program has it from its source: single-precision literals
// widened to double, so their values differ from the decimal ones in the last digits; the
// local time depends on exactly these values. The turn of the day angle is the
// single-precision 6.28318, not 2 pi, and the coefficient of sin 2 GAMMA is 0.04089, where
// Spencer has 0.040849 (0.009 minutes, a 0.002 degree hour angle, at most).
inline constexpr double kTurn = static_cast<double>(6.28318f);
inline constexpr double kMinutesPerRadian = static_cast<double>(229.18f);
inline constexpr double kEqtConst = static_cast<double>(0.000075f);
inline constexpr double kEqtCos1 = static_cast<double>(0.001868f);
inline constexpr double kEqtSin1 = static_cast<double>(0.032077f);
inline constexpr double kEqtCos2 = static_cast<double>(0.014615f);
inline constexpr double kEqtSin2 = static_cast<double>(0.04089f);
static_assert(kTurn == 6.283180236816406);
static_assert(kMinutesPerRadian == 229.17999267578125);
static_assert(kEqtConst == 7.500000356230885e-05);
static_assert(kEqtCos1 == 0.0018680000212043524);
static_assert(kEqtSin1 == 0.03207699954509735);
static_assert(kEqtCos2 == 0.01461500022560358);
static_assert(kEqtSin2 == 0.04089000076055527);

// The day angle of LOCTIME_FCT: a turn of 365 days from 1 January of the year.
inline constexpr double kDaysPerTurn = 365.0;

// The day angle of the solar position (SOLAR_DECLINATION): a turn of the tropical year
// from the series' epoch, 1 January 1950 00:00 UT, in days since 1970-01-01.
inline constexpr double kTropicalYearDays = 365.2422;
inline constexpr double kEpochDays = -7305.0;

// The sun's declination in radians, Spencer's coefficients as published (maximum error
// 0.0006 rad, 0.035 degrees, over the year of the fit).
inline constexpr double kDeclConst = 0.006918;
inline constexpr double kDeclCos1 = 0.399912;
inline constexpr double kDeclSin1 = 0.070257;
inline constexpr double kDeclCos2 = 0.006758;
inline constexpr double kDeclSin2 = 0.000907;
inline constexpr double kDeclCos3 = 0.002697;
inline constexpr double kDeclSin3 = 0.00148;

}  // namespace no2avk::time::spencer
