#include "sky_geometry.h"

#include <algorithm>
#include <cmath>

#include "angles.h"
#include "polar_catalogue.h"
#include "star_places.h"

namespace kelvane {

namespace {

using astro::PI;

constexpr double REFERENCE_WIDTH = 800;
constexpr double REFERENCE_HEIGHT = 600;
constexpr SkyPoint REFERENCE_POLE = {520, 230};
// Wide enough for the broadest star image with its glow.
constexpr double STAR_MARGIN_PIXELS = 20;

// How far from the pole a star can be and still reach the picture: the farthest corner, plus every
// knob shift, since shifts can add up.
double reachablePixels(int width, int height, SkyPoint pole, const std::vector<SkyShift>& shifts)
{
    double farthest = 0;
    for (double x : {0.0, double(width)})
        for (double y : {0.0, double(height)})
            farthest = std::max(farthest, std::hypot(x - pole.x, y - pole.y));
    for (const SkyShift& shift : shifts)
        farthest += std::hypot(shift.dx, shift.dy);
    return farthest + STAR_MARGIN_PIXELS;
}

}  // namespace

SkyPoint skyPole(int width, int height)
{
    double scale = std::min(width / REFERENCE_WIDTH, height / REFERENCE_HEIGHT);
    return {width / 2.0 + scale * (REFERENCE_POLE.x - REFERENCE_WIDTH / 2),
            height / 2.0 + scale * (REFERENCE_POLE.y - REFERENCE_HEIGHT / 2)};
}

SkyGeometry::SkyGeometry(int width, int height, const SkyConfig& config, double openedUnixSeconds)
    : config_(config), pole_(config.pole.value_or(skyPole(width, height))),
      frame0UnixSeconds_(config.frame0UnixSeconds.value_or(openedUnixSeconds))
{
    bool north = config.latitudeDegrees >= 0;
    turnSense_ = astro::skyTurnSign(north, config.mirror);

    std::vector<astro::CatalogueStar> catalogue = astro::polarCatalogue();
    size_t poleStar = astro::poleStarIndex(catalogue, north);
    std::vector<astro::PolarPlace> places =
        astro::polarPlacesOfDate(catalogue, frame0UnixSeconds_, config.longitudeDegrees, north);

    double pixelsPerRadian = astro::ARCSEC_PER_RADIAN / config.scaleArcsecPerPixel;
    double reach = reachablePixels(width, height, pole_, config.shifts);
    double zenith = config.zenithDegrees / astro::DEGREES_PER_RADIAN;
    for (size_t i = 0; i < catalogue.size(); ++i) {
        const astro::PolarPlace& place = places[i];
        // Gnomonic: a star at polar distance p lies tan(p) from the pole on a plane touching the sky
        // there. Stars from the other hemisphere never come near.
        if (place.polarDistanceRadians >= PI / 4 && i != poleStar)
            continue;
        double radius = std::tan(place.polarDistanceRadians) * pixelsPerRadian;
        if (radius > reach && i != poleStar)
            continue;
        // At hour angle 0 a star lies from the pole towards the zenith; as the hour angle grows it
        // moves the way the sky turns. Angles here run clockwise from straight up, as a turn does.
        double clockwiseFromUp = zenith + turnSense_ * place.hourAngleRadians;
        if (i == poleStar) {
            poleStar_ = stars_.size();
            poleStarDistanceRadians_ = place.polarDistanceRadians;
            poleStarHourAngleRadians_ = place.hourAngleRadians;
        }
        stars_.push_back({radius * std::sin(clockwiseFromUp), -radius * std::cos(clockwiseFromUp),
                          catalogue[i].magnitude});
    }
}

double SkyGeometry::skySeconds(int64_t frame) const
{
    return double(frame) / SKY_FRAMES_PER_SECOND * config_.speed;
}

double SkyGeometry::frameSeconds(int64_t frame) const
{
    return config_.speed > 0 ? skySeconds(frame) : double(frame) / SKY_FRAMES_PER_SECOND;
}

SkyPoint SkyGeometry::pole(int64_t frame) const
{
    SkyPoint at = pole_;
    double seconds = double(frame) / SKY_FRAMES_PER_SECOND;
    for (const SkyShift& shift : config_.shifts) {
        double done = std::clamp(seconds - shift.startSeconds, 0.0, 1.0);
        at.x += done * shift.dx;
        at.y += done * shift.dy;
    }
    return at;
}

double SkyGeometry::turnRadians(int64_t frame) const
{
    double turn = skySeconds(frame) * astro::SIDEREAL_RATE_ARCSEC_PER_SECOND / astro::ARCSEC_PER_RADIAN;
    return turnSense_ * turn;
}

SkyGeometry::Turn SkyGeometry::turn(int64_t frame) const
{
    double angle = turnRadians(frame);
    return {pole(frame), std::cos(angle), std::sin(angle)};
}

SkyTruth SkyGeometry::truth(int64_t frame) const
{
    double turn = turnRadians(frame);
    double hourAngle = astro::wrapPositive(poleStarHourAngleRadians_ + std::abs(turn), 2 * PI);
    return {pole(frame),
            turn * astro::DEGREES_PER_RADIAN,
            place(poleStar(), frame),
            poleStarDistanceRadians_ * astro::ARCMIN_PER_RADIAN,
            hourAngle * astro::HOURS_PER_RADIAN,
            frame0UnixSeconds_ + skySeconds(frame)};
}

}  // namespace kelvane
