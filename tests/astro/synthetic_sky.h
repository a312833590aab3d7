#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "angles.h"
#include "star_detector.h"

namespace kelvane::astro::testing {

// Star lists as a detector would give them for a sky that turns rigidly about a pole: the
// geometry written out plainly here, apart from the finder's own, with centroid noise, stars that
// leave and enter the picture, things that stand still and slides of the whole field. render()
// draws the same stars as a camera frame.
struct SyntheticSky {
    int widthPx = 800;
    int heightPx = 600;
    double poleXPx = 400;
    double poleYPx = 300;
    // Signed, radians per second: positive turns clockwise on the picture (y down).
    double rateRadiansPerSecond = SIDEREAL_RATE_ARCSEC_PER_SECOND / ARCSEC_PER_RADIAN * 10;
    // Each star's own scatter, and a move the whole picture makes on each frame (a mount in the
    // wind, the air over the lens): standard deviations per axis, pixels.
    double centroidNoisePx = 0.08;
    double sharedJitterPx = 0;
    int starCount = 60;
    // Each star is missed on a frame with this chance: faint stars that come and go.
    double missedShare = 0;
    // All stars drawn well inside the picture, so that none leaves it in a minute's turn.
    bool keepInView = false;
    std::vector<StarCentroid> standingStill;  // hot pixels, a lamp
    unsigned seed = 1;
    // render() only: the share of each star's light the camera catches (a short exposure), and the
    // grain's RMS in grey levels.
    double lightShare = 1;
    double grainLevels = 2.5;

    struct Slide {
        double startSeconds, durationSeconds, dxPx, dyPx;
    };
    std::vector<Slide> slides;

    void build()
    {
        std::mt19937 draws(seed);
        const double w = widthPx, h = heightPx;
        std::uniform_real_distribution<double> across(-w / 4, w * 5 / 4), down(-h / 3, h * 4 / 3), flux(50, 5000);
        if (keepInView) {
            across = std::uniform_real_distribution<double>(w * 3 / 16, w * 13 / 16);
            down = std::uniform_real_distribution<double>(h / 4, h * 3 / 4);
        }
        stars_.clear();
        for (int i = 0; i < starCount * (keepInView ? 1 : 2); ++i)
            stars_.push_back({across(draws), down(draws), flux(draws)});
        noise_.seed(seed * 7 + 1);
        flicker_.seed(seed * 11 + 3);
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
        // A normal distribution wants a spread above zero even when none is drawn from it.
        std::normal_distribution<double> noise(0, centroidNoisePx), shared(0, std::max(sharedJitterPx, 1e-9));
        const double shakeX = sharedJitterPx > 0 ? shared(noise_) : 0, shakeY = sharedJitterPx > 0 ? shared(noise_) : 0;
        std::vector<StarCentroid> seen;
        for (const StarCentroid& star : stars_) {
            const double dx = star.xPx - poleXPx, dy = star.yPx - poleYPx;
            const double x = px + c * dx - s * dy + noise(noise_) + shakeX;
            const double y = py + s * dx + c * dy + noise(noise_) + shakeY;
            const bool missed = missedShare > 0 && std::uniform_real_distribution<double>(0, 1)(flicker_) < missedShare;
            if (x >= 2 && x < widthPx - 2 && y >= 2 && y < heightPx - 2 && !missed)
                seen.push_back({x, y, star.flux});
        }
        for (const StarCentroid& still : standingStill)
            seen.push_back({still.xPx + noise(noise_), still.yPx + noise(noise_), still.flux});
        return seen;
    }

    // The frame's stars drawn as a webcam would show them: Gaussian images (each pixel the star's
    // light integrated over it) on a dark level with grey grain, words 0x00RRGGBB.
    void render(double seconds, std::vector<uint32_t>& picture)
    {
        constexpr double STAR_SIGMA_PX = 1.0, DARK_LEVEL = 20;
        level_.assign(size_t(widthPx) * size_t(heightPx), DARK_LEVEL);
        std::normal_distribution<double> grain(0, grainLevels);
        for (double& value : level_)
            value += grain(noise_);
        const double scale = 1 / (STAR_SIGMA_PX * std::sqrt(2.0));
        for (const StarCentroid& star : frame(seconds)) {
            // Flux as the star lists give it, in red + green + blue: a third of it a channel.
            const double light = star.flux / 3 * lightShare;
            for (int y = std::max(0, int(star.yPx) - 6); y <= std::min(heightPx - 1, int(star.yPx) + 6); ++y) {
                const double fy = 0.5 * (std::erf((y + 0.5 - star.yPx) * scale) - std::erf((y - 0.5 - star.yPx) * scale));
                for (int x = std::max(0, int(star.xPx) - 6); x <= std::min(widthPx - 1, int(star.xPx) + 6); ++x) {
                    const double fx =
                        0.5 * (std::erf((x + 0.5 - star.xPx) * scale) - std::erf((x - 0.5 - star.xPx) * scale));
                    level_[size_t(y) * size_t(widthPx) + size_t(x)] += light * fx * fy;
                }
            }
        }
        picture.resize(level_.size());
        for (size_t i = 0; i < level_.size(); ++i) {
            const uint32_t v = uint32_t(std::clamp(std::lround(level_[i]), 0l, 255l));
            picture[i] = v << 16 | v << 8 | v;
        }
    }

private:
    std::vector<StarCentroid> stars_;
    std::vector<double> level_;
    std::mt19937 noise_;
    std::mt19937 flicker_;
};

}  // namespace kelvane::astro::testing
