#include "sky_geometry.h"

#include <algorithm>
#include <cmath>

#include "angles.h"
#include "polar_catalogue.h"
#include "sky_draws.h"
#include "star_places.h"

namespace kelvane {

namespace {

using astro::PI;

constexpr double REFERENCE_WIDTH = 800;
constexpr double REFERENCE_HEIGHT = 600;
constexpr SkyPoint REFERENCE_POLE = {520, 230};
// Wide enough for the broadest star image with its glow.
constexpr double STAR_MARGIN_PIXELS = 20;
// Creep is followed for an hour of the stream; a star further out than that never shows.
constexpr double CREEP_MINUTES_FOLLOWED = 60;
// The star table reaches this far from each pole; stars that fill the sky stay inside it too.
constexpr double TABLE_REACH_RADIANS = 17.5 / astro::DEGREES_PER_RADIAN;
constexpr double FILL_BRIGHTEST = 8.5;
constexpr double FILL_FAINTEST = 11;
constexpr double ZENITH_STEP_PIXELS = 1;

// How far from the pole a star can be and still reach the picture: the farthest corner, plus every
// knob shift, since shifts can add up.
double reachablePixels(const std::vector<SkyPoint>& corners, SkyPoint pole, const std::vector<SkyShift>& shifts)
{
    double farthest = 0;
    for (SkyPoint corner : corners)
        farthest = std::max(farthest, std::hypot(corner.x - pole.x, corner.y - pole.y));
    for (const SkyShift& shift : shifts)
        farthest += std::hypot(shift.dx, shift.dy);
    return farthest + STAR_MARGIN_PIXELS;
}

// The most the air moves a star that can reach the picture: the lift grows towards the horizon,
// so the farthest point below the pole, or beside it, moves most.
double refractionMargin(const PictureRefraction& refraction, double reach)
{
    double most = 0;
    for (double angle = 0; angle < 2 * PI; angle += PI / 8) {
        SkyPoint offset{reach * std::sin(angle), reach * std::cos(angle)};
        SkyPoint seen = refraction.refract(offset);
        most = std::max(most, std::hypot(seen.x - offset.x, seen.y - offset.y));
    }
    return most;
}

double farthestFrom(const std::vector<SkyPoint>& corners, SkyPoint point)
{
    double farthest = 0;
    for (SkyPoint corner : corners)
        farthest = std::max(farthest, std::hypot(corner.x - point.x, corner.y - point.y));
    return farthest;
}

// Stars counted down to a magnitude grow about 2.5 times per magnitude, as the real sky's do.
double fillMagnitude(double uniform)
{
    double range = std::pow(10.0, 0.4 * (FILL_FAINTEST - FILL_BRIGHTEST)) - 1;
    return FILL_BRIGHTEST + 2.5 * std::log10(1 + uniform * range);
}

}  // namespace

SkyPoint skyPole(int width, int height)
{
    double scale = std::min(width / REFERENCE_WIDTH, height / REFERENCE_HEIGHT);
    return {width / 2.0 + scale * (REFERENCE_POLE.x - REFERENCE_WIDTH / 2),
            height / 2.0 + scale * (REFERENCE_POLE.y - REFERENCE_HEIGHT / 2)};
}

SkyGeometry::SkyGeometry(int width, int height, const SkyConfig& config, double openedUnixSeconds)
    : config_(config), distortion_(config.distortion), centre_{width / 2.0, height / 2.0},
      halfDiagonal_(std::hypot(width / 2.0, height / 2.0)),
      pixelsPerRadian_(astro::ARCSEC_PER_RADIAN / config.scaleArcsecPerPixel), width_(width), height_(height),
      frame0UnixSeconds_(config.frame0UnixSeconds.value_or(openedUnixSeconds))
{
    // Keys give places on the picture as the camera delivers it, after the lens.
    pole_ = undistorted(config.pole.value_or(skyPole(width, height)));
    axis_ = undistorted(config.axis.value_or(centre_));
    bool north = config.latitudeDegrees >= 0;
    turnSense_ = astro::skyTurnSign(north, config.mirror);
    double zenith = config.zenithDegrees / astro::DEGREES_PER_RADIAN;
    if (config.refraction)
        refraction_.emplace(config.pressureHpa, config.temperatureCelsius,
                            std::abs(config.latitudeDegrees) / astro::DEGREES_PER_RADIAN, zenith, pixelsPerRadian_);

    const double reach = reachOfStars();

    std::vector<astro::CatalogueStar> catalogue = astro::polarCatalogue();
    size_t poleStar = astro::poleStarIndex(catalogue, north);
    std::vector<astro::PolarPlace> places =
        astro::polarPlacesOfDate(catalogue, frame0UnixSeconds_, config.longitudeDegrees, north);

    for (size_t i = 0; i < catalogue.size(); ++i) {
        const astro::PolarPlace& place = places[i];
        // Gnomonic: a star at polar distance p lies tan(p) from the pole on a plane touching the sky
        // there. Stars from the other hemisphere never come near.
        if (place.polarDistanceRadians >= PI / 4 && i != poleStar)
            continue;
        double radius = std::tan(place.polarDistanceRadians) * pixelsPerRadian_;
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
    addFillStars(reach);
}

// How far from the pole (on the ideal picture) a star can be and still come into the picture: past
// the corners, the knob turns, a turn of the mount about its axis, an hour of creep and the air.
double SkyGeometry::reachOfStars()
{
    std::vector<SkyPoint> corners;
    for (double x : {0.0, double(width_)})
        for (double y : {0.0, double(height_)})
            corners.push_back(undistorted({x, y}));
    double reach = reachablePixels(corners, pole_, config_.shifts);
    if (!config_.raTurns.empty())
        reach = std::max(reach, std::hypot(pole_.x - axis_.x, pole_.y - axis_.y) + farthestFrom(corners, axis_) +
                                    STAR_MARGIN_PIXELS);
    reach += CREEP_MINUTES_FOLLOWED * std::hypot(config_.creepPixelsPerMinute.x, config_.creepPixelsPerMinute.y);
    if (refraction_) {
        refractionSlack_ = refractionMargin(*refraction_, reach);
        reach += refractionSlack_;
    }
    return reach;
}

// The faint stars no catalogue holds, spread evenly over the disc the picture can reach, the same
// for the same seed. They come after the table's stars, so that those keep their draws.
void SkyGeometry::addFillStars(double reach)
{
    if (config_.fillPerSquareDegree <= 0)
        return;
    double radius = std::min(reach, std::tan(TABLE_REACH_RADIANS) * pixelsPerRadian_);
    double degreesPerPixel = config_.scaleArcsecPerPixel / 3600;
    double squareDegrees = PI * radius * radius * degreesPerPixel * degreesPerPixel;
    auto count = size_t(std::lround(config_.fillPerSquareDegree * squareDegrees));
    sky_draws::Draws draws(0x5EED0005 ^ config_.seed * sky_draws::SEED_SPREAD);
    stars_.reserve(stars_.size() + count);
    for (size_t i = 0; i < count; ++i) {
        double distance = radius * std::sqrt(draws.uniform());
        double angle = 2 * PI * draws.uniform();
        stars_.push_back({distance * std::sin(angle), -distance * std::cos(angle), fillMagnitude(draws.uniform())});
    }
}

SkyPoint SkyGeometry::distorted(SkyPoint ideal) const
{
    if (distortion_ == 0)
        return ideal;
    double dx = (ideal.x - centre_.x) / halfDiagonal_, dy = (ideal.y - centre_.y) / halfDiagonal_;
    double factor = 1 + distortion_ * (dx * dx + dy * dy);
    return {centre_.x + (ideal.x - centre_.x) * factor, centre_.y + (ideal.y - centre_.y) * factor};
}

// Newton's method on r (1 + K r^2) = r': the lens keeps directions about the centre, so only the
// distance is sought. From the seen distance it needs a few steps for any K the keys allow.
SkyPoint SkyGeometry::undistorted(SkyPoint seen) const
{
    if (distortion_ == 0)
        return seen;
    double seenRadius = std::hypot(seen.x - centre_.x, seen.y - centre_.y) / halfDiagonal_;
    if (seenRadius == 0)
        return seen;
    double radius = seenRadius;
    for (int step = 0; step < 50; ++step) {
        double error = radius * (1 + distortion_ * radius * radius) - seenRadius;
        double next = radius - error / (1 + 3 * distortion_ * radius * radius);
        if (std::abs(next - radius) < 1e-15) {
            radius = next;
            break;
        }
        radius = next;
    }
    double factor = radius / seenRadius;
    return {centre_.x + (seen.x - centre_.x) * factor, centre_.y + (seen.y - centre_.y) * factor};
}

SkyPoint SkyGeometry::mountTurned(SkyPoint ideal, const Turn& turn) const
{
    if (!turn.mountTurned)
        return ideal;
    const astro::TurnedOffset offset =
        astro::turnOffset(ideal.x - axis_.x, ideal.y - axis_.y, turn.mountCosine, turn.mountSine);
    return {axis_.x + offset.dx, axis_.y + offset.dy};
}

SkyPoint SkyGeometry::finishPlace(SkyPoint offset, const Turn& turn) const
{
    if (refraction_)
        offset = refraction_->refract(offset);
    return distorted(mountTurned({turn.pole.x + offset.x, turn.pole.y + offset.y}, turn));
}

double SkyGeometry::skySeconds(int64_t frame) const
{
    return streamSeconds(frame) * config_.speed;
}

double SkyGeometry::frameSeconds(int64_t frame) const
{
    return config_.speed > 0 ? skySeconds(frame) : streamSeconds(frame);
}

// The true pole on the ideal picture, before the mount's turn and the lens.
SkyPoint SkyGeometry::pole(int64_t frame) const
{
    SkyPoint at = pole_;
    double seconds = streamSeconds(frame);
    for (const SkyShift& shift : config_.shifts) {
        double done = std::clamp(seconds - shift.startSeconds, 0.0, 1.0);
        at.x += done * shift.dx;
        at.y += done * shift.dy;
    }
    if (config_.creepPixelsPerMinute.x != 0 || config_.creepPixelsPerMinute.y != 0) {
        at.x += seconds / 60 * config_.creepPixelsPerMinute.x;
        at.y += seconds / 60 * config_.creepPixelsPerMinute.y;
    }
    return at;
}

// Counter-clockwise on the picture for a positive turn of the mount, so negative as turns count.
double SkyGeometry::mountTurnRadians(int64_t frame) const
{
    double seconds = streamSeconds(frame);
    double degrees = 0;
    for (const SkyRaTurn& turn : config_.raTurns) {
        double lasting = std::max(1.0, std::abs(turn.degrees) / 15);
        degrees += std::clamp((seconds - turn.startSeconds) / lasting, 0.0, 1.0) * turn.degrees;
    }
    return -degrees / astro::DEGREES_PER_RADIAN;
}

double SkyGeometry::turnRadians(int64_t frame) const
{
    double turn = skySeconds(frame) * astro::SIDEREAL_RATE_ARCSEC_PER_SECOND / astro::ARCSEC_PER_RADIAN;
    return turnSense_ * turn;
}

SkyGeometry::Turn SkyGeometry::turn(int64_t frame) const
{
    double angle = turnRadians(frame);
    double mountAngle = config_.raTurns.empty() ? 0 : mountTurnRadians(frame);
    return {pole(frame), std::cos(angle), std::sin(angle), mountAngle != 0, std::cos(mountAngle), std::sin(mountAngle)};
}

SkyTruth SkyGeometry::truth(int64_t frame) const
{
    const Turn now = turn(frame);
    const double turnAngle = turnRadians(frame);
    const double hourAngle = astro::wrapPositive(poleStarHourAngleRadians_ + std::abs(turnAngle), 2 * PI);
    const SkyPoint pole = distorted(mountTurned(now.pole, now));
    const SkyPoint refractedPole = refraction_ ? finishPlace({0, 0}, now) : pole;
    // The zenith's direction is measured the way a picture shows it: from the pole's image to the
    // image of a point a little towards the zenith, through the mount's turn and the lens.
    const double zenith = config_.zenithDegrees / astro::DEGREES_PER_RADIAN;
    const SkyPoint above = distorted(mountTurned(
        {now.pole.x + ZENITH_STEP_PIXELS * std::sin(zenith), now.pole.y - ZENITH_STEP_PIXELS * std::cos(zenith)}, now));
    double zenithDegrees = config_.zenithDegrees;
    if (now.mountTurned || distortion_ != 0)
        zenithDegrees = std::atan2(above.x - pole.x, pole.y - above.y) * astro::DEGREES_PER_RADIAN;
    SkyTruth truth;
    truth.pole = pole;
    truth.refractedPole = refractedPole;
    truth.axis = distorted(axis_);
    truth.zenithDegrees = zenithDegrees;
    truth.scaleArcsecPerPixel = config_.scaleArcsecPerPixel;
    truth.mirror = config_.mirror;
    truth.streamSeconds = streamSeconds(frame);
    truth.turnDegrees = turnAngle * astro::DEGREES_PER_RADIAN;
    truth.poleStar = place(poleStar(), now);
    truth.poleStarDistanceArcmin = poleStarDistanceRadians_ * astro::ARCMIN_PER_RADIAN;
    truth.poleStarHourAngleHours = hourAngle * astro::HOURS_PER_RADIAN;
    truth.utcUnixSeconds = frame0UnixSeconds_ + skySeconds(frame);
    return truth;
}

}  // namespace kelvane
