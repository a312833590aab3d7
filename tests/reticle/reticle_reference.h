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

// A screen pixel's centre carried back into the unturned rectangle: measured from its top-left
// corner, in screen pixels along the rectangle's width and height.
struct UnturnedPoint {
    double x = 0;
    double y = 0;
};

struct ImagePixelIndex {
    int column = 0;
    int row = 0;
};

// Where a reticle image of natural size naturalWidth x naturalHeight, stretched to width x height
// and turned by `degrees` about the centre of the rectangle at (x, y), lands on the screen, and
// which image pixel each screen pixel samples.
class ReticlePlacement {
public:
    ReticlePlacement(int32_t naturalWidth, int32_t naturalHeight, int32_t width, int32_t height,
                     double degrees, int32_t x, int32_t y);

    UnturnedPoint unturned(int column, int row) const;
    // Left and top edges in, right and bottom edges out.
    bool covers(UnturnedPoint point) const;
    ImagePixelIndex sampled(UnturnedPoint point) const;
    // Within `tolerance` screen pixels of an edge of the rectangle or of a boundary between two
    // image pixels: a drawing that rounds differently may fall on the other side there.
    bool nearEdgeOrBoundary(UnturnedPoint point, double tolerance) const;
    // False when the unturned rectangle has no pixel in common with the screen area.
    bool sharesAPixelWith(int screenWidth, int screenHeight) const;

private:
    int32_t naturalWidth_, naturalHeight_, width_, height_, x_, y_;
    double cosine_, sine_;
};

// Straight-alpha source-over of one 8-bit channel, rounded to nearest.
uint8_t blendChannel(uint8_t source, uint8_t destination, uint8_t alpha);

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
