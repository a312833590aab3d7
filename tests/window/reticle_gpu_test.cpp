// The reticle as each drawing path draws it in a real screen area (OpenGL, or the CPU compositor;
// KELVANE_DRAWING_PATH chooses), read back and compared pixel for pixel with the CPU reference drawn
// over the same camera picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "constants.h"
#include "desktop.h"
#include "event_queue.h"
#include "platform/wx_platform.h"
#include "picture_compositor.h"
#include "png_writer.h"
#include "reticle.h"
#include "reticle_reference.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string TITLE = "Kelvane Reticle Drawing";

// Every pixel of every picture here gets its own colour, so that a picture shifted by one pixel,
// or an image pixel sampled from its neighbour, cannot go unnoticed.
uint32_t hashed(uint32_t column, uint32_t row, uint32_t seed)
{
    uint32_t h = column * 0x9E3779B1u ^ (row + 0x7F4A7C15u) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

enum class Alpha { OPAQUE, ZERO_HALF_FULL, EVERY_LEVEL };

constexpr uint32_t RETICLE_SEED = 1;
constexpr uint32_t CAMERA_SEED = 99;

RgbaImage hashedImage(int32_t width, int32_t height, Alpha alpha)
{
    RgbaImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const uint32_t h = hashed(column, row, RETICLE_SEED);
            uint8_t* p = &image.pixels[(size_t(row) * width + column) * 4];
            p[0] = uint8_t(h);
            p[1] = uint8_t(h >> 8);
            p[2] = uint8_t(h >> 16);
            switch (alpha) {
            case Alpha::OPAQUE: p[3] = 255; break;
            case Alpha::ZERO_HALF_FULL:
                p[3] = std::array<uint8_t, 3>{0, 128, 255}[(column + 2 * row) % 3];
                break;
            case Alpha::EVERY_LEVEL: p[3] = uint8_t(column + 7 * row); break;
            }
        }
    }
    return image;
}

// The camera picture as the shell hands it over: 24-bit blue, green, red, bottom row first.
std::vector<uint8_t> cameraPicture()
{
    std::vector<uint8_t> bgr(size_t(PICTURE_WIDTH) * PICTURE_HEIGHT * 3);
    for (int row = 0; row < PICTURE_HEIGHT; ++row) {
        for (int column = 0; column < PICTURE_WIDTH; ++column) {
            const uint32_t h = hashed(column, row, CAMERA_SEED);
            uint8_t* p = &bgr[(size_t(PICTURE_HEIGHT - 1 - row) * PICTURE_WIDTH + column) * 3];
            p[0] = uint8_t(h >> 16);
            p[1] = uint8_t(h >> 8);
            p[2] = uint8_t(h);
        }
    }
    return bgr;
}

// What the screen area holds once the camera picture is drawn: that picture, black beyond it.
RgbScreen cameraPictureOn(int areaWidth, int areaHeight)
{
    RgbScreen screen(areaWidth, areaHeight);
    for (int row = 0; row < std::min(areaHeight, PICTURE_HEIGHT); ++row) {
        for (int column = 0; column < std::min(areaWidth, PICTURE_WIDTH); ++column) {
            const uint32_t h = hashed(column, row, CAMERA_SEED);
            uint8_t* p = screen.pixel(column, row);
            p[0] = uint8_t(h);
            p[1] = uint8_t(h >> 8);
            p[2] = uint8_t(h >> 16);
        }
    }
    return screen;
}

// One window with one screen area for the whole run: wx starts once per process.
class GpuSession {
public:
    static GpuSession* get()
    {
        if (!instance)
            instance.reset(new GpuSession);
        return instance.get();
    }
    static void end() { instance.reset(); }

    ~GpuSession()
    {
        if (platform)
            platform->closeWindow();
        platform.reset();
        if (!folder.empty()) {
            fs::current_path(previousFolder);
            fs::remove_all(folder);
        }
    }

    // Empty when the session can draw; otherwise why not.
    std::string unavailable;
    std::unique_ptr<WxPlatform> platform;
    std::unique_ptr<ReticleSprite> sprite;
    int areaWidth = 0;
    int areaHeight = 0;

