/*
 * Turns a solved picture of the sky into a clock placement, and runs the solve on a thread of its
 * own. start copies the frame and launches run, which detects the stars, solves and stores the
 * result under the mutex; take then hands it out once. While busy_ is set, frame_ and solver_
 * belong to that thread, so start refuses and take gives nothing.
 */
#include "sky_fit.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "star_detector.h"

namespace kelvane {

std::optional<ReticleState> clockFittedToSky(const astro::PlateSolution& solved, ReticleSize natural)
{
    const double ringPx = std::hypot(solved.poleStar.xPx - solved.refractedPole.xPx,
                                     solved.poleStar.yPx - solved.refractedPole.yPx);
    if (!std::isfinite(ringPx) || !(ringPx > 0) || natural.width <= 0 || natural.height <= 0 ||
        !std::isfinite(solved.refractedPole.xPx) || !std::isfinite(solved.refractedPole.yPx))
        return std::nullopt;
    // One factor for both sides keeps the art's proportions: a measured ring twice the art's
    // radius doubles the natural width and height.
    const double stretch = ringPx / POLE_STAR_RING_RADIUS_ART_PIXELS;
    ReticleState clock;
    clock.width = int32_t(std::lround(natural.width * stretch));
    clock.height = int32_t(std::lround(natural.height * stretch));
    if (clock.width < 1 || clock.height < 1)
        return std::nullopt;
    // The remainder comes after rounding, since 359.6 rounds to 360 and must become 0.
    clock.angle = int32_t(std::lround(solved.zenithDegrees)) % 360;
    clock.mirrored = solved.mirrored ? 1 : 0;
    // On the point the stars are seen to turn about, so that the pole star shows on the ring, at its
    // hour, as the user would fit the clock by eye.
    clock.x = int32_t(std::lround(solved.refractedPole.xPx - clock.width / 2.0));
    clock.y = int32_t(std::lround(solved.refractedPole.yPx - clock.height / 2.0));
    return clock;
}

SkyFitter::SkyFitter(int widthPx, int heightPx)
    : widthPx_(widthPx), heightPx_(heightPx), frame_(size_t(widthPx) * size_t(heightPx))
{
}

SkyFitter::~SkyFitter()
{
    if (thread_.joinable())
        thread_.join();
}

bool SkyFitter::start(const uint32_t* frame, const astro::Site& site, astro::UtcTime time)
{
    {
        std::lock_guard lock(mutex_);
        if (busy_)
            return false;
        busy_ = true;
        result_.reset();
    }
    // The previous run has already cleared busy_, so this wait is short. It must come before the
    // assignment below, because assigning to a joinable std::thread terminates the program.
    if (thread_.joinable())
        thread_.join();
    std::copy(frame, frame + frame_.size(), frame_.begin());
    thread_ = std::thread([this, site, time] { run(site, time); });
    return true;
}

bool SkyFitter::busy() const
{
    std::lock_guard lock(mutex_);
    return busy_;
}

std::optional<astro::PlateSolveResult> SkyFitter::take()
{
    std::lock_guard lock(mutex_);
    if (busy_)
        return std::nullopt;
    return std::exchange(result_, std::nullopt);
}

void SkyFitter::run(astro::Site site, astro::UtcTime time)
{
    if (!solver_)
        solver_ = std::make_unique<astro::PlateSolver>();
    // A fit is asked for seldom and the picture may have moved: no hint from the last one.
    solver_->forgetHint();
    astro::StarDetector detector(widthPx_, heightPx_);
    const auto stars = detector.detect(frame_.data());
    astro::PlateSolveResult result =
        !detector.lastError().empty() ? astro::PlateSolveResult{std::nullopt, "star detection failed: " + detector.lastError()}
                                      : solver_->solve(stars, widthPx_, heightPx_, time, site);
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
    busy_ = false;
}

}  // namespace kelvane
