// The CPU drawing path's pixel work: the reticle and the marks blended as the reference draws them,
// the vector code equal to the plain code, the display image copied upright, night vision red.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "picture_compositor.h"
#include "reticle.h"
#include "reticle_reference.h"

namespace kelvane {
namespace {

TEST(PictureCompositor, BlendsEveryChannelValueAsTheReferenceRounds)
{
    long differing = 0;
    for (unsigned alpha = 0; alpha < 256; ++alpha)
        for (unsigned source = 0; source < 256; ++source)
            for (unsigned destination = 0; destination < 256; ++destination)
                differing += blendedChannel(source, destination, alpha) !=
                             blendChannel(uint8_t(source), uint8_t(destination), uint8_t(alpha));
    EXPECT_EQ(differing, 0);
}

RgbaImage randomImage(int width, int height, uint32_t seed)
{
    std::mt19937 random(seed);
    RgbaImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        const uint32_t r = random();
        image.pixels[i] = uint8_t(r);
        image.pixels[i + 1] = uint8_t(r >> 8);
        image.pixels[i + 2] = uint8_t(r >> 16);
        // Transparent, half and opaque texels, and every level between.
        const uint8_t levels[] = {0, 0, 128, 255, 255, uint8_t(r >> 24)};
        image.pixels[i + 3] = levels[(r >> 24) % 6];
    }
    return image;
}

// A picture in words with a border of guard words around it, so that a write beyond the picture
// (the vector code's last group in a row) shows.
struct GuardedPicture {
    static constexpr int GUARD = 16;
    static constexpr uint32_t GUARD_WORD = 0xDEADBEEF;
    int width, height;
    std::vector<uint32_t> words;

    GuardedPicture(int w, int h, uint32_t seed) : width(w), height(h), words(size_t(w + 2 * GUARD) * (h + 2), GUARD_WORD)
    {
        std::mt19937 random(seed);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                view().row(y)[x] = random() & 0xFFFFFF;
    }
    PixelView view() { return {words.data() + (w() + GUARD), width, height, w()}; }
    ptrdiff_t w() const { return width + 2 * GUARD; }
    bool guardsIntact() const
    {
        for (int y = 0; y < height + 2; ++y)
            for (int x = 0; x < w(); ++x) {
                const bool inside = y >= 1 && y <= height && x >= GUARD && x < GUARD + width;
                if (!inside && words[size_t(y) * w() + x] != GUARD_WORD)
                    return false;
            }
        return true;
    }
    RgbScreen asScreen()
    {
        RgbScreen screen(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t word = view().row(y)[x];
                uint8_t* p = screen.pixel(x, y);
                p[0] = uint8_t(word >> 16);
                p[1] = uint8_t(word >> 8);
                p[2] = uint8_t(word);
            }
        return screen;
    }
};

struct QuadCase {
    const char* name;
    int naturalWidth, naturalHeight;
    int32_t width, height;
    double degrees;
    int32_t x, y;
};

void PrintTo(const QuadCase& c, std::ostream* out) { *out << c.name; }

// The screen-area sizes of both programs, reticles that are turned, stretched, shrunk, clipped on
// every side and wholly outside.
const QuadCase QUAD_CASES[] = {
    {"NaturalSize", 61, 41, 61, 41, 0, 37, 23},
    {"QuarterTurn", 200, 100, 200, 100, 90, 100, 100},
    {"DoubleSize", 201, 201, 402, 402, 0, 199, 99},
    {"HalfSize", 201, 201, 100, 100, 0, 350, 250},
    {"ReticleTurned23", 560, 560, 560, 560, 23, 120, 20},
    {"Stretched30", 150, 90, 233, 131, 30, 283, 177},
    {"BackwardsShrunk", 401, 401, 640, 480, -123, 80, 60},
    {"LargerThanThePicture", 300, 300, 1000, 1000, 45, -100, -200},
    {"ClippedRightAndBottom", 97, 61, 194, 122, 200, 740, 560},
    {"ClippedLeftAndTop", 97, 61, 194, 122, 10, -90, -50},
    {"OutsideEntirely", 50, 50, 50, 50, 0, 900, 700},
    {"OnePixel", 1, 1, 3, 2, 0, 5, 5},
};

class QuadTest : public ::testing::TestWithParam<QuadCase> {};

TEST_P(QuadTest, VectorCodeEqualsPlainCodeAndStaysInsideThePicture)
{
    const QuadCase& c = GetParam();
    const RgbaImage image = randomImage(c.naturalWidth, c.naturalHeight, 7);
    TexelImage texels;
    texels.assign(image.pixels.data(), image.width, image.height);
    const Quad corners = reticleQuad(c.x, c.y, c.width, c.height, c.degrees);
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{801, 601}}) {
        GuardedPicture vector(width, height, 3);
        GuardedPicture plain(width, height, 3);
        drawImageQuad(vector.view(), texels, corners);
        drawImageQuadScalar(plain.view(), texels, corners);
        EXPECT_TRUE(vector.words == plain.words) << width << " x " << height;
        EXPECT_TRUE(vector.guardsIntact());
    }
}