    void openArea(int width, int height)
    {
        if (width == areaWidth && height == areaHeight)
            return;
        if (areaWidth != 0)
            platform->closeWindow();
        platform->openWindow(TITLE, PICTURE_WIDTH + CONTROL_PANEL_WIDTH, PICTURE_HEIGHT, events);
        platform->openScreenArea(width, height);
        std::cout << "drawing path: " << platform->drawingPath() << "\n";
        platform->createCameraSprite(PICTURE_WIDTH, PICTURE_HEIGHT);
        const std::vector<uint8_t> picture = cameraPicture();
        platform->updateCameraSprite(picture.data(), PICTURE_WIDTH * 3);
        areaWidth = width;
        areaHeight = height;
    }

private:
    GpuSession()
    {
        testing::Desktop display;
        if (!display.ok()) {
            unavailable = "no X display";
            return;
        }
        platform = std::make_unique<WxPlatform>();
        if (!platform->canUseAcceleratedDrawing()) {
            unavailable = "no OpenGL on " + display.name();
            return;
        }
        const char* path = std::getenv("KELVANE_DRAWING_PATH");
        std::cout << "drawing path asked for: " << (path ? path : "(chosen by the renderer)") << "\n";
        sprite = std::make_unique<ReticleSprite>(*platform);
        // The sprite finds its picture in Pics/ under the working folder.
        previousFolder = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "kelvane-reticle-gpu-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            unavailable = "no temporary folder";
            return;
        }
        folder = pattern;
        fs::create_directory(folder / "Pics");
        fs::current_path(folder);
    }

    static inline std::unique_ptr<GpuSession> instance;
    EventQueue events;
    fs::path previousFolder;
    fs::path folder;
};

class GpuSessionEnvironment : public ::testing::Environment {
public:
    void TearDown() override { GpuSession::end(); }
};
const auto* const gpuEnvironment = ::testing::AddGlobalTestEnvironment(new GpuSessionEnvironment);

struct Placed {
    int32_t width, height;
    double degrees;
    int32_t x, y;
};

struct Comparison {
    long covered = 0;
    long compared = 0;
    long ambiguous = 0;
    long otherSide = 0;  // ambiguous pixels that showed an outcome other than the reference's own
    long oneStep = 0;    // partly transparent pixels blended one step off the reference
    long wrong = 0;
    std::string firstWrong;

    std::string summary() const
    {
        std::ostringstream out;
        out << covered << " covered, " << compared << " compared, " << ambiguous
            << " within the tolerance of an edge or image-pixel boundary (" << otherSide
            << " fell the other way), " << oneStep << " blended one step off, " << wrong << " wrong";
        return out.str();
    }
};

// How close to an edge or to a boundary between image pixels a pixel centre may lie and still
// fall either way. The rasteriser may move each corner to its sub-pixel grid (OpenGL's
// SUBPIXEL_BITS); where the corners lie on that grid already, only the single-precision
// interpolation of texture coordinates is left.
// The CPU compositor has only the single precision of the corners to round differently.
double ambiguityTolerance(const Placed& at, bool openGl)
{
    if (!openGl)
        return 1e-3;
    GLint bits = 0;
    glGetIntegerv(GL_SUBPIXEL_BITS, &bits);
    const double grid = std::ldexp(1.0, std::max<int>(bits, 1));
    const Quad quad = reticleQuad(at.x, at.y, at.width, at.height, at.degrees);
    bool onGrid = true;
    for (int corner = 0; corner < 4; ++corner)
        onGrid = onGrid && std::nearbyint(quad.x[corner] * grid) == quad.x[corner] * grid &&
                 std::nearbyint(quad.y[corner] * grid) == quad.y[corner] * grid;
    return onGrid ? 1e-4 : 1.0 / grid;
}

struct Outcome {
    std::array<uint8_t, 3> rgb;
    bool partlyTransparent;
};

Outcome outcomeAt(const ReticlePlacement& placement, const RgbaImage& image, const uint8_t* under,
                  UnturnedPoint point)
{
    if (!placement.covers(point))
        return {{under[0], under[1], under[2]}, false};
    const ImagePixelIndex sampled = placement.sampled(point);
    const uint8_t* source = &image.pixels[(size_t(sampled.row) * image.width + sampled.column) * 4];
    Outcome outcome{{}, source[3] != 0 && source[3] != 255};
    for (int channel = 0; channel < 3; ++channel)
        outcome.rgb[channel] = blendChannel(source[channel], under[channel], source[3]);
    return outcome;
}

