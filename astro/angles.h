#pragma once

// Angle units as they cross module borders: each name says its unit, and these are the only
// conversions between them.
namespace kelvane::astro {

inline constexpr double PI = 3.14159265358979323846;
inline constexpr double DEGREES_PER_RADIAN = 180.0 / PI;
inline constexpr double ARCSEC_PER_RADIAN = 3600.0 * DEGREES_PER_RADIAN;
inline constexpr double ARCMIN_PER_RADIAN = 60.0 * DEGREES_PER_RADIAN;
inline constexpr double HOURS_PER_RADIAN = 12.0 / PI;

// The sidereal day in SI seconds: the sky turns once about the celestial pole in this time.
inline constexpr double SIDEREAL_DAY_SECONDS = 86164.0905;
inline constexpr double SIDEREAL_RATE_ARCSEC_PER_SECOND = 1296000.0 / SIDEREAL_DAY_SECONDS;

// The angle in [0, period).
double wrapPositive(double angle, double period);

}  // namespace kelvane::astro
