#pragma once

#include <cstdint>
#include <vector>

#include "png_image.h"

namespace kelvane {

// A screen area in memory: 8-bit red, green, blue per pixel, top row first, no row padding.
struct RgbScreen {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    RgbScreen(int w, int h, uint8_t red = 0, uint8_t green = 0, uint8_t blue = 0);
    uint8_t* pixel(int column, int row) { return &rgb[(static_cast<size_t>(row) * width + column) * 3]; }
    const uint8_t* pixel(int column, int row) const
    {
        return &rgb[(static_cast<size_t>(row) * width + column) * 3];
    }
};

// What drawing the reticle must produce, computed pixel by pixel on the CPU: `image` stretched to
// width x height, turned by `degrees` (clockwise on screen) about the centre of the rectangle whose
// top-left corner is (x, y), nearest-sampled, blended source-over with straight alpha and clipped.
// A pixel is covered when its centre lies in the turned rectangle (edges: left/top in, right/bottom
// out, measured in the unturned frame); turns by whole multiples of 90 degrees are exact.
void drawReticleReference(const RgbaImage& image, int32_t width, int32_t height, double degrees,
                          int32_t x, int32_t y, uint8_t* rgb, int screenWidth, int screenHeight);

inline void drawReticleReference(const RgbaImage& image, int32_t width, int32_t height,
                                 double degrees, int32_t x, int32_t y, RgbScreen& screen)
{
    drawReticleReference(image, width, height, degrees, x, y, screen.rgb.data(), screen.width,
                         screen.height);
}

}  // namespace kelvane