// The GPU blends partly transparent pixels at its own precision; one step either way is the same.
// Everything else must be exact.
bool shows(const uint8_t* pixel, const Outcome& outcome, bool& oneStep)
{
    oneStep = false;
    for (int channel = 0; channel < 3; ++channel) {
        const int difference = std::abs(int(pixel[channel]) - int(outcome.rgb[channel]));
        if (difference > (outcome.partlyTransparent ? 1 : 0))
            return false;
        oneStep = oneStep || difference != 0;
    }
    return true;
}

// Compares the GPU's screen area with the reference drawn over `under`. A pixel whose centre lies
// within the tolerance of an edge or of an image-pixel boundary may show the outcome of any point
// within the tolerance of its centre; every other pixel must show the reference's.
Comparison compareWithReference(const RgbScreen& gpu, const RgbScreen& under, const RgbaImage& image,
                                const Placed& at, bool openGl)
{
    const double tolerance = ambiguityTolerance(at, openGl);
    const ReticlePlacement placement(image.width, image.height, at.width, at.height, at.degrees, at.x, at.y);
    const bool drawnAtAll = placement.sharesAPixelWith(gpu.width, gpu.height);
    Comparison result;
    for (int row = 0; row < gpu.height; ++row) {
        for (int column = 0; column < gpu.width; ++column) {
            const uint8_t* pixel = gpu.pixel(column, row);
            const uint8_t* beneath = under.pixel(column, row);
            const UnturnedPoint centre = placement.unturned(column, row);
            result.covered += drawnAtAll && placement.covers(centre);
            if (!drawnAtAll) {
                ++result.compared;
                result.wrong += !std::equal(pixel, pixel + 3, beneath);
                continue;
            }
            bool oneStep = false;
            const Outcome expected = outcomeAt(placement, image, beneath, centre);
            if (!placement.nearEdgeOrBoundary(centre, tolerance)) {
                ++result.compared;
                if (shows(pixel, expected, oneStep)) {
                    result.oneStep += oneStep;
                    continue;
                }
            } else {
                ++result.ambiguous;
                bool matched = shows(pixel, expected, oneStep);
                for (double dx : {-tolerance, 0.0, tolerance}) {
                    for (double dy : {-tolerance, 0.0, tolerance}) {
                        const UnturnedPoint nearby{centre.x + dx, centre.y + dy};
                        if (!matched && shows(pixel, outcomeAt(placement, image, beneath, nearby), oneStep)) {
                            matched = true;
                            ++result.otherSide;
                        }
                    }
                }
                if (matched)
                    continue;
            }
            if (++result.wrong <= 5) {
                std::ostringstream out;
                out << " (" << column << ", " << row << "): GPU " << int(pixel[0]) << "," << int(pixel[1]) << ","
                    << int(pixel[2]) << " reference " << int(expected.rgb[0]) << "," << int(expected.rgb[1]) << ","
                    << int(expected.rgb[2]) << " at " << centre.x << ", " << centre.y << ";";
                result.firstWrong += out.str();
            }
        }
    }
    return result;
}

struct AreaSize {
    int width, height;
};

class ReticleGpuFixture : public ::testing::Test {
protected:
    void setUpArea(AreaSize area)
    {
        session = GpuSession::get();
        if (!session->unavailable.empty())
            GTEST_SKIP() << session->unavailable;
        session->openArea(area.width, area.height);
        under = cameraPictureOn(area.width, area.height);
    }

    void load(const RgbaImage& image)
    {
        testing::writeFile(RETICLE_FILE, testing::encodeRgba(image));
        ASSERT_TRUE(session->sprite->loadReticle(0));
    }

    // One pass as the shell and a program's hook make it, read back before it is presented.
    RgbScreen drawn(const Placed& at)
    {
        session->sprite->setReticleSize(at.width, at.height);
        session->sprite->setReticleAngle(at.degrees);
        session->platform->clear();
        session->platform->drawCameraSprite();
        session->sprite->drawReticle(at.x, at.y);
        RgbScreen screen(session->areaWidth, session->areaHeight);
        session->platform->readBackBuffer(screen.rgb.data());
        return screen;
    }

