#pragma once

// Measures on the simulated sky's own pictures, for the tests that judge it by what it draws.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sky.h"

namespace kelvane {

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;
constexpr double DEGREES = std::numbers::pi / 180;
constexpr double ARCSEC_PER_RADIAN = 180 * 3600 / std::numbers::pi;
constexpr const char* NIGHT = " time=2026-12-15T21:00:00Z";

inline SkyRenderer skyWith(const std::string& keys)
{
    SkyConfigReading reading = readSkyConfig("sky " + keys);
    EXPECT_TRUE(reading.config) << reading.reason;
    return SkyRenderer(WIDTH, HEIGHT, reading.config.value_or(demonstrationSky()), 0);
}

// The stars alone, on black: a noise-free picture.
inline std::vector<uint32_t> starsOf(const SkyRenderer& sky, int64_t frame)
{
    std::vector<uint32_t> picture(size_t(WIDTH) * HEIGHT, 0);
    sky.drawStars(frame, picture.data());
    return picture;
}

inline int lightOf(uint32_t word)
{
    return int((word >> 16) & 255) + int((word >> 8) & 255) + int(word & 255);
}

struct Measured {
    SkyPoint centre;
    int total;
    bool saturated;
};

inline Measured centroidAround(const std::vector<uint32_t>& picture, SkyPoint near, int reach)
{
    double sumX = 0, sumY = 0;
    int total = 0;
    bool saturated = false;
    int cx = int(std::lround(near.x)), cy = int(std::lround(near.y));
    for (int y = std::max(0, cy - reach); y <= std::min(HEIGHT - 1, cy + reach); ++y)
        for (int x = std::max(0, cx - reach); x <= std::min(WIDTH - 1, cx + reach); ++x) {
            uint32_t word = picture[size_t(y) * WIDTH + x];
            int light = lightOf(word);
            saturated |= ((word >> 16) & 255) == 255 || ((word >> 8) & 255) == 255 || (word & 255) == 255;
            sumX += double(light) * x;
            sumY += double(light) * y;
            total += light;
        }
    if (total == 0)
        return {near, 0, saturated};
    return {{sumX / total, sumY / total}, total, saturated};
}

// The centroids of separate star images brighter than the threshold at their brightest pixel
// (saturated ones too, unless asked).
inline std::vector<SkyPoint> spotsOf(const std::vector<uint32_t>& picture, int threshold, bool saturatedToo = true)
{
    std::vector<SkyPoint> spots;
    for (int y = 6; y < HEIGHT - 6; ++y)
        for (int x = 6; x < WIDTH - 6; ++x) {
            int light = lightOf(picture[size_t(y) * WIDTH + x]);
            if (light < threshold)
                continue;
            bool highest = true;  // the first pixel of a flat top counts once
            for (int dy = -3; dy <= 3 && highest; ++dy)
                for (int dx = -3; dx <= 3 && highest; ++dx) {
                    int other = lightOf(picture[size_t(y + dy) * WIDTH + x + dx]);
                    highest = other < light || (other == light && (dy > 0 || (dy == 0 && dx >= 0)));
                }
            Measured spot = centroidAround(picture, {double(x), double(y)}, 5);
            if (highest && (saturatedToo || !spot.saturated))
                spots.push_back(spot.centre);
        }
    return spots;
}

}  // namespace kelvane
