// What the simulated camera adds to the sky, judged by its pictures: seeing, read noise, the
// faintest stars it shows, stars no catalogue holds, its frame rate, passing clouds, JPEG and a
// lens that bends straight lines.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sky.h"
#include "sky_picture_measures.h"

namespace kelvane {
namespace {

// Star images alone, unsaturated and with no other star near, well inside the picture.
std::vector<size_t> starsToMeasure(const SkyRenderer& sky, int64_t frame, const std::vector<uint32_t>& picture)
{
    const auto& stars = sky.geometry().stars();
    std::vector<size_t> chosen;
    for (size_t i = 0; i < stars.size(); ++i) {
        SkyPoint at = sky.geometry().place(stars[i], frame);
        if (at.x < 15 || at.y < 15 || at.x > WIDTH - 15 || at.y > HEIGHT - 15)
            continue;
        bool alone = std::none_of(stars.begin(), stars.end(), [&](const SkyStar& other) {
            SkyPoint there = sky.geometry().place(other, frame);
            return &other != &stars[i] && std::hypot(there.x - at.x, there.y - at.y) < 26;
        });
        Measured measured = centroidAround(picture, at, 8);
        if (alone && !measured.saturated && measured.total > 0)
            chosen.push_back(i);
    }
    return chosen;
}

TEST(SkyCamera, RealNightKeysAtTheirDefaultsLeaveThePictureAsItWas)
{
    const std::string keys = std::string("seed=3 speed=600 hot=10 shift=1:20,-10") + NIGHT;
    SkyRenderer plain = skyWith(keys);
    SkyRenderer spelled = skyWith(keys + " refraction=0 pressure=1010 temp=10 axis=400,300 creep=0,0 seeing=0 "
                                         "fill=0 fps=30 distortion=0");
    // The air with no pressure does not bend, and a turn of the mount by nothing turns nothing.
    SkyRenderer airless = skyWith(keys + " refraction=1 pressure=0 raturn=0:0");
    std::vector<uint32_t> a(size_t(WIDTH) * HEIGHT), b(a.size()), c(a.size());
    for (int64_t frame : {0, 45, 900}) {
        plain.render(frame, a.data());
        spelled.render(frame, b.data());
        airless.render(frame, c.data());
        EXPECT_TRUE(a == b) << "frame " << frame;
        size_t differing = 0;
        for (size_t p = 0; p < a.size(); ++p)
            differing += a[p] != c[p];
        // The vector arithmetic of the air rounds differently in the last bits of a place, which
        // may move a rounded count here and there, never a star.
        EXPECT_LT(differing, a.size() / 1000) << "frame " << frame;
    }
}

TEST(SkyCamera, SeeingMovesStarImagesByItsRmsHalfSharedByTheFrame)
{
    for (double seeing : {0.5, 1.5}) {
        SkyRenderer sky = skyWith("speed=0 pole=400,300 scale=30 seeing=" + std::to_string(seeing) + NIGHT);
        SkyRenderer still = skyWith(std::string("speed=0 pole=400,300 scale=30") + NIGHT);
        std::vector<size_t> measured = starsToMeasure(still, 0, starsOf(still, 0));
        ASSERT_GE(measured.size(), 10u);
        double squares = 0, sharedSquares = 0;
        int moves = 0;
        const int frames = 60;
        for (int64_t frame = 0; frame < frames; ++frame) {
            std::vector<uint32_t> picture = starsOf(sky, frame);
            SkyPoint sum{0, 0};
            for (size_t i : measured) {
                SkyPoint at = sky.geometry().place(sky.geometry().stars()[i], frame);
                Measured seen = centroidAround(picture, at, 8);
                double dx = seen.centre.x - at.x, dy = seen.centre.y - at.y;
                squares += dx * dx + dy * dy;
                sum.x += dx;
                sum.y += dy;
                ++moves;
            }
            double n = double(measured.size());
            sharedSquares += (sum.x / n) * (sum.x / n) + (sum.y / n) * (sum.y / n);
        }
        EXPECT_NEAR(std::sqrt(squares / moves), seeing, 0.1 * seeing);
        // The frame's mean move also holds 1/n of the stars' own; with this many stars it is small.
        EXPECT_NEAR(std::sqrt(sharedSquares / frames), seeing / std::sqrt(2.0), 0.25 * seeing / std::sqrt(2.0));
    }
}

TEST(SkyCamera, ReadNoiseHasTheRmsAsked)
{
    for (double noise : {0.0, 2.0, 6.0}) {
        SkyRenderer sky = skyWith("noise=" + std::to_string(noise) + NIGHT);
        std::vector<uint32_t> a(size_t(WIDTH) * HEIGHT), b(a.size());
        sky.renderBackground(0, a.data());
        sky.renderBackground(1, b.data());
        // The mean sky is the same in both frames, so their difference holds twice the noise's variance.
        double squares = 0;
        int samples = 0;
        for (int y = 200; y < 400; ++y)
            for (int x = 300; x < 500; ++x)
                for (int shift : {16, 8, 0}) {
                    int difference = int((a[size_t(y) * WIDTH + x] >> shift) & 255) - int((b[size_t(y) * WIDTH + x] >> shift) & 255);
                    squares += double(difference) * difference;
                    ++samples;
                }
        double rms = std::sqrt(squares / samples / 2);
        EXPECT_NEAR(rms, noise, 0.1 * noise + 0.03) << "noise=" << noise;
    }
}

TEST(SkyCamera, StarsFainterThanTheLimitAreNotDrawn)
{
    SkyRenderer all = skyWith(std::string("pole=400,300 scale=30") + NIGHT);
    std::vector<uint32_t> full = starsOf(all, 0);
    std::vector<size_t> measured = starsToMeasure(all, 0, full);
    for (double limit : {7.5, 8.5}) {
        SkyRenderer limited = skyWith("pole=400,300 scale=30 limit=" + std::to_string(limit) + NIGHT);
        std::vector<uint32_t> picture = starsOf(limited, 0);
        int shown = 0, left = 0;
        for (size_t i : measured) {
            const SkyStar& star = all.geometry().stars()[i];
            SkyPoint at = all.geometry().place(star, 0);
            int light = centroidAround(picture, at, 8).total;
            if (star.magnitude > limit) {
                EXPECT_EQ(light, 0) << "magnitude " << star.magnitude << " with limit " << limit;
                ++left;
            } else {
                EXPECT_EQ(light, centroidAround(full, at, 8).total) << "magnitude " << star.magnitude;
                ++shown;
            }
        }
        EXPECT_GE(shown, 3) << limit;
        EXPECT_GE(left, 3) << limit;
    }
}

TEST(SkyCamera, FillAddsFaintStarsNoCatalogueHolds)
{
    const std::string keys = std::string("pole=400,300 scale=30 speed=0 seed=5") + NIGHT;
    SkyRenderer plain = skyWith(keys);
    SkyRenderer filled = skyWith(keys + " fill=30");
    SkyRenderer other = skyWith(std::string("pole=400,300 scale=30 speed=0 seed=6 fill=30") + NIGHT);
    const size_t tableStars = plain.geometry().stars().size();
    const auto& stars = filled.geometry().stars();
    std::vector<uint32_t> picture = starsOf(filled, 0);
    int inside = 0, faint = 0, alone = 0, seen = 0;
    for (size_t i = tableStars; i < stars.size(); ++i) {
        SkyPoint at = filled.geometry().place(stars[i], 0);
        if (at.x < 0 || at.y < 0 || at.x >= WIDTH || at.y >= HEIGHT)
            continue;
        ++inside;
        EXPECT_GE(stars[i].magnitude, 8.5);
        EXPECT_LE(stars[i].magnitude, 11);
        faint += stars[i].magnitude > 10;
        EXPECT_NE(at.x, other.geometry().place(other.geometry().stars()[i], 0).x) << "the seed places them";
        if (at.x < 15 || at.y < 15 || at.x > WIDTH - 15 || at.y > HEIGHT - 15 ||
            std::any_of(stars.begin(), stars.end(), [&](const SkyStar& near) {
                SkyPoint there = filled.geometry().place(near, 0);
                return &near != &stars[i] && std::hypot(there.x - at.x, there.y - at.y) < 12;
            }))
            continue;
        ++alone;
        Measured measured = centroidAround(picture, at, 5);
        seen += measured.total > 0 && std::hypot(measured.centre.x - at.x, measured.centre.y - at.y) < 0.1;
    }
    // 800 x 600 pixels of 30 arcseconds are 33.3 square degrees.
    EXPECT_NEAR(inside, 30 * 33.33, 0.1 * 30 * 33.33);
    // As the real sky's counts grow, 2.5 times a magnitude: two thirds are fainter than 10.
    EXPECT_NEAR(double(faint) / inside, (1 - (std::pow(10, 0.6) - 1) / (std::pow(10, 1.0) - 1)), 0.06);
    EXPECT_GE(seen, alone * 95 / 100) << alone << " fill stars alone";
    EXPECT_GT(alone, 100);
    // The table's stars are where they were.
    for (size_t i = 0; i < tableStars; ++i)
        ASSERT_EQ(plain.geometry().place(plain.geometry().stars()[i], 0).x, filled.geometry().place(stars[i], 0).x);
}

TEST(SkyCamera, FramesComeAtTheirRate)
{
    // At 10 frames a second, frame 10 is a second of the stream: a degree of the sky's turn, and
    // a knob turn from 1 s is done by frame 20.
    SkyRenderer turning = skyWith(std::string("pole=400,300 scale=30 fps=10") + NIGHT);
    FittedTurn turn = fitTurn(measuredPairs(turning, 0, 10));
    EXPECT_NEAR(turn.counterClockwiseDegrees, 1, 0.002) << "the northern sky turns counter-clockwise";
    EXPECT_NEAR(turning.geometry().truth(10).streamSeconds, 1, 1e-12);
    EXPECT_NEAR(turning.geometry().frameSeconds(10), 86164.0905 / 360, 1e-3) << "the sky's own clock: a degree";

    SkyRenderer shifted = skyWith(std::string("pole=400,300 scale=30 speed=0 fps=12 shift=1:24,-12") + NIGHT);
    struct Step {
        int64_t frame;
        double done;
    } steps[] = {{12, 0}, {18, 0.5}, {24, 1}, {60, 1}};
    for (const Step& step : steps) {
        Pairs pairs = measuredPairs(shifted, 0, step.frame);
        ASSERT_GE(pairs.before.size(), 8u);
        for (size_t i = 0; i < pairs.before.size(); ++i) {
            EXPECT_NEAR(pairs.after[i].x - pairs.before[i].x, 24 * step.done, 0.02) << step.frame;
            EXPECT_NEAR(pairs.after[i].y - pairs.before[i].y, -12 * step.done, 0.02) << step.frame;
        }
    }
}

TEST(SkyCamera, CloudsFadeTheStarsAndLightTheSky)
{
    const std::string keys = std::string("pole=400,300 scale=30 speed=0") + NIGHT;
    SkyRenderer clear = skyWith(keys);
    SkyRenderer cloudy = skyWith(keys + " clouds=2-8;20-21");
    std::vector<size_t> measured = starsToMeasure(clear, 0, starsOf(clear, 0));
    ASSERT_GE(measured.size(), 10u);
    struct Moment {
        double seconds;
        double through;  // the share of the stars' light that gets through
    } moments[] = {{1, 1}, {2.5, 0.75}, {3, 0.5}, {5, 0}, {7.5, 0.75}, {9, 1}, {20.5, 0.75}};
    std::vector<uint32_t> background(size_t(WIDTH) * HEIGHT), clearBackground(background.size());
    for (const Moment& moment : moments) {
        int64_t frame = std::lround(moment.seconds * 30);
        std::vector<uint32_t> seen = starsOf(cloudy, frame), unclouded = starsOf(clear, frame);
        double light = 0, clearLight = 0;
        for (size_t i : measured) {
            SkyPoint at = clear.geometry().place(clear.geometry().stars()[i], frame);
            light += centroidAround(seen, at, 8).total;
            clearLight += centroidAround(unclouded, at, 8).total;
        }
        EXPECT_NEAR(light / clearLight, moment.through, 0.03) << moment.seconds << " s";
        cloudy.renderBackground(frame, background.data());
        clear.renderBackground(frame, clearBackground.data());
        double brighter = 0;
        for (size_t p = 0; p < background.size(); ++p)
            brighter += double(lightOf(background[p]) - lightOf(clearBackground[p])) / 3;
        EXPECT_NEAR(brighter / double(background.size()), 12 * (1 - moment.through), 0.51) << moment.seconds << " s";
    }
}

// The centroid of a star's light over the sky behind it, on a whole frame: signed, so that the
// coder's ripples on the sky weigh both ways.
SkyPoint centroidOverSky(const std::vector<uint32_t>& frame, const std::vector<uint32_t>& sky, SkyPoint near)
{
    double sumX = 0, sumY = 0, total = 0;
    int cx = int(std::lround(near.x)), cy = int(std::lround(near.y));
    for (int y = cy - 3; y <= cy + 3; ++y)
        for (int x = cx - 3; x <= cx + 3; ++x) {
            size_t p = size_t(y) * WIDTH + x;
            double light = lightOf(frame[p]) - lightOf(sky[p]);
            sumX += light * x;
            sumY += light * y;
            total += light;
        }
    return {sumX / total, sumY / total};
}

TEST(SkyCamera, JpegChangesThePixelsButHardlyTheStars)
{
    const std::string keys = std::string("pole=400,300 scale=30 speed=0 noise=0") + NIGHT;
    SkyRenderer plain = skyWith(keys);
    SkyRenderer coded = skyWith(keys + " jpeg=80");
    std::vector<uint32_t> sky(size_t(WIDTH) * HEIGHT), raw(sky.size()), jpeg(sky.size());
    for (int64_t frame : {0, 1}) {
        plain.renderBackground(frame, sky.data());
        plain.render(frame, raw.data());
        coded.render(frame, jpeg.data());
        size_t differing = 0;
        for (size_t p = 0; p < raw.size(); ++p)
            differing += raw[p] != jpeg[p];
        EXPECT_GT(differing, raw.size() / 20) << "the frame went through the coder";
        EXPECT_EQ(std::count_if(jpeg.begin(), jpeg.end(), [](uint32_t word) { return word >> 24 != 0; }), 0);

        std::vector<uint32_t> stars = starsOf(plain, frame);
        double squares = 0;
        int measured = 0;
        for (size_t i : starsToMeasure(plain, frame, stars)) {
            SkyPoint at = plain.geometry().place(plain.geometry().stars()[i], frame);
            // Faint stars come out of the coder as blocks; a finder weighs the ones it can measure.
            if (centroidAround(stars, at, 8).total < 1000)
                continue;
            SkyPoint before = centroidOverSky(raw, sky, at), after = centroidOverSky(jpeg, sky, at);
            squares += std::pow(after.x - before.x, 2) + std::pow(after.y - before.y, 2);
            ++measured;
        }
        ASSERT_GE(measured, 8);
        EXPECT_LT(std::sqrt(squares / measured), 0.1);
    }
}

// Where the lens puts a point of the ideal picture, and back, from r' = r (1 + K r^2) alone.
SkyPoint throughLens(SkyPoint ideal, double k)
{
    const double half = std::hypot(WIDTH / 2.0, HEIGHT / 2.0);
    double dx = ideal.x - WIDTH / 2.0, dy = ideal.y - HEIGHT / 2.0;
    double r = std::hypot(dx, dy) / half;
    return {WIDTH / 2.0 + dx * (1 + k * r * r), HEIGHT / 2.0 + dy * (1 + k * r * r)};
}

SkyPoint backThroughLens(SkyPoint seen, double k)
{
    SkyPoint ideal = seen;  // a fixed point: ideal = seen - (through(ideal) - ideal)
    for (int i = 0; i < 200; ++i) {
        SkyPoint through = throughLens(ideal, k);
        ideal = {ideal.x + seen.x - through.x, ideal.y + seen.y - through.y};
    }
    return ideal;
}

TEST(SkyCamera, TheLensMovesEveryStarAsTheFormulaSays)
{
    const SkyPoint pole{450, 260};
    const std::string keys = std::string("pole=450,260 scale=30 speed=0") + NIGHT;
    SkyRenderer straight = skyWith(keys);
    std::vector<uint32_t> straightStars = starsOf(straight, 0);
    std::vector<size_t> measured = starsToMeasure(straight, 0, straightStars);
    for (double k : {-0.04, 0.03}) {
        SkyRenderer bent = skyWith(keys + " distortion=" + std::to_string(k));
        std::vector<uint32_t> bentStars = starsOf(bent, 0);
        // The pole key is a place on the delivered picture; the sky behind it is laid out about
        // the ideal point the lens carries there.
        SkyPoint idealPole = backThroughLens(pole, k);
        int checked = 0;
        for (size_t i : measured) {
            SkyPoint seen = centroidAround(straightStars, straight.geometry().place(straight.geometry().stars()[i], 0), 8).centre;
            SkyPoint expected = throughLens({idealPole.x + seen.x - pole.x, idealPole.y + seen.y - pole.y}, k);
            if (expected.x < 15 || expected.y < 15 || expected.x > WIDTH - 15 || expected.y > HEIGHT - 15)
                continue;
            Measured found = centroidAround(bentStars, expected, 8);
            EXPECT_NEAR(found.centre.x, expected.x, 0.03) << "K " << k;
            EXPECT_NEAR(found.centre.y, expected.y, 0.03) << "K " << k;
            ++checked;
        }
        EXPECT_GE(checked, 10) << k;
        SkyTruth truth = bent.geometry().truth(0);
        EXPECT_NEAR(truth.pole.x, pole.x, 1e-9) << "the key's place, on the picture as delivered";
        EXPECT_NEAR(truth.pole.y, pole.y, 1e-9);
        // A corner moves by K of itself, a point half way out by a quarter of that.
        SkyPoint corner = bent.geometry().distorted({0, 0});
        EXPECT_NEAR(corner.x, -k * WIDTH / 2, 1e-9);
        SkyPoint halfWay = bent.geometry().distorted({WIDTH / 4.0, HEIGHT / 4.0});
        EXPECT_NEAR(halfWay.x, WIDTH / 4.0 - k / 4 * WIDTH / 4, 1e-9);
    }
}

}  // namespace
}  // namespace kelvane
