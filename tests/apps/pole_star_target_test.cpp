/*
 * Checks poleStarTargetCentre and the ring radius it relies on from three independent sides. The
 * first test ties the radius constant to the artwork, by the text of the SVG circle and by the
 * opacity of pixels in both PNGs. The second compares computed centres with positions worked out
 * by hand, and the third with a point carried through the quad from reticleQuad. The art is read
 * from KELVANE_PICS_DIR, while the two geometry tests need no files.
 */
#include "pole_star_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>

#include "png_image.h"

namespace kelvane {
namespace {

std::string fileText(const std::string& path)
{
    // A file that cannot be opened yields an empty string rather than an error, so callers must
    // assert on what they find in it.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::optional<RgbaImage> picture(const char* name)
{
    const std::string bytes = fileText(std::string(KELVANE_PICS_DIR) + "/" + name);
    return decodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The constant is the art's: the SVG's pole-star circle, and the ring where both PNGs draw it.
TEST(PoleStarTarget, RingRadiusIsTheArts)
{
    const std::string svg = fileText(std::string(KELVANE_PICS_DIR) + "/polar-clock.svg");
    const size_t comment = svg.find("The pole star circle");
    ASSERT_NE(comment, std::string::npos);
    // Searching from the comment onwards picks the circle that follows it, not an earlier one in
    // the drawing.
    const size_t circle = svg.find("<circle", comment);
    EXPECT_EQ(svg.substr(circle, svg.find("/>", circle) + 2 - circle), R"(<circle cx="200.5" cy="200.5" r="150"/>)");
    EXPECT_EQ(POLE_STAR_RING_RADIUS_ART_PIXELS, 150.0);

    for (const char* name : {"Polar-Clock.png", "Polar-Clock-Mirror.png"}) {
        const std::optional<RgbaImage> image = picture(name);
        ASSERT_TRUE(image) << name;
        ASSERT_EQ(image->width, 401);
        ASSERT_EQ(image->height, 401);
        // Degrees run clockwise from straight up, and y grows downwards, hence the minus before
        // the cosine. The centre 200.5 is the middle of pixel 200, so radius 150 at 0 degrees
        // reads pixel (200, 50). Offset 3 is the alpha byte.
        auto alphaAt = [&](double radius, double degrees) {
            const double radians = degrees * std::numbers::pi / 180.0;
            const int x = int(std::floor(200.5 + radius * std::sin(radians)));
            const int y = int(std::floor(200.5 - radius * std::cos(radians)));
            return image->pixels[(size_t(y) * image->width + x) * 4 + 3];
        };
        // Half-way between the ten-minute ticks, the ring alone is drawn.
        for (double degrees = 2.5; degrees < 360.0; degrees += 5.0) {
            // Opaque at the radius and fully clear 4 pixels to either side: together these pin the
            // ring's place, where the first check alone would also pass on a filled disc.
            EXPECT_GT(alphaAt(POLE_STAR_RING_RADIUS_ART_PIXELS, degrees), 100) << name << ' ' << degrees;
            EXPECT_EQ(alphaAt(POLE_STAR_RING_RADIUS_ART_PIXELS - 4, degrees), 0) << name << ' ' << degrees;
            EXPECT_EQ(alphaAt(POLE_STAR_RING_RADIUS_ART_PIXELS + 4, degrees), 0) << name << ' ' << degrees;
        }
    }
}

TEST(PoleStarTarget, SitsOnTheRingAtTheClockReading)
{
    const ReticleSize natural{401, 401};
    // The 401 x 401 picture unstretched, its centre at (400.5, 300.5).
    const ReticleState plain{200, 100, 401, 401, 0, 0};
    ReticleState mirrored = plain;
    mirrored.mirrored = 1;
    ReticleState turned = plain;
    turned.angle = 90;
    ReticleState halfSize = plain;
    halfSize.width = halfSize.height = 201;  // centre (300.5, 200.5), radius 150 * 201 / 401
    const double half = 150.0 * 201 / 401;
    struct Case {
        // The cases refer to the states above instead of copying them, so those must be named
        // variables that outlive the table.
        const ReticleState& reticle;
        double clockHours;
        double x, y;
    } cases[] = {
        {plain, 0.0, 400.5, 150.5},       {plain, 3.0, 550.5, 300.5},      {plain, 6.0, 400.5, 450.5},
        {plain, 9.0, 250.5, 300.5},       {mirrored, 3.0, 250.5, 300.5},   {mirrored, 9.0, 550.5, 300.5},
        {mirrored, 0.0, 400.5, 150.5},    {turned, 0.0, 550.5, 300.5},     {turned, 3.0, 400.5, 450.5},
        {halfSize, 0.0, 300.5, 200.5 - half}, {halfSize, 1.5, 300.5 + half * std::sqrt(0.5), 200.5 - half * std::sqrt(0.5)},
    };
    for (const Case& c : cases) {
        const ScreenPoint point = poleStarTargetCentre(c.reticle, natural, c.clockHours);
        EXPECT_NEAR(point.x, c.x, 1e-9) << c.clockHours;
        EXPECT_NEAR(point.y, c.y, 1e-9) << c.clockHours;
    }
}

// Wherever the reticle is drawn, the target lands on the drawn ring: the art's point at the clock
// reading, carried through the very quad the reticle is drawn with (corner to corner, as the texture
// is mapped), for stretched, turned and mirrored fits.
TEST(PoleStarTarget, FollowsTheDrawnQuad)
{
    const ReticleSize natural{401, 401};
    // The sizes include unequal stretches, and the angles a negative one and 721, more than two
    // full turns.
    for (const ReticleState reticle : {ReticleState{100, 50, 401, 401, 0, 0}, ReticleState{-40, 20, 640, 580, 37, 0},
                                       ReticleState{250, 150, 300, 301, -123, 1}, ReticleState{0, 0, 1201, 800, 721, 1}}) {
        const Quad quad = reticleQuad(reticle.x, reticle.y, reticle.width, reticle.height, reticle.angle);
        for (double clockHours = 0.0; clockHours < 12.0; clockHours += 0.7) {
            // An hour is 30 degrees. Mirroring enters here, as a face that runs anticlockwise,
            // because reticleQuad is not told of it.
            const double face = (reticle.mirrored ? -30.0 : 30.0) * clockHours * std::numbers::pi / 180.0;
            // Fractions of the picture's width and height: 3 h unmirrored gives u = 350.5 / 401,
            // about 0.874, and v = 0.5.
            const double u = (200.5 + 150.0 * std::sin(face)) / 401.0;
            const double v = (200.5 - 150.0 * std::cos(face)) / 401.0;
            // Corners: top-left, top-right, bottom-right, bottom-left.
            const double x = quad.x[0] + u * (quad.x[1] - quad.x[0]) + v * (quad.x[3] - quad.x[0]);
            const double y = quad.y[0] + u * (quad.y[1] - quad.y[0]) + v * (quad.y[3] - quad.y[0]);
            const ScreenPoint point = poleStarTargetCentre(reticle, natural, clockHours);
            EXPECT_NEAR(point.x, x, 1e-3) << reticle.angle << ' ' << clockHours;
            EXPECT_NEAR(point.y, y, 1e-3) << reticle.angle << ' ' << clockHours;
        }
    }
}

}  // namespace
}  // namespace kelvane
