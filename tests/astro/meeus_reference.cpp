/*
 * Works out where the pole star stands for a given UTC time and site, as a reference for tests.
 * Control runs from the calendar date to a Julian Day, then to Terrestrial Time and centuries from
 * J2000.0. From there the catalogue place is carried through proper motion, precession, aberration
 * and nutation, and is set against local sidereal time. Functions hand angles to one another in
 * degrees but nutation in arcseconds, so a conversion dropped between them goes unnoticed by the
 * compiler. The only shared data are constant tables, so no call depends on an earlier one.
 */
#include "meeus_reference.h"

#include <cmath>
#include <iterator>

namespace kelvane::astro::meeus {

namespace {

constexpr double DEG = 3.14159265358979323846 / 180.0;
constexpr double ARCSEC = DEG / 3600.0;

// fmod keeps the sign of its input, so a negative remainder is lifted by one turn: -30 stays -30
// after fmod and becomes 330.
double wrapDegrees(double degrees)
{
    const double wrapped = std::fmod(degrees, 360.0);
    return wrapped < 0 ? wrapped + 360.0 : wrapped;
}

struct Vector {
    double x, y, z;
};

Vector fromAngles(double longitudeDegrees, double latitudeDegrees)
{
    return {std::cos(latitudeDegrees * DEG) * std::cos(longitudeDegrees * DEG),
            std::cos(latitudeDegrees * DEG) * std::sin(longitudeDegrees * DEG), std::sin(latitudeDegrees * DEG)};
}

// Both angles come from ratios of the components, so the vector need not have unit length.
// apparentPlace relies on this after it adds the aberration.
void toAngles(const Vector& v, double& longitudeDegrees, double& latitudeDegrees)
{
    longitudeDegrees = wrapDegrees(std::atan2(v.y, v.x) / DEG);
    latitudeDegrees = std::atan2(v.z, std::hypot(v.x, v.y)) / DEG;
}

// Equatorial to ecliptic coordinates for an obliquity, and back with its negative (Meeus 13.1-13.4
// as a rotation about the x axis).
Vector rotateAboutX(const Vector& v, double obliquityDegrees)
{
    const double c = std::cos(obliquityDegrees * DEG);
    const double s = std::sin(obliquityDegrees * DEG);
    return {v.x, c * v.y + s * v.z, -s * v.y + c * v.z};
}

// The integers multiply the five arguments built in nutationArcsec; psi goes with the sine for
// longitude, eps with the cosine for obliquity.
struct NutationTerm {
    int d, m, mPrime, f, omega;
    double psi, psiT, eps, epsT;  // 0.0001 arcsec, and per century
};

// Meeus Table 22.A, every term of 0.0005" or more; the ones left out add up to a few milliarcseconds.
constexpr NutationTerm NUTATION[] = {
    {0, 0, 0, 0, 1, -171996, -174.2, 92025, 8.9}, {-2, 0, 0, 2, 2, -13187, -1.6, 5736, -3.1},
    {0, 0, 0, 2, 2, -2274, -0.2, 977, -0.5},       {0, 0, 0, 0, 2, 2062, 0.2, -895, 0.5},
    {0, 1, 0, 0, 0, 1426, -3.4, 54, -0.1},         {0, 0, 1, 0, 0, 712, 0.1, -7, 0},
    {-2, 1, 0, 2, 2, -517, 1.2, 224, -0.6},        {0, 0, 0, 2, 1, -386, -0.4, 200, 0},
    {0, 0, 1, 2, 2, -301, 0, 129, -0.1},           {-2, -1, 0, 2, 2, 217, -0.5, -95, 0.3},
    {-2, 0, 1, 0, 0, -158, 0, 0, 0},               {-2, 0, 0, 2, 1, 129, 0.1, -70, 0},
    {0, 0, -1, 2, 2, 123, 0, -53, 0},              {2, 0, 0, 0, 0, 63, 0, 0, 0},
    {0, 0, 1, 0, 1, 63, 0.1, -33, 0},              {2, 0, -1, 2, 2, -59, 0, 26, 0},
    {0, 0, -1, 0, 1, -58, -0.1, 32, 0},            {0, 0, 1, 2, 1, -51, 0, 27, 0},
    {-2, 0, 2, 0, 0, 48, 0, 0, 0},                 {0, 0, -2, 2, 1, 46, 0, -24, 0},
    {2, 0, 0, 2, 2, -38, 0, 16, 0},                {0, 0, 2, 2, 2, -31, 0, 13, 0},
    {0, 0, 2, 0, 0, 29, 0, 0, 0},                  {-2, 0, 1, 2, 2, 29, 0, -12, 0},
    {0, 0, 0, 2, 0, 26, 0, 0, 0},                  {-2, 0, 0, 2, 0, -22, 0, 0, 0},
    {0, 0, -1, 2, 1, 21, 0, -10, 0},               {0, 2, 0, 0, 0, 17, -0.1, 0, 0},
    {2, 0, -1, 0, 1, 16, 0, -8, 0},                {-2, 2, 0, 2, 2, -16, 0.1, 7, 0},
    {0, 1, 0, 0, 1, -15, 0, 9, 0},                 {-2, 0, 1, 0, 1, -13, 0, 7, 0},
    {0, -1, 0, 0, 1, -12, 0, 6, 0},                {0, 0, 2, -2, 0, 11, 0, 0, 0},
    {2, 0, -1, 2, 1, -10, 0, 5, 0},                {2, 0, 1, 2, 2, -8, 0, 3, 0},
    {0, 1, 0, 2, 2, 7, 0, -3, 0},                  {-2, 1, 1, 0, 0, -7, 0, 0, 0},
    {0, -1, 0, 2, 2, -7, 0, 3, 0},                 {2, 0, 0, 2, 1, -7, 0, 3, 0},
    {2, 0, 1, 0, 0, 6, 0, 0, 0},                   {-2, 0, 2, 2, 2, 6, 0, -3, 0},
    {-2, 0, 1, 2, 1, 6, 0, -3, 0},                 {2, 0, -2, 0, 1, -6, 0, 3, 0},
    {2, 0, 0, 0, 1, -6, 0, 3, 0},                  {0, -1, 1, 0, 0, 5, 0, 0, 0},
    {-2, -1, 0, 2, 1, -5, 0, 3, 0},                {-2, 0, 0, 0, 1, -5, 0, 3, 0},
    {0, 0, 2, 2, 1, -5, 0, 3, 0},
};

// TAI - UTC from the IERS leap second list: the date each value starts on.
struct LeapSecondStep {
    int year, month;
    double taiMinusUtc;
};
// Rows must stay in date order, because the lookup keeps the last one that matches.
constexpr LeapSecondStep LEAP_SECONDS[] = {
    {1999, 1, 32}, {2006, 1, 33}, {2009, 1, 34}, {2012, 7, 35}, {2015, 7, 36}, {2017, 1, 37},
};

}  // namespace

double julianDay(const CalendarTime& time)
{
    int y = time.year;
    int m = time.month;
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year.
    if (m <= 2) {
        y -= 1;
        m += 12;
    }
    const int a = y / 100;
    // Gregorian century correction. For 2000 January 1, 12h: y = 1999, m = 13, a = 19, b = -13,
    // and the sum below is 2452653 + 428 + 1 + 0.5 - 13 - 1524.5 = 2451545.0.
    const int b = 2 - a + a / 4;
    const double dayFraction = (time.hour + (time.minute + time.second / 60.0) / 60.0) / 24.0;
    // The extra 0.0001 in 30.6001 keeps a product that should be whole from landing just under it
    // and losing a day to floor.
    return std::floor(365.25 * (y + 4716)) + std::floor(30.6001 * (m + 1)) + time.day + dayFraction + b - 1524.5;
}

double terrestrialMinusUtcSeconds(const CalendarTime& utc)
{
    // June 2015 still matches the 2012 row and gives 35 + 32.184 = 67.184 s; July 2015 gives
    // 68.184 s. A date before 1999 matches no row and leaves 0 here.
    double taiMinusUtc = 0.0;
    for (const LeapSecondStep& step : LEAP_SECONDS)
        if (utc.year > step.year || (utc.year == step.year && utc.month >= step.month))
            taiMinusUtc = step.taiMinusUtc;
    return taiMinusUtc + 32.184;
}

double meanSiderealTimeDegrees(double julianDayUt)
{
    const double t = (julianDayUt - 2451545.0) / 36525.0;
    return wrapDegrees(280.46061837 + 360.98564736629 * (julianDayUt - 2451545.0) + 0.000387933 * t * t -
                       t * t * t / 38710000.0);
}

void nutationArcsec(double t, double& longitude, double& obliquity)
{
    const double d = 297.85036 + 445267.111480 * t - 0.0019142 * t * t + t * t * t / 189474.0;
    const double m = 357.52772 + 35999.050340 * t - 0.0001603 * t * t - t * t * t / 300000.0;
    const double mPrime = 134.96298 + 477198.867398 * t + 0.0086972 * t * t + t * t * t / 56250.0;
    const double f = 93.27191 + 483202.017538 * t - 0.0036825 * t * t + t * t * t / 327270.0;
    const double omega = 125.04452 - 1934.136261 * t + 0.0020708 * t * t + t * t * t / 450000.0;
    longitude = 0.0;
    obliquity = 0.0;
    for (const NutationTerm& term : NUTATION) {
        // The arguments are left unwrapped, since sine and cosine repeat. At t = 0 the second row
        // gives -2 * 297.85 + 2 * 93.27 + 2 * 125.04 = -159.07 degrees, which adds about +0.47" to
        // the longitude.
        const double argument = (term.d * d + term.m * m + term.mPrime * mPrime + term.f * f + term.omega * omega) * DEG;
        longitude += (term.psi + term.psiT * t) * std::sin(argument);
        obliquity += (term.eps + term.epsT * t) * std::cos(argument);
    }
    longitude *= 1e-4;
    obliquity *= 1e-4;
}

double meanObliquityDegrees(double t)
{
    // The polynomial is in arcseconds and is divided as a whole; at t = 0 the result is 23.43929
    // degrees.
    return 23.0 + 26.0 / 60.0 + (21.448 - 46.8150 * t - 0.00059 * t * t + 0.001813 * t * t * t) / 3600.0;
}

EquatorialPlace meanPlaceOfDate(const CatalogueStar& star, double julianDayTt)
{
    // Proper motion is applied first, while the place still refers to the J2000.0 axes. It runs
    // per Julian year, whereas the precession polynomials below take centuries.
    const double years = (julianDayTt - 2451545.0) / 365.25;
    const double alpha0 = star.rightAscensionDegrees + star.properMotionRaDegreesPerYear * years;
    const double delta0 = star.declinationDegrees + star.properMotionDecDegreesPerYear * years;
    const double t = (julianDayTt - 2451545.0) / 36525.0;
    const double zeta = (2306.2181 * t + 0.30188 * t * t + 0.017998 * t * t * t) * ARCSEC;
    const double z = (2306.2181 * t + 1.09468 * t * t + 0.018203 * t * t * t) * ARCSEC;
    const double theta = (2004.3109 * t - 0.42665 * t * t - 0.041833 * t * t * t) * ARCSEC;
    // a, b and c are the components of the direction after the turns by zeta and theta; the last
    // turn, z, is simply added to the right ascension. These three angles are already in radians,
    // unlike alpha0 and delta0. At t = 0 all three vanish and the catalogue place comes back
    // unchanged.
    const double a = std::cos(delta0 * DEG) * std::sin(alpha0 * DEG + zeta);
    const double b = std::cos(theta) * std::cos(delta0 * DEG) * std::cos(alpha0 * DEG + zeta) -
                     std::sin(theta) * std::sin(delta0 * DEG);
    const double c = std::sin(theta) * std::cos(delta0 * DEG) * std::cos(alpha0 * DEG + zeta) +
                     std::cos(theta) * std::sin(delta0 * DEG);
    // Meeus 21.4 with atan2 of c against the other two, which keeps precision near the pole.
    return {wrapDegrees((std::atan2(a, b) + z) / DEG), std::atan2(c, std::hypot(a, b)) / DEG};
}

EquatorialPlace apparentPlace(const CatalogueStar& star, double julianDayTt)
{
    const double t = (julianDayTt - 2451545.0) / 36525.0;
    const EquatorialPlace mean = meanPlaceOfDate(star, julianDayTt);
    const double meanObliquity = meanObliquityDegrees(t);
    // The mean obliquity belongs here, because nutation has not been applied yet; the way back
    // uses the true one.
    Vector ecliptic = rotateAboutX(fromAngles(mean.rightAscensionDegrees, mean.declinationDegrees), meanObliquity);

    // Annual aberration: the direction moves toward the Earth's velocity, which the Keplerian orbit
    // gives from the Sun's true longitude (Meeus 25.2-25.4), the eccentricity and the perihelion
    // (Meeus 23, below 23.2); the constant of aberration is 20.49552".
    const double sunMeanLongitude = 280.46646 + 36000.76983 * t + 0.0003032 * t * t;
    const double sunMeanAnomaly = (357.52911 + 35999.05029 * t - 0.0001537 * t * t) * DEG;
    const double sunCentre = (1.914602 - 0.004817 * t - 0.000014 * t * t) * std::sin(sunMeanAnomaly) +
                             (0.019993 - 0.000101 * t) * std::sin(2 * sunMeanAnomaly) +
                             0.000289 * std::sin(3 * sunMeanAnomaly);
    // The mean longitude and the equation of the centre are both in degrees, so they are added
    // before the change to radians.
    const double sunLongitude = (sunMeanLongitude + sunCentre) * DEG;
    const double eccentricity = 0.016708634 - 0.000042037 * t - 0.0000001267 * t * t;
    const double perihelion = (102.93735 + 1.71946 * t + 0.00046 * t * t) * DEG;
    const double kappa = 20.49552 * ARCSEC;
    // kappa in radians, about 0.0000994, is a shift relative to the unit vector. The Earth's
    // velocity lies in the ecliptic, so z is untouched. The eccentricity part amounts to about
    // 0.34".
    ecliptic.x += kappa * (std::sin(sunLongitude) - eccentricity * std::sin(perihelion));
    ecliptic.y += -kappa * (std::cos(sunLongitude) - eccentricity * std::cos(perihelion));

    double longitude = 0.0, latitude = 0.0;
    toAngles(ecliptic, longitude, latitude);
    double nutationLongitude = 0.0, nutationObliquity = 0.0;
    nutationArcsec(t, nutationLongitude, nutationObliquity);
    // Nutation in longitude is a turn about the ecliptic pole, so it adds to the longitude and
    // leaves the latitude alone.
    const Vector trueEcliptic = fromAngles(longitude + nutationLongitude / 3600.0, latitude);
    const Vector equatorial = rotateAboutX(trueEcliptic, -(meanObliquity + nutationObliquity / 3600.0));
    EquatorialPlace place{};
    toAngles(equatorial, place.rightAscensionDegrees, place.declinationDegrees);
    return place;
}

PoleStarReference poleStar(const CalendarTime& utc, double latitudeDegrees, double longitudeDegrees)
{
    // The programs' own catalogue figures, turned into Meeus's units here.
    const double polarisDec = 89 + 15 / 60.0 + 50.8 / 3600.0;
    // The minus sign covers the whole sum, giving -88.9565; on the degrees alone it would give
    // -87.0435.
    const double sigmaDec = -(88 + 57 / 60.0 + 23.3966 / 3600.0);
    // The right ascension motion is given as measured on the sky, so it is divided by
    // cos(declination) to get the change of the coordinate: 44.48 mas becomes about 3.46" a year
    // this close to the pole.
    const CatalogueStar polaris = {(2 + 31 / 60.0 + 49.09 / 3600.0) * 15.0, polarisDec,
                                   44.48e-3 / 3600.0 / std::cos(polarisDec * DEG), -11.85e-3 / 3600.0};
    const CatalogueStar sigmaOctantis = {(21 + 8 / 60.0 + 46.83929 / 3600.0) * 15.0, sigmaDec,
                                         25.96e-3 / 3600.0 / std::cos(sigmaDec * DEG), 5.02e-3 / 3600.0};
    const bool north = latitudeDegrees >= 0.0;

    // Sidereal time follows the Earth's rotation and takes this day, with UTC standing for UT1
    // (kept within 0.9 s of it); the star's place and nutation take the TT day.
    const double julianDayUt = julianDay(utc);
    const double julianDayTt = julianDayUt + terrestrialMinusUtcSeconds(utc) / 86400.0;
    const double t = (julianDayTt - 2451545.0) / 36525.0;
    const EquatorialPlace place = apparentPlace(north ? polaris : sigmaOctantis, julianDayTt);

    // Apparent sidereal time: the mean one plus the equation of the equinoxes (Meeus ch. 12).
    double nutationLongitude = 0.0, nutationObliquity = 0.0;
    // Uses the same t as apparentPlace, so the sidereal time and the right ascension are counted
    // from the same true equinox and their difference holds.
    nutationArcsec(t, nutationLongitude, nutationObliquity);
    const double trueObliquity = meanObliquityDegrees(t) + nutationObliquity / 3600.0;
    const double apparentSiderealTime =
        meanSiderealTimeDegrees(julianDayUt) + nutationLongitude / 3600.0 * std::cos(trueObliquity * DEG);
    // East longitude is positive, since it is added.
    const double localSiderealTime = wrapDegrees(apparentSiderealTime + longitudeDegrees);

    PoleStarReference reference{};
    reference.localSiderealTimeHours = localSiderealTime / 15.0;
    // Wrapped before the division, so the hour angle is not negative: sidereal time 15 degrees
    // less right ascension 37.5 gives 337.5, or 22.5 h.
    reference.hourAngleHours = wrapDegrees(localSiderealTime - place.rightAscensionDegrees) / 15.0;
    // The declination's sign is flipped in the south so that the distance is from the pole in
    // view: -88.9565 gives about 62.6 arcminutes.
    reference.polarDistanceArcmin = (90.0 - (north ? place.declinationDegrees : -place.declinationDegrees)) * 60.0;
    return reference;
}

}  // namespace kelvane::astro::meeus