// Drawn again over another picture from what it looked up before, and again after the quad has
// moved, a placed image must still draw what the plain code draws.
TEST_P(QuadTest, APlacedImageDrawsWhatThePlainCodeDraws)
{
    const QuadCase& c = GetParam();
    const RgbaImage image = randomImage(c.naturalWidth, c.naturalHeight, 13);
    TexelImage texels;
    texels.assign(image.pixels.data(), image.width, image.height);
    const Quad corners[] = {reticleQuad(c.x, c.y, c.width, c.height, c.degrees),
                            reticleQuad(c.x, c.y, c.width, c.height, c.degrees),
                            reticleQuad(c.x + 7, c.y - 3, c.width + 2, c.height, c.degrees + 1)};
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{801, 601}}) {
        PlacedImage placed;
        for (int draw = 0; draw < 3; ++draw) {
            GuardedPicture drawn(width, height, 17 + draw);
            GuardedPicture plain(width, height, 17 + draw);
            placed.draw(drawn.view(), texels, corners[draw]);
            drawImageQuadScalar(plain.view(), texels, corners[draw]);
            EXPECT_TRUE(drawn.words == plain.words) << width << " x " << height << ", draw " << draw;
            EXPECT_TRUE(drawn.guardsIntact());
        }
    }
}

// Pixels whose centre lies within a thousandth of a pixel of an edge or of a boundary between image
// pixels may fall either way (the corners reach the compositor in single precision); all others
// must show what the reference draws.
TEST_P(QuadTest, DrawsWhatTheReferenceDraws)
{
    const QuadCase& c = GetParam();
    const RgbaImage image = randomImage(c.naturalWidth, c.naturalHeight, 11);
    TexelImage texels;
    texels.assign(image.pixels.data(), image.width, image.height);
    GuardedPicture picture(800, 600, 5);
    RgbScreen expected = picture.asScreen();
    drawImageQuad(picture.view(), texels, reticleQuad(c.x, c.y, c.width, c.height, c.degrees));
    const ReticlePlacement placement(image.width, image.height, c.width, c.height, c.degrees, c.x, c.y);
    drawReticleReference(image, c.width, c.height, c.degrees, c.x, c.y, expected);
    const RgbScreen drawn = picture.asScreen();

    long compared = 0, wrong = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            if (placement.nearEdgeOrBoundary(placement.unturned(x, y), 1e-3))
                continue;
            ++compared;
            wrong += !std::equal(drawn.pixel(x, y), drawn.pixel(x, y) + 3, expected.pixel(x, y));
        }
    EXPECT_EQ(wrong, 0) << "of " << compared << " pixels compared";
    EXPECT_GT(compared, 800 * 600 * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Compositor, QuadTest, ::testing::ValuesIn(QUAD_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PictureCompositor, ADegenerateQuadDrawsNothing)
{
    const RgbaImage image = randomImage(10, 10, 1);
    TexelImage texels;
    texels.assign(image.pixels.data(), 10, 10);
    GuardedPicture picture(800, 600, 2);
    const std::vector<uint32_t> before = picture.words;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Quad& quad : {Quad{{5, 5, 5, 5}, {5, 5, 5, 5}}, Quad{{0, 10, 20, 10}, {0, 10, 20, 10}},
                             Quad{{nan, 10, 10, 0}, {0, 0, 10, 10}}})
        drawImageQuad(picture.view(), texels, quad);
    EXPECT_TRUE(picture.words == before);
}

// The display image is stored bottom row first, three bytes a pixel: the picture's top row must
// come out on top, each pixel in its word, for widths that end inside a vector group.
TEST(PictureCompositor, CopiesTheDisplayImageUpright)
{
    for (const int width : {800, 13, 9, 1}) {
        const int height = 7;
        const ptrdiff_t rowBytes = width * 3;
        std::vector<uint8_t> bgr(size_t(rowBytes) * height);
        for (size_t i = 0; i < bgr.size(); ++i)
            bgr[i] = uint8_t(i * 37 + 11);
        GuardedPicture picture(width, height, 9);
        copyDisplayImage(bgr.data(), rowBytes, width, height, picture.view());
        long wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = &bgr[size_t(height - 1 - y) * rowBytes + 3 * x];
                wrong += picture.view().row(y)[x] != (uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
            }
        EXPECT_EQ(wrong, 0) << "width " << width;
        EXPECT_TRUE(picture.guardsIntact()) << "width " << width;
    }
}

TEST(PictureCompositor, NightVisionKeepsTheBrightnessInRedAlone)
{
    struct Case {
        uint32_t word, red;
    };
    // Rec. 601 weights: 0.299, 0.587, 0.114.
    const Case cases[] = {{0x000000, 0},   {0xFFFFFF, 255}, {0xFF0000, 77}, {0x00FF00, 149},
                          {0x0000FF, 29},  {0x808080, 128}, {0x102030, 29}};
    for (const Case& c : cases)
        EXPECT_EQ(nightRed(c.word), c.red << 16) << std::hex << c.word;

    GuardedPicture picture(801, 601, 4);
    std::vector<uint32_t> before(picture.words);
    turnNightRed(picture.view());
    long wrong = 0;
    for (int y = 0; y < 601; ++y)
        for (int x = 0; x < 801; ++x)
            wrong += picture.view().row(y)[x] != nightRed(before[size_t(y + 1) * picture.w() + GuardedPicture::GUARD + x]);
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(picture.guardsIntact());
}

}  // namespace
}  // namespace kelvane
