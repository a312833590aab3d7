#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "png_image.h"
#include "reticle.h"

namespace kelvane {
namespace {

RgbaImage shipped(const std::string& relativePath)
{
    std::ifstream file(std::string(KELVANE_SOURCE_DIR) + "/" + relativePath, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::optional<RgbaImage> image = decodePng(bytes.data(), bytes.size());
    EXPECT_TRUE(image.has_value()) << relativePath;
    return image.value_or(RgbaImage{});
}

const uint8_t* pixel(const RgbaImage& image, int column, int row)
{
    return &image.pixels[(static_cast<size_t>(row) * image.width + column) * 4];
}

// The centre of an odd-sized picture is a pixel, on which the cross must meet.
TEST(ShippedPictures, AreOddSizedWithTheCrossOnTheCentrePixel)
{
    const RgbaImage normal = shipped(RETICLE_FILE);
    const RgbaImage mirror = shipped(RETICLE_MIRROR_FILE);
    ASSERT_EQ(normal.width, 401);
    ASSERT_EQ(normal.height, 401);
    ASSERT_EQ(mirror.width, normal.width);
    ASSERT_EQ(mirror.height, normal.height);

    const int centre = normal.width / 2;
    EXPECT_GT(pixel(normal, centre, centre)[3], 128);
    for (int step = 1; step <= 10; ++step) {
        EXPECT_EQ(pixel(normal, centre - step, centre)[3], pixel(normal, centre + step, centre)[3]) << step;
        EXPECT_EQ(pixel(normal, centre, centre - step)[3], pixel(normal, centre, centre + step)[3]) << step;
        EXPECT_EQ(pixel(normal, centre + step, centre + 1)[3], 0) << "the cross is one pixel wide";
    }
    EXPECT_EQ(pixel(normal, 0, 0)[3], 0) << "the background is transparent";
}

// The hour numerals have a ring of their own, between the ends of the clock's ticks and the outer
// guide circle.
constexpr int CENTRE = 200;
constexpr double NUMERALS_INNER = 167.0;
constexpr double NUMERALS_OUTER = 190.4;

bool inNumeralRing(int column, int row)
{
    const double radius = std::hypot(column - CENTRE, row - CENTRE);
    return radius >= NUMERALS_INNER && radius < NUMERALS_OUTER;
}

// The hour whose numeral an inked pixel of the ring belongs to, the clock running clockwise from
// 0 at the top.
int hourAt(int column, int row)
{
    const double degrees = std::atan2(column - CENTRE, CENTRE - row) * 180.0 / std::numbers::pi;
    return (static_cast<int>(std::lround(degrees / 30.0)) + 12) % 12;
}

struct InkedPixel {
    int column, row;
    std::array<uint8_t, 4> rgba;
    friend bool operator==(const InkedPixel&, const InkedPixel&) = default;
    friend void PrintTo(const InkedPixel& p, std::ostream* out) { *out << "(" << p.column << ", " << p.row << ")"; }
};

// The inked pixels of one hour's numeral, moved so that its leftmost column is column 0.
std::vector<InkedPixel> numeral(const RgbaImage& image, int hour)
{
    std::vector<InkedPixel> inked;
    for (int row = 0; row < image.height; ++row) {
        for (int column = 0; column < image.width; ++column) {
            const uint8_t* p = pixel(image, column, row);
            if (p[3] != 0 && inNumeralRing(column, row) && hourAt(column, row) == hour) {
                inked.push_back({column, row, {p[0], p[1], p[2], p[3]}});
            }
        }
    }
    int left = image.width;
    for (const InkedPixel& p : inked) {
        left = std::min(left, p.column);
    }
    for (InkedPixel& p : inked) {
        p.column -= left;
    }
    return inked;
}

// A mirrored picture whose numerals were mirror-written would be hard to read: the mirror image
// flips the clock's face left to right, and its numerals run anticlockwise but read as in the
// normal picture, at the same height.
TEST(ShippedPictures, MirrorFlipsTheFaceAndKeepsTheNumeralsReadable)
{
    const RgbaImage normal = shipped(RETICLE_FILE);
    const RgbaImage mirror = shipped(RETICLE_MIRROR_FILE);
    ASSERT_EQ(normal.width, 401);
    ASSERT_EQ(mirror.width, 401);
    ASSERT_EQ(normal.height, mirror.height);

    int differing = 0;
    for (int row = 0; row < normal.height; ++row) {
        for (int column = 0; column < normal.width; ++column) {
            if (!inNumeralRing(column, row)) {
                const uint8_t* a = pixel(normal, column, row);
                const uint8_t* b = pixel(mirror, normal.width - 1 - column, row);
                differing += !std::equal(a, a + 4, b);
            }
        }
    }
    EXPECT_EQ(differing, 0) << "pixels of the face that are not flipped left to right";

    for (int hour = 0; hour < 12; ++hour) {
        const std::vector<InkedPixel> shown = numeral(normal, hour);
        EXPECT_GT(shown.size(), 20u) << hour;
        EXPECT_EQ(numeral(mirror, (12 - hour) % 12), shown) << "numeral " << hour;
    }
}

}  // namespace
}  // namespace kelvane
