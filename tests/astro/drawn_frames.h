/*
 * Makes synthetic star frames whose true star positions are known, so that measurements can be
 * compared with them. scatteredStars picks the positions and peaks, and drawFrame renders them
 * with a shift common to all stars, so one list can serve a whole series of drifting frames.
 * Randomness comes only from the seeds passed in, which makes a run repeatable.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace kelvane::astro::testing {

inline constexpr int WIDTH = 240;
inline constexpr int HEIGHT = 180;
inline constexpr double STAR_SIGMA_PX = 0.9;

// Whole coordinates are pixel centres. The peak is the Gaussian's height above the dark level.
// Integration over the pixel lowers it a little: a centred star of peak 100 adds about 90.
struct TrueStar {
    double x, y, peak;
};

// A webcam-like frame drawn here, apart from the star finding and following: grey noise about a dark level and
// Gaussian stars, each pixel the star's brightness integrated over the pixel (erf differences).
inline std::vector<uint32_t> drawFrame(const std::vector<TrueStar>& stars, double shiftX, double shiftY, unsigned seed,
                                double noise = 3.0)
{
    std::mt19937 draws(seed);
    std::normal_distribution<double> grain(0, noise);
    std::vector<double> level(size_t(WIDTH) * HEIGHT);
    // Noise is drawn before the stars, one value per pixel, so a seed gives the same grain
    // whatever the stars or shift. Frames meant to have independent noise need different seeds.
    for (double& value : level)
        value = 20 + grain(draws);
    const double scale = 1 / (STAR_SIGMA_PX * std::sqrt(2.0));
    for (const TrueStar& star : stars) {
        const double cx = star.x + shiftX, cy = star.y + shiftY;
        const double flux = star.peak * 2 * M_PI * STAR_SIGMA_PX * STAR_SIGMA_PX;
        // Beyond this window, over five sigma, the light is negligible. The limits also clip stars
        // at or past the frame's edge.
        for (int y = std::max(0, int(cy) - 6); y <= std::min(HEIGHT - 1, int(cy) + 6); ++y) {
            const double fy = 0.5 * (std::erf((y + 0.5 - cy) * scale) - std::erf((y - 0.5 - cy) * scale));
            for (int x = std::max(0, int(cx) - 6); x <= std::min(WIDTH - 1, int(cx) + 6); ++x) {
                const double fx = 0.5 * (std::erf((x + 0.5 - cx) * scale) - std::erf((x - 0.5 - cx) * scale));
                level[size_t(y) * WIDTH + x] += flux * fx * fy;
            }
        }
    }
    std::vector<uint32_t> frame(level.size());
    for (size_t i = 0; i < level.size(); ++i) {
        const uint32_t v = uint32_t(std::clamp(std::lround(level[i]), 0l, 255l));
        frame[i] = v << 16 | v << 8 | v;
    }
    return frame;
}

// count stars at least 12 px apart and 20 px from the edges.
inline std::vector<TrueStar> scatteredStars(unsigned seed, int count)
{
    std::mt19937 draws(seed);
    std::uniform_real_distribution<double> across(20, WIDTH - 20), down(20, HEIGHT - 20), peak(25, 200);
    std::vector<TrueStar> stars;
    // Repeats until enough stars fit, so count must be modest for the 200 x 140 pixel area.
    while (int(stars.size()) < count) {
        const TrueStar star{across(draws), down(draws), peak(draws)};
        const bool apart = std::all_of(stars.begin(), stars.end(), [&](const TrueStar& other) {
            return std::hypot(star.x - other.x, star.y - other.y) > 12;
        });
        if (apart)
            stars.push_back(star);
    }
    return stars;
}

}  // namespace kelvane::astro::testing