    void expectAsReference(const RgbScreen& gpu, const RgbaImage& image, const Placed& at)
    {
        const bool openGl = std::string(session->platform->drawingPath()) == "OpenGL";
        const Comparison result = compareWithReference(gpu, under, image, at, openGl);
        std::cout << "        " << result.summary() << "\n";
        EXPECT_EQ(result.wrong, 0) << result.summary() << ":" << result.firstWrong;
        EXPECT_LE(result.ambiguous, result.covered / 25) << "too few pixels were really compared";
    }

    GpuSession* session = nullptr;
    RgbScreen under{0, 0};
};

// The picture's size, and Kelvane Calibrate's one pixel wider and taller than its window's client
// area is high.
const AreaSize AREA_SIZES[] = {{800, 600}, {801, 601}};

std::string nameOf(AreaSize area) { return std::to_string(area.width) + "x" + std::to_string(area.height); }
void PrintTo(AreaSize area, std::ostream* out) { *out << nameOf(area); }

class ReticleGpuTest : public ReticleGpuFixture, public ::testing::WithParamInterface<AreaSize> {
protected:
    void SetUp() override { setUpArea(GetParam()); }
};

TEST_P(ReticleGpuTest, TheCameraPictureAloneIsShownExactly)
{
    session->platform->clear();
    session->platform->drawCameraSprite();
    RgbScreen screen(session->areaWidth, session->areaHeight);
    session->platform->readBackBuffer(screen.rgb.data());
    EXPECT_TRUE(screen.rgb == under.rgb);
}

TEST_P(ReticleGpuTest, ImagePixelsLandWhereTheyShould)
{
    const RgbaImage small = hashedImage(61, 41, Alpha::OPAQUE);
    load(small);
    const RgbScreen natural = drawn({61, 41, 0, 37, 23});
    long misplaced = 0;
    for (int row = 0; row < 41; ++row) {
        for (int column = 0; column < 61; ++column) {
            const uint8_t* shown = natural.pixel(37 + column, 23 + row);
            misplaced += !std::equal(shown, shown + 3, &small.pixels[(size_t(row) * 61 + column) * 4]);
        }
    }
    EXPECT_EQ(misplaced, 0) << "image pixel (i, j) must land on screen pixel (37 + i, 23 + j)";

    // A quarter turn clockwise puts the top edge on the right: the image's top-left pixel lands at
    // the top right of columns 150 to 249 and rows 50 to 249, its bottom-right pixel at the bottom
    // left.
    const RgbaImage wide = hashedImage(200, 100, Alpha::OPAQUE);
    load(wide);
    const RgbScreen turned = drawn({200, 100, 90, 100, 100});
    const auto imagePixel = [&](int column, int row) { return &wide.pixels[(size_t(row) * 200 + column) * 4]; };
    EXPECT_TRUE(std::equal(turned.pixel(249, 50), turned.pixel(249, 50) + 3, imagePixel(0, 0)));
    EXPECT_TRUE(std::equal(turned.pixel(150, 249), turned.pixel(150, 249) + 3, imagePixel(199, 99)));
    long changedOutside = 0;
    for (int row = 0; row < turned.height; ++row)
        for (int column = 0; column < turned.width; ++column)
            if (column < 150 || column > 249 || row < 50 || row > 249)
                changedOutside += !std::equal(turned.pixel(column, row), turned.pixel(column, row) + 3,
                                              under.pixel(column, row));
    EXPECT_EQ(changedOutside, 0);
}

struct DrawCase {
    const char* name;
    int32_t naturalWidth, naturalHeight;
    Alpha alpha;
    Placed at;
    friend void PrintTo(const DrawCase& c, std::ostream* out) { *out << c.name; }
};

