#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "angles.h"
#include "star_detector.h"

namespace kelvane::astro::testing {

// Star lists as a detector would give them for a sky that turns rigidly about a pole: the
// geometry written out plainly here, apart from the finder's own, with centroid noise, stars that
// leave and enter the picture, things that stand still and slides of the whole field.
struct SyntheticSky {
    double poleXPx = 400;
    double poleYPx = 300;
    // Signed, radians per second: positive turns clockwise on the picture (y down).
    double rateRadiansPerSecond = SIDEREAL_RATE_ARCSEC_PER_SECOND / ARCSEC_PER_RADIAN * 10;
    double centroidNoisePx = 0.08;
    int starCount = 60;
    // All stars drawn well inside the picture, so that none leaves it in a minute's turn.
    bool keepInView = false;
    std::vector<StarCentroid> standingStill;  // hot pixels, a lamp
    unsigned seed = 1;

    struct Slide {
        double startSeconds, durationSeconds, dxPx, dyPx;
    };
    std::vector<Slide> slides;

    void build()
    {
        std::mt19937 draws(seed);
        std::uniform_real_distribution<double> across(-200, 1000), down(-200, 800), flux(50, 5000);
        if (keepInView) {
            across = std::uniform_real_distribution<double>(150, 650);
            down = std::uniform_real_distribution<double>(150, 450);
        }
        stars_.clear();
        for (int i = 0; i < starCount * (keepInView ? 1 : 2); ++i)
            stars_.push_back({across(draws), down(draws), flux(draws)});
        noise_.seed(seed * 7 + 1);
    }

    // Where the pole is at this time, slides included.
    void pole(double seconds, double& x, double& y) const
    {
        x = poleXPx, y = poleYPx;
        for (const Slide& slide : slides) {
            const double done = std::clamp((seconds - slide.startSeconds) / slide.durationSeconds, 0.0, 1.0);
            x += done * slide.dxPx;
            y += done * slide.dyPx;
        }
    }

    std::vector<StarCentroid> frame(double seconds)
    {
        double px = 0, py = 0;
        pole(seconds, px, py);
        const double angle = rateRadiansPerSecond * seconds;
        const double c = std::cos(angle), s = std::sin(angle);
        std::normal_distribution<double> noise(0, centroidNoisePx);
        std::vector<StarCentroid> seen;
        for (const StarCentroid& star : stars_) {
            const double dx = star.xPx - poleXPx, dy = star.yPx - poleYPx;
            const double x = px + c * dx - s * dy + noise(noise_);
            const double y = py + s * dx + c * dy + noise(noise_);
            if (x >= 2 && x < 798 && y >= 2 && y < 598)
                seen.push_back({x, y, star.flux});
        }
        for (const StarCentroid& still : standingStill)
            seen.push_back({still.xPx + noise(noise_), still.yPx + noise(noise_), still.flux});
        return seen;
    }

private:
    std::vector<StarCentroid> stars_;
    std::mt19937 noise_;
};

}  // namespace kelvane::astro::testing
