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

// The centroids of the stars that stand alone, unsaturated and well inside the picture at both
// frames, at the places the truth gives for each frame.
struct Pairs {
    std::vector<SkyPoint> before, after;
};

inline Pairs measuredPairs(const SkyRenderer& sky, int64_t first, int64_t second)
{
    const auto& stars = sky.geometry().stars();
    std::vector<uint32_t> pictures[2] = {starsOf(sky, first), starsOf(sky, second)};
    Pairs pairs;
    for (const SkyStar& star : stars) {
        SkyPoint at[2];
        Measured measured[2];
        bool good = true;
        for (int i = 0; i < 2 && good; ++i) {
            int64_t frame = i == 0 ? first : second;
            at[i] = sky.geometry().place(star, frame);
            good = at[i].x > 12 && at[i].y > 12 && at[i].x < WIDTH - 12 && at[i].y < HEIGHT - 12 &&
                   std::none_of(stars.begin(), stars.end(), [&](const SkyStar& other) {
                       SkyPoint there = sky.geometry().place(other, frame);
                       return &other != &star && std::hypot(there.x - at[i].x, there.y - at[i].y) < 24;
                   });
            measured[i] = centroidAround(pictures[i], at[i], 6);
            good = good && !measured[i].saturated && measured[i].total > 0;
        }
        if (good) {
            pairs.before.push_back(measured[0].centre);
            pairs.after.push_back(measured[1].centre);
        }
    }
    return pairs;
}

// The rigid turn that best carries before onto after (least squares): its angle, counter-clockwise
// on the picture positive, its centre, and the largest distance a star ends from where it carries it.
struct FittedTurn {
    double counterClockwiseDegrees;
    SkyPoint centre;
    double worstPixels;
};

inline FittedTurn fitTurn(const Pairs& pairs)
{
    const size_t n = pairs.before.size();
    SkyPoint meanBefore{0, 0}, meanAfter{0, 0};
    for (size_t i = 0; i < n; ++i) {
        meanBefore.x += pairs.before[i].x / n;
        meanBefore.y += pairs.before[i].y / n;
        meanAfter.x += pairs.after[i].x / n;
        meanAfter.y += pairs.after[i].y / n;
    }
    double dot = 0, cross = 0;
    for (size_t i = 0; i < n; ++i) {
        double ax = pairs.before[i].x - meanBefore.x, ay = pairs.before[i].y - meanBefore.y;
        double bx = pairs.after[i].x - meanAfter.x, by = pairs.after[i].y - meanAfter.y;
        dot += ax * bx + ay * by;
        cross += ax * by - ay * bx;
    }
    double angle = std::atan2(cross, dot);  // clockwise on the picture, whose y runs down
    double c = std::cos(angle), s = std::sin(angle);
    // after = R before + t, and the centre is the point R leaves where it is: (I - R) centre = t.
    double tx = meanAfter.x - (c * meanBefore.x - s * meanBefore.y);
    double ty = meanAfter.y - (s * meanBefore.x + c * meanBefore.y);
    double determinant = (1 - c) * (1 - c) + s * s;
    SkyPoint centre{((1 - c) * tx - s * ty) / determinant, (s * tx + (1 - c) * ty) / determinant};
    double worst = 0;
    for (size_t i = 0; i < n; ++i) {
        double dx = pairs.before[i].x - centre.x, dy = pairs.before[i].y - centre.y;
        double x = centre.x + c * dx - s * dy, y = centre.y + s * dx + c * dy;
        worst = std::max(worst, std::hypot(x - pairs.after[i].x, y - pairs.after[i].y));
    }
    return {-angle / DEGREES, centre, worst};
}

}  // namespace kelvane