const DrawCase DRAW_CASES[] = {
    {"NaturalSizeUnturned", 61, 41, Alpha::OPAQUE, {61, 41, 0, 37, 23}},
    {"QuarterTurn", 200, 100, Alpha::OPAQUE, {200, 100, 90, 100, 100}},
    {"DoubleSize", 201, 201, Alpha::OPAQUE, {402, 402, 0, 199, 99}},
    {"HalfSizeTakesEveryOtherPixel", 201, 201, Alpha::OPAQUE, {100, 100, 0, 350, 250}},
    {"ThirtyDegrees", 150, 90, Alpha::OPAQUE, {150, 90, 30, 300, 200}},
    {"ThirtyDegreesStretched", 150, 90, Alpha::OPAQUE, {233, 131, 30, 283, 177}},
    {"TurnedBackwardsAndShrunk", 401, 401, Alpha::OPAQUE, {640, 480, -123, 80, 60}},
    {"LargerThanThePictureClipped", 1000, 1000, Alpha::OPAQUE, {1000, 1000, 0, -100, -200}},
    {"LargerThanThePictureTurned", 1000, 1000, Alpha::OPAQUE, {1000, 1000, 45, -100, -200}},
    {"AlphaZeroHalfFull", 97, 61, Alpha::ZERO_HALF_FULL, {97, 61, 0, 400, 300}},
    {"AlphaZeroHalfFullTurned", 97, 61, Alpha::ZERO_HALF_FULL, {194, 122, 30, 500, 380}},
    {"EveryAlphaLevel", 64, 32, Alpha::EVERY_LEVEL, {64, 32, 0, 700, 560}},
};

std::string caseName(const ::testing::TestParamInfo<std::tuple<AreaSize, DrawCase>>& info)
{
    return std::string(std::get<1>(info.param).name) + "_" + nameOf(std::get<0>(info.param));
}

class ReticleGpuCaseTest : public ReticleGpuFixture,
                           public ::testing::WithParamInterface<std::tuple<AreaSize, DrawCase>> {
protected:
    void SetUp() override { setUpArea(std::get<0>(GetParam())); }
};

TEST_P(ReticleGpuCaseTest, DrawsAsTheReference)
{
    const DrawCase& c = std::get<1>(GetParam());
    const RgbaImage image = hashedImage(c.naturalWidth, c.naturalHeight, c.alpha);
    load(image);
    const RgbScreen gpu = drawn(c.at);
    EXPECT_FALSE(gpu.rgb == under.rgb) << "nothing was drawn";
    expectAsReference(gpu, image, c.at);
}

INSTANTIATE_TEST_SUITE_P(Reticle, ReticleGpuCaseTest,
                         ::testing::Combine(::testing::ValuesIn(AREA_SIZES), ::testing::ValuesIn(DRAW_CASES)),
                         caseName);

TEST_P(ReticleGpuTest, AnglesThatDifferByWholeTurnsLookTheSame)
{
    const RgbaImage image = hashedImage(200, 100, Alpha::OPAQUE);
    load(image);
    const std::pair<double, double> sameLook[] = {{0, 360}, {270, -90}, {30, -330}};
    for (const auto& [a, b] : sameLook) {
        const RgbScreen first = drawn({200, 100, a, 250, 150});
        const RgbScreen second = drawn({200, 100, b, 250, 150});
        EXPECT_TRUE(first.rgb == second.rgb) << a << " and " << b << " degrees";
        expectAsReference(second, image, {200, 100, b, 250, 150});
    }
}

// Unturned, these rectangles lie just right of or below the screen area; turned a quarter, they
// would reach far into it. One pixel further in, they are drawn.
TEST_P(ReticleGpuTest, ARectangleBesideTheScreenAreaIsNotDrawnEvenWhenATurnWouldBringItOn)
{
    const int right = GetParam().width;
    const int bottom = GetParam().height;
    const RgbaImage tall = hashedImage(10, 1000, Alpha::OPAQUE);
    const RgbaImage wide = hashedImage(1000, 10, Alpha::OPAQUE);
    struct Case {
        const RgbaImage* image;
        int32_t x, y;
        bool drawn;
    };
    const Case cases[] = {
        {&tall, right, 0, false},
        {&tall, right - 1, 0, true},
        {&wide, 0, bottom, false},
        {&wide, 0, bottom - 1, true},
    };
    for (const Case& c : cases) {
        load(*c.image);
        const Placed at{c.image->width, c.image->height, 90, c.x, c.y};
        const RgbScreen gpu = drawn(at);
        EXPECT_EQ(gpu.rgb != under.rgb, c.drawn) << "at " << c.x << ", " << c.y;
        expectAsReference(gpu, *c.image, at);
    }
}

