/*
 * Draws rings, lines and crosses through OverlayMarks into a renderer that only records, so no
 * graphics device is needed. A mark uploads its texture under an overlay number the first time it
 * needs it, then draws a quad with that number. The tests follow the number from a recorded draw
 * to the stored texture to see what would appear. Each test has its own renderer and marks, so its
 * counts start from zero.
 */
#include "overlay_marks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace kelvane {
namespace {

class RecordingOverlays : public OverlayRenderer {
public:
    struct Texture {
        std::vector<uint8_t> rgba;
        int width;
        int height;
    };

    // Copies the pixels, four bytes each, so that a test can examine them after the call has
    // returned. A refused upload is counted and stored like any other; only the return value tells
    // the caller that it failed.
    bool uploadOverlayTexture(int overlay, const uint8_t* rgba, int width, int height) override
    {
        ++uploads;
        textures[overlay] = {std::vector<uint8_t>(rgba, rgba + size_t(width) * height * 4), width, height};
        return !failUploads;
    }
    void drawOverlayQuad(int overlay, const Quad& corners) override { draws.push_back({overlay, corners}); }

    struct Draw {
        int overlay;
        Quad corners;
    };
    bool failUploads = false;
    int uploads = 0;
    std::map<int, Texture> textures;
    std::vector<Draw> draws;
};

constexpr MarkColour GREEN{0, 255, 0};
constexpr MarkColour RED{255, 0, 0};

// The ring drawn on the picture: the opaque texture pixels land where the circle is, nowhere else.
TEST(OverlayMarks, RingIsOpaqueOnItsCircleAndClearInside)
{
    RecordingOverlays renderer;
    OverlayMarks marks(renderer, 10);
    marks.drawRing(100.0, 50.0, 8.0, GREEN);
    ASSERT_EQ(renderer.draws.size(), 1u);
    const auto& draw = renderer.draws[0];
    const auto& texture = renderer.textures.at(draw.overlay);
    EXPECT_GE(draw.overlay, 10);
    // The quad is the texture at its own size, centred on the ring's centre.
    EXPECT_FLOAT_EQ(draw.corners.x[1] - draw.corners.x[0], float(texture.width));
    EXPECT_FLOAT_EQ((draw.corners.x[0] + draw.corners.x[1]) / 2, 100.0f);
    EXPECT_FLOAT_EQ((draw.corners.y[0] + draw.corners.y[2]) / 2, 50.0f);

    const double centre = texture.width / 2.0;
    for (int row = 0; row < texture.height; ++row) {
        for (int column = 0; column < texture.width; ++column) {
            // Pixel centres lie at half steps, hence the 0.5. The centre taken from the width
            // serves the rows too, so the texture has to be square.
            const double distance = std::hypot(column + 0.5 - centre, row + 0.5 - centre);
            const uint8_t* pixel = &texture.rgba[(size_t(row) * texture.width + column) * 4];
            if (distance < 6.5 || distance > 9.5) {
                EXPECT_EQ(pixel[3], 0) << column << "," << row;
            }
            if (std::abs(distance - 8.0) < 0.5) {
                EXPECT_EQ(pixel[3], 255) << column << "," << row;
                EXPECT_EQ(pixel[1], 255);
            }
        }
    }
}

TEST(OverlayMarks, TexturesAreMadeOnceAndAgainOnlyWhenTheyChange)
{
    RecordingOverlays renderer;
    OverlayMarks marks(renderer, 2);
    for (int pass = 0; pass < 5; ++pass) {
        marks.drawRing(10, 10, 8.0, GREEN);
        marks.drawLine(0, 0, 30, 40, GREEN);
        marks.drawCross(5, 5, 3, GREEN);
    }
    EXPECT_EQ(renderer.uploads, 2);  // one ring, one solid colour for every line
    // Four quads a pass: one for the ring, one for the line and two for the cross, whose arms
    // share the line's solid texture.
    EXPECT_EQ(renderer.draws.size(), 5u * 4u);

    marks.drawRing(10, 10, 12.0, GREEN);  // a larger ring
    marks.drawLine(0, 0, 1, 1, RED);      // another colour
    EXPECT_EQ(renderer.uploads, 4);
    // Every texture has a number of its own.
    EXPECT_EQ(renderer.textures.size(), 4u);
}

TEST(OverlayMarks, LineIsTwoPixelsWideAlongItsLength)
{
    RecordingOverlays renderer;
    OverlayMarks marks(renderer, 2);
    marks.drawLine(10, 20, 40, 60, RED);
    ASSERT_EQ(renderer.draws.size(), 1u);
    const Quad& q = renderer.draws[0].corners;
    // The line runs 30 across and 40 down, so its length is 50. Corners 0 and 3 straddle its
    // start, corners 1 and 2 its end.
    EXPECT_NEAR(std::hypot(q.x[1] - q.x[0], q.y[1] - q.y[0]), 50.0, 1e-4);  // along
    EXPECT_NEAR(std::hypot(q.x[3] - q.x[0], q.y[3] - q.y[0]), 2.0, 1e-4);   // across
    EXPECT_NEAR((q.x[0] + q.x[3]) / 2, 10.0, 1e-4);
    EXPECT_NEAR((q.y[1] + q.y[2]) / 2, 60.0, 1e-4);
}

TEST(OverlayMarks, NothingIsDrawnForDegenerateMarksOrATextureTheDeviceRefused)
{
    RecordingOverlays renderer;
    OverlayMarks marks(renderer, 2);
    marks.drawRing(10, 10, 0.0, GREEN);
    marks.drawRing(10, 10, -3.0, GREEN);
    marks.drawRing(NAN, 10, 5.0, GREEN);
    marks.drawLine(5, 5, 5, 5, GREEN);
    marks.drawLine(5, 5, INFINITY, 5, GREEN);
    EXPECT_TRUE(renderer.draws.empty());

    // No red ring has been asked for yet, so the first call must try an upload. The count of 1
    // below also shows that none of the degenerate marks above got as far as uploading.
    renderer.failUploads = true;
    marks.drawRing(10, 10, 5.0, RED);
    marks.drawRing(10, 10, 5.0, RED);
    EXPECT_TRUE(renderer.draws.empty());
    EXPECT_EQ(renderer.uploads, 1);  // a refused texture is not asked for again every pass
}

}  // namespace
}  // namespace kelvane
