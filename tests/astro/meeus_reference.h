#pragma once

// A second, independent way to the pole star's apparent place and hour angle, written from Jean Meeus,
// "Astronomical Algorithms" (2nd ed., 1998), with nothing from ERFA or from the product: the Julian Day
// (ch. 7), sidereal time (ch. 12), precession (ch. 21, IAU 1976), nutation (ch. 22, IAU 1980, its
// larger terms), the Sun's longitude (ch. 25) and the classical annual aberration (ch. 23) applied as
// a vector. The tests hold the product to it. Its own figures are checked against the book's worked
// examples first, so that a mistake here cannot pass for agreement.
namespace kelvane::astro::meeus {

struct CalendarTime {
    int year, month, day, hour, minute;
    double second;
};

struct EquatorialPlace {
    double rightAscensionDegrees;
    double declinationDegrees;
};

struct CatalogueStar {
    double rightAscensionDegrees;  // J2000.0
    double declinationDegrees;
    double properMotionRaDegreesPerYear;  // d(alpha)/dt, not multiplied by cos(delta)
    double properMotionDecDegreesPerYear;
};

// Meeus 7.1, Gregorian calendar.
double julianDay(const CalendarTime& time);
// TT - UTC in seconds: 32.184 s + TAI - UTC from the IERS leap second list (Bulletin C), 1999 on.
double terrestrialMinusUtcSeconds(const CalendarTime& utc);
// Meeus 12.4, degrees.
double meanSiderealTimeDegrees(double julianDayUt);
// Meeus 22, Table 22.A, in arcseconds; T in Julian centuries of TT from J2000.0.
void nutationArcsec(double centuriesTt, double& longitude, double& obliquity);
// Meeus 22.2, degrees.
double meanObliquityDegrees(double centuriesTt);
// Mean place of date: proper motion, then Meeus 21.2-21.4.
EquatorialPlace meanPlaceOfDate(const CatalogueStar& star, double julianDayTt);
// Mean place of date, plus aberration and nutation: the apparent place of date.
EquatorialPlace apparentPlace(const CatalogueStar& star, double julianDayTt);

struct PoleStarReference {
    double hourAngleHours;
    double polarDistanceArcmin;
    double localSiderealTimeHours;
};
// Polaris for a latitude of 0 or more, sigma Octantis below, from the same catalogue figures the
// product is given.
PoleStarReference poleStar(const CalendarTime& utc, double latitudeDegrees, double longitudeDegrees);

}  // namespace kelvane::astro::meeus