// The back buffer that the tests above read is what a present puts on the screen, top row at the
// top, also when the screen area is a row taller than the window's client area.
TEST_P(ReticleGpuTest, APresentShowsTheBackBufferOnTheScreen)
{
    testing::Desktop desktop;
    const auto window = desktop.findWindow(TITLE, 5s);
    ASSERT_TRUE(window);
    const RgbaImage image = hashedImage(150, 90, Alpha::ZERO_HALF_FULL);
    load(image);
    const RgbScreen back = drawn({233, 131, 30, 283, 177});
    session->platform->present();

    const int visibleWidth = std::min(session->areaWidth, PICTURE_WIDTH + CONTROL_PANEL_WIDTH);
    const int visibleHeight = std::min(session->areaHeight, PICTURE_HEIGHT);
    long differing = -1;
    for (int attempt = 0; attempt < 50 && differing != 0; ++attempt) {
        while (session->platform->dispatchOneMessage()) {
        }
        const testing::RgbImage shown = desktop.grabClient(*window, visibleWidth, visibleHeight);
        differing = 0;
        for (int row = 0; row < visibleHeight; ++row)
            for (int column = 0; column < visibleWidth; ++column)
                differing += !std::equal(back.pixel(column, row), back.pixel(column, row) + 3,
                                         &shown.pixels[(size_t(row) * visibleWidth + column) * 3]);
        if (differing != 0)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(differing, 0) << "pixels on the screen that differ from the back buffer presented";
}

// Night vision shows the whole area, the reticle included, as each pixel's brightness in red; off
// again, the same drawing shows exactly as before.
TEST_P(ReticleGpuTest, NightModeShowsEachPixelsBrightnessInRedAloneAndOffShowsThePictureAgain)
{
    testing::Desktop desktop;
    const auto window = desktop.findWindow(TITLE, 5s);
    ASSERT_TRUE(window);
    const RgbaImage image = hashedImage(150, 90, Alpha::ZERO_HALF_FULL);
    load(image);
    const int visibleWidth = std::min(session->areaWidth, PICTURE_WIDTH + CONTROL_PANEL_WIDTH);
    const int visibleHeight = std::min(session->areaHeight, PICTURE_HEIGHT);
    // Draws and presents one pass; then counts the pixels on the screen that are not as expected.
    const auto shownUnlike = [&](bool night) {
        const RgbScreen back = drawn({233, 131, 30, 283, 177});
        session->platform->setNightMode(night);
        session->platform->present();
        long unlike = -1;
        for (int attempt = 0; attempt < 50 && unlike != 0; ++attempt) {
            while (session->platform->dispatchOneMessage()) {
            }
            const testing::RgbImage shown = desktop.grabClient(*window, visibleWidth, visibleHeight);
            unlike = 0;
            for (int row = 0; row < visibleHeight; ++row) {
                for (int column = 0; column < visibleWidth; ++column) {
                    const uint8_t* drawnPixel = back.pixel(column, row);
                    const uint8_t* screen = &shown.pixels[(size_t(row) * visibleWidth + column) * 3];
                    if (!night) {
                        unlike += !std::equal(drawnPixel, drawnPixel + 3, screen);
                        continue;
                    }
                    const int red = int(nightRed(uint32_t(drawnPixel[0]) << 16 | uint32_t(drawnPixel[1]) << 8 |
                                                 drawnPixel[2]) >> 16);
                    // OpenGL weighs the channels in floating point: one step either way.
                    unlike += screen[1] != 0 || screen[2] != 0 || std::abs(screen[0] - red) > 1;
                }
            }
            if (unlike != 0)
                std::this_thread::sleep_for(20ms);
        }
        return unlike;
    };
    EXPECT_EQ(shownUnlike(true), 0) << "pixels not shown as their brightness in red alone";
    EXPECT_EQ(shownUnlike(false), 0) << "pixels that differ from the drawing once night mode is off";
}

INSTANTIATE_TEST_SUITE_P(Reticle, ReticleGpuTest, ::testing::ValuesIn(AREA_SIZES),
                         [](const auto& info) { return nameOf(info.param); });

}  // namespace
}  // namespace kelvane
