#include "reticle_reference.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvane {

namespace {

struct Turn {
    double cosine;
    double sine;
};

// Quarter turns are taken from a table so that pixel centres on an edge fall the same way every
// time instead of by the rounding of cos(pi / 2).
Turn turnFor(double degrees)
{
    const double reduced = std::fmod(degrees, 360.0);
    const double quarters = reduced / 90.0;
    if (quarters == std::floor(quarters)) {
        static constexpr Turn quarterTurns[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        return quarterTurns[(static_cast<int>(quarters) % 4 + 4) % 4];
    }
    const double radians = reduced * (std::numbers::pi / 180.0);
    return {std::cos(radians), std::sin(radians)};
}

bool sharesNoPixel(int32_t width, int32_t height, int32_t x, int32_t y, int screenWidth,
                   int screenHeight)
{
    return width <= 0 || height <= 0 || int64_t{x} + width <= 0 || int64_t{y} + height <= 0 ||
           x >= screenWidth || y >= screenHeight;
}

uint8_t blendChannel(uint8_t source, uint8_t destination, uint8_t alpha)
{
    const int weighted = source * alpha + destination * (255 - alpha);
    return static_cast<uint8_t>((2 * weighted + 255) / 510);
}

}  // namespace

RgbScreen::RgbScreen(int w, int h, uint8_t red, uint8_t green, uint8_t blue)
    : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3)
{
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = red;
        rgb[i + 1] = green;
        rgb[i + 2] = blue;
    }
}

void drawReticleReference(const RgbaImage& image, int32_t width, int32_t height, double degrees,
                          int32_t x, int32_t y, uint8_t* rgb, int screenWidth, int screenHeight)
{
    if (image.width <= 0 || image.height <= 0 ||
        sharesNoPixel(width, height, x, y, screenWidth, screenHeight)) {
        return;
    }
    const Turn turn = turnFor(degrees);
    const double halfWidth = width / 2.0;
    const double halfHeight = height / 2.0;
    const double centreX = x + halfWidth;
    const double centreY = y + halfHeight;
    for (int row = 0; row < screenHeight; ++row) {
        for (int column = 0; column < screenWidth; ++column) {
            const double dx = column + 0.5 - centreX;
            const double dy = row + 0.5 - centreY;
            // The pixel centre turned back by -degrees, measured from the unturned top-left corner.
            const double px = dx * turn.cosine + dy * turn.sine + halfWidth;
            const double py = -dx * turn.sine + dy * turn.cosine + halfHeight;
            if (!(px >= 0 && px < width && py >= 0 && py < height)) {
                continue;
            }
            const int imageColumn =
                std::min(static_cast<int>(std::floor(px * image.width / width)), image.width - 1);
            const int imageRow =
                std::min(static_cast<int>(std::floor(py * image.height / height)), image.height - 1);
            const uint8_t* source =
                &image.pixels[(static_cast<size_t>(imageRow) * image.width + imageColumn) * 4];
            uint8_t* destination = rgb + (static_cast<size_t>(row) * screenWidth + column) * 3;
            for (int channel = 0; channel < 3; ++channel) {
                destination[channel] = blendChannel(source[channel], destination[channel], source[3]);
            }
        }
    }
}

}  // namespace kelvane
