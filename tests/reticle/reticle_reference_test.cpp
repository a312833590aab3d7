/*
 * Tests the CPU reference first, then uses it to judge reticleQuad. Images come from codedImage,
 * whose colours encode their own coordinates; drawn puts one on a black screen, and imagePixelAt
 * reads the coordinates back, so a test can state by formula which image pixel belongs at each
 * place. The parameterised test at the end samples through the quad's corners as a graphics device
 * would and compares that with the reference's screen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "reticle.h"
#include "reticle_reference.h"

namespace kelvane {
namespace {

using ImagePixel = std::pair<int, int>;

// Blue has to hold this base plus the high bits of both coordinates without passing 255. Two bits
// are set aside for the column, so coded images can be at most 1024 wide.
constexpr uint8_t CODE_BASE = 77;

// Every pixel's colour names its own column and row, so the screen shows which image pixel landed
// where; blue never falls below CODE_BASE, which tells covered pixels from the black background.
RgbaImage codedImage(int32_t width, int32_t height)
{
    RgbaImage image{width, height, {}};
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // Pixel (600, 300) gets red 88, green 44 and blue 77 + 2 + 4 = 83. Full alpha makes
            // blending store these bytes unchanged, which the decoding depends on.
            image.pixels.insert(image.pixels.end(),
                                {uint8_t(column & 0xff), uint8_t(row & 0xff),
                                 uint8_t(CODE_BASE + (column >> 8) + 4 * (row >> 8)), 0xff});
        }
    }
    return image;
}

std::optional<ImagePixel> imagePixelAt(const RgbScreen& screen, int column, int row)
{
    const uint8_t* p = screen.pixel(column, row);
    if (p[2] < CODE_BASE) {
        return std::nullopt;
    }
    // Undoes the packing in codedImage: blue 83 leaves 6, so the column gains 2 * 256 and the row
    // 1 * 256.
    const int high = p[2] - CODE_BASE;
    return ImagePixel{p[0] + 256 * (high % 4), p[1] + 256 * (high / 4)};
}

RgbScreen drawn(const RgbaImage& image, int32_t width, int32_t height, double degrees, int32_t x,
                int32_t y, int screenWidth = 800, int screenHeight = 600)
{
    RgbScreen screen(screenWidth, screenHeight);
    drawReticleReference(image, width, height, degrees, x, y, screen);
    return screen;
}

// Checks every screen pixel against `expected`, which gives the image pixel that must land there.
template <typename Expected>
void expectEveryPixel(const RgbScreen& screen, Expected expected)
{
    int wrong = 0;
    for (int row = 0; row < screen.height; ++row) {
        for (int column = 0; column < screen.width; ++column) {
            const std::optional<ImagePixel> want = expected(column, row);
            // An empty optional stands for background, so this catches both missing and surplus
            // pixels. The count rises for each mismatch, but only the first five are named, to
            // keep a badly wrong picture from flooding the log.
            if (imagePixelAt(screen, column, row) != want && ++wrong <= 5) {
                ADD_FAILURE() << "screen pixel (" << column << ", " << row << ")";
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(ReticleReference, QuarterTurnMovesTheTopEdgeToTheRight)
{
    // The centre is (200, 150), so the turned rectangle takes up columns 150 to 249 and rows 50 to
    // 249. The image's first row runs down the right-hand side.
    const RgbScreen screen = drawn(codedImage(200, 100), 200, 100, 90, 100, 100);
    EXPECT_EQ(imagePixelAt(screen, 249, 50), ImagePixel(0, 0));
    EXPECT_EQ(imagePixelAt(screen, 150, 249), ImagePixel(199, 99));
    expectEveryPixel(screen, [](int column, int row) -> std::optional<ImagePixel> {
        if (column < 150 || column > 249 || row < 50 || row > 249) {
            return std::nullopt;
        }
        return ImagePixel{row - 50, 249 - column};
    });
}

TEST(ReticleReference, UnturnedAtNaturalSizeIsOneToOneAndClipped)
{
    // Of 13 columns starting at -3, ten remain on screen, 0 to 9. Of the rows 15 to 21, the
    // 20-pixel screen keeps the first five.
    const RgbScreen screen = drawn(codedImage(13, 7), 13, 7, 0, -3, 15, 20, 20);
    expectEveryPixel(screen, [](int column, int row) -> std::optional<ImagePixel> {
        if (column > 9 || row < 15) {
            return std::nullopt;
        }
        return ImagePixel{column + 3, row - 15};
    });
}

TEST(ReticleReference, AnglesThatDifferByWholeTurnsLookTheSame)
{
    const RgbaImage image = codedImage(61, 40);
    // The pairs mix quarter turns, which come from the table, with 30-degree angles, which go
    // through cos and sin.
    const std::pair<double, double> sameLook[] = {{0, 360}, {0, -360}, {270, -90}, {90, 450}, {30, 390}, {30, -330}};
    for (const auto& [a, b] : sameLook) {
        EXPECT_EQ(drawn(image, 61, 40, a, 300, 200).rgb, drawn(image, 61, 40, b, 300, 200).rgb) << a << " vs " << b;
    }
    // Guards against a drawing that ignores the angle, which would pass all the comparisons above.
    EXPECT_NE(drawn(image, 61, 40, 0, 300, 200).rgb, drawn(image, 61, 40, 90, 300, 200).rgb);
}

TEST(ReticleReference, DoubleSizeGivesTwoByTwoBlocks)
{
    const RgbScreen screen = drawn(codedImage(201, 201), 402, 402, 0, 199, 99);
    expectEveryPixel(screen, [](int column, int row) -> std::optional<ImagePixel> {
        if (column < 199 || column >= 199 + 402 || row < 99 || row >= 99 + 402) {
            return std::nullopt;
        }
        // Offsets 0 and 1 have their centres at 0.5 and 1.5, which scale to 0.25 and 0.75, so both
        // take image column 0.
        return ImagePixel{(column - 199) / 2, (row - 99) / 2};
    });
}

TEST(ReticleReference, HalfSizeTakesTheOddColumnsAndRows)
{
    const RgbScreen screen = drawn(codedImage(201, 201), 100, 100, 0, 350, 250);
    expectEveryPixel(screen, [](int column, int row) -> std::optional<ImagePixel> {
        if (column < 350 || column >= 450 || row < 250 || row >= 350) {
            return std::nullopt;
        }
        // Offset k samples at 2.01 * k + 1.005. That is 1.005 for the first pixel and 199.995 for
        // the last, so the floor is 2 * k + 1 throughout.
        return ImagePixel{2 * (column - 350) + 1, 2 * (row - 250) + 1};
    });
}

TEST(ReticleReference, LargerThanThePictureIsClipped)
{
    const RgbaImage image = codedImage(1000, 1000);
    // Both screens lie wholly inside the image, so no background is expected. The odd size would
    // expose a row stride that had been rounded or fixed at 800.
    for (const auto& [width, height] : {std::pair{800, 600}, {801, 601}}) {
        const RgbScreen screen = drawn(image, 1000, 1000, 0, -100, -200, width, height);
        expectEveryPixel(screen, [](int column, int row) -> std::optional<ImagePixel> {
            return ImagePixel{column + 100, row + 200};
        });
    }
}

TEST(ReticleReference, StraightAlphaSourceOver)
{
    // One image pixel per alpha value is laid over a uniform screen, so column i shows the result
    // for alphas[i].
    const uint8_t screenColour[3] = {10, 200, 40};
    const uint8_t imageColour[3] = {250, 0, 100};
    const uint8_t alphas[] = {0, 1, 128, 254, 255};
    RgbaImage image{5, 1, {}};
    for (uint8_t alpha : alphas) {
        image.pixels.insert(image.pixels.end(), {imageColour[0], imageColour[1], imageColour[2], alpha});
    }
    RgbScreen screen(5, 1, screenColour[0], screenColour[1], screenColour[2]);
    drawReticleReference(image, 5, 1, 0, 0, 0, screen);
    for (int i = 0; i < 5; ++i) {
        const double a = alphas[i] / 255.0;
        for (int channel = 0; channel < 3; ++channel) {
            const double exact = imageColour[channel] * a + screenColour[channel] * (1 - a);
            // Half a step is the most that rounding to nearest may differ from the exact mix.
            EXPECT_NEAR(screen.pixel(i, 0)[channel], exact, 0.5) << "alpha " << int(alphas[i]);
        }
    }
    EXPECT_EQ(screen.pixel(0, 0)[1], 200) << "alpha 0 leaves the screen alone";
    EXPECT_EQ(screen.pixel(4, 0)[1], 0) << "alpha 255 replaces it";
}

TEST(ReticleReference, RectangleSharingNoPixelIsNotDrawnEvenWhenItsTurnWouldReachIn)
{
    const RgbaImage image = codedImage(10, 10);
    struct Case {
        int32_t width, height, x, y;
        bool drawn;
    };
    // The cases come in pairs around the last shared pixel: at x = -10 a width of 10 ends just
    // before column 0, at -9 it shares that column. Turned by 90 degrees, the first would span
    // columns -505 to 494, so just the unturned test keeps it off.
    const Case cases[] = {
        {10, 1000, -10, 0, false}, {10, 1000, -9, 0, true},  {10, 1000, 800, 0, false},
        {10, 1000, 799, 0, true},  {1000, 10, 0, -10, false}, {1000, 10, 0, 600, false},
        {1000, 10, 0, 599, true},  {0, 100, 10, 10, false},   {100, -1, 10, 10, false},
    };
    const RgbScreen untouched(800, 600);
    for (const Case& c : cases) {
        // Coded pixels have a blue of at least 77, so drawing even one changes the black screen.
        const bool changed = drawn(image, c.width, c.height, 90, c.x, c.y).rgb != untouched.rgb;
        EXPECT_EQ(changed, c.drawn) << c.width << " x " << c.height << " at " << c.x << ", " << c.y;
    }
}

// The graphics device draws reticleQuad's corners with texture coordinates (0, 0), (1, 0), (1, 1),
// (0, 1) and nearest sampling. Doing the same here on the CPU must give the reference's picture,
// except for pixel centres within a hair of an edge or of a sampling boundary, which may go
// either way.
struct QuadCase {
    int32_t naturalWidth, naturalHeight, width, height;
    double degrees;
    int32_t x, y;
    int screenWidth = 800;
    int screenHeight = 600;
    // gtest finds this by argument-dependent lookup and uses it to name the failing case.
    friend void PrintTo(const QuadCase& c, std::ostream* out)
    {
        *out << c.naturalWidth << "x" << c.naturalHeight << " shown " << c.width << "x" << c.height << " at "
             << c.degrees << " deg at (" << c.x << ", " << c.y << ") on " << c.screenWidth << "x" << c.screenHeight;
    }
};

// `pixel` is empty outside the quad. `ambiguous` is decided separately, so a centre just outside
// an edge can have it set as well.
struct QuadSample {
    bool ambiguous;
    std::optional<ImagePixel> pixel;
};

// Measured in screen pixels for the edges and in image pixels for the sampling boundaries.
constexpr double HAIR = 1e-3;

bool near(double value, double target)
{
    return std::abs(value - target) < HAIR;
}

bool nearWhole(double value)
{
    return near(value, std::round(value));
}

bool within(double value, double limit)
{
    // Widened at both ends, so that a centre close to a corner still counts as on the edge.
    return value > -HAIR && value < limit + HAIR;
}

QuadSample sampleThroughQuad(const Quad& quad, const QuadCase& c, int column, int row)
{
    const double px = column + 0.5 - quad.x[0];
    const double py = row + 0.5 - quad.y[0];
    // Corner 0 to corner 1 is the image's width and corner 0 to corner 3 its height. The two sides
    // are perpendicular, so projecting on each separately gives u and v. For the quarter turn of
    // 200 x 100 at (100, 100), pixel (249, 50) gives u = 0.0025 and v = 0.005, image position
    // (0.5, 0.5).
    const double ux = quad.x[1] - quad.x[0], uy = quad.y[1] - quad.y[0];
    const double vx = quad.x[3] - quad.x[0], vy = quad.y[3] - quad.y[0];
    const double u = (px * ux + py * uy) / (ux * ux + uy * uy);
    const double v = (px * vx + py * vy) / (vx * vx + vy * vy);
    const double alongWidth = u * c.width;
    const double alongHeight = v * c.height;
    // Being near an edge's line is not enough: the other coordinate must lie along the rectangle
    // too. Otherwise far-off pixels in line with an edge would escape comparison.
    const bool onEdge = ((near(alongWidth, 0) || near(alongWidth, c.width)) && within(alongHeight, c.height)) ||
                        ((near(alongHeight, 0) || near(alongHeight, c.height)) && within(alongWidth, c.width));
    if (u < 0 || u >= 1 || v < 0 || v >= 1) {
        return {onEdge, std::nullopt};
    }
    const double sampleColumn = u * c.naturalWidth;
    const double sampleRow = v * c.naturalHeight;
    return {onEdge || nearWhole(sampleColumn) || nearWhole(sampleRow),
            ImagePixel{int(std::floor(sampleColumn)), int(std::floor(sampleRow))}};
}

class QuadAgreesWithReference : public ::testing::TestWithParam<QuadCase> {};

TEST_P(QuadAgreesWithReference, PixelForPixel)
{
    const QuadCase& c = GetParam();
    const RgbScreen screen = drawn(codedImage(c.naturalWidth, c.naturalHeight), c.width, c.height, c.degrees,
                                   c.x, c.y, c.screenWidth, c.screenHeight);
    const Quad quad = reticleQuad(c.x, c.y, c.width, c.height, c.degrees);
    int covered = 0;
    int ambiguous = 0;
    int wrong = 0;
    for (int row = 0; row < c.screenHeight; ++row) {
        for (int column = 0; column < c.screenWidth; ++column) {
            const QuadSample sample = sampleThroughQuad(quad, c, column, row);
            // Counted before the ambiguity check, so it measures the whole quad and can serve as
            // the yardstick for the skipped pixels below.
            covered += sample.pixel.has_value();
            if (sample.ambiguous) {
                ++ambiguous;
            } else if (sample.pixel != imagePixelAt(screen, column, row) && ++wrong <= 5) {
                ADD_FAILURE() << "screen pixel (" << column << ", " << row << ")";
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // A quad that missed the screen would otherwise agree with an empty picture.
    EXPECT_GT(covered, 0);
    // At most about one pixel in fifty of the covered area may be skipped; the added 1 leaves room
    // for very small quads.
    EXPECT_LT(ambiguous, covered / 50 + 1) << "too few pixels were really compared";
}

// The cases cover quarter turns both ways, stretching, shrinking, clipping and free angles.
// Shrinking 201 to 100 comes within 0.005 of a sampling boundary, which is still outside HAIR, so
// those pixels are compared.
INSTANTIATE_TEST_SUITE_P(
    ReticleQuad, QuadAgreesWithReference,
    ::testing::Values(QuadCase{200, 100, 200, 100, 90, 100, 100}, QuadCase{200, 100, 200, 100, -90, 100, 100},
                      QuadCase{200, 100, 200, 100, 270, 100, 100}, QuadCase{201, 201, 402, 402, 0, 199, 99},
                      QuadCase{201, 201, 100, 100, 0, 350, 250}, QuadCase{1000, 1000, 1000, 1000, 0, -100, -200},
                      QuadCase{301, 301, 301, 301, 30, 249, 149}, QuadCase{201, 101, 333, 123, 17.5, 300, 200},
                      QuadCase{200, 100, 200, 100, 45, -80, 520}, QuadCase{401, 401, 401, 401, 370, 200, 100, 801, 601},
                      QuadCase{401, 401, 640, 480, -123, 80, 60}));

}  // namespace
}  // namespace kelvane
