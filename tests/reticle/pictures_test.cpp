#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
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
TEST(ShippedPictures, AreOddSizedMirrorImagesWithTheCrossOnTheCentrePixel)
{
    const RgbaImage normal = shipped(RETICLE_FILE);
    const RgbaImage mirror = shipped(RETICLE_MIRROR_FILE);
    ASSERT_EQ(normal.width, 401);
    ASSERT_EQ(normal.height, 401);
    ASSERT_EQ(mirror.width, normal.width);
    ASSERT_EQ(mirror.height, normal.height);

    int differing = 0;
    for (int row = 0; row < normal.height; ++row) {
        for (int column = 0; column < normal.width; ++column) {
            const uint8_t* a = pixel(normal, column, row);
            const uint8_t* b = pixel(mirror, normal.width - 1 - column, row);
            differing += !std::equal(a, a + 4, b);
        }
    }
    EXPECT_EQ(differing, 0) << "pixels that are not flipped left to right";

    const int centre = normal.width / 2;
    EXPECT_GT(pixel(normal, centre, centre)[3], 128);
    for (int step = 1; step <= 10; ++step) {
        EXPECT_EQ(pixel(normal, centre - step, centre)[3], pixel(normal, centre + step, centre)[3]) << step;
        EXPECT_EQ(pixel(normal, centre, centre - step)[3], pixel(normal, centre, centre + step)[3]) << step;
        EXPECT_EQ(pixel(normal, centre + step, centre + 1)[3], 0) << "the cross is one pixel wide";
    }
    EXPECT_EQ(pixel(normal, 0, 0)[3], 0) << "the background is transparent";
}

}  // namespace
}  // namespace kelvane
