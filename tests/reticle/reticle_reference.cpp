/*
 * Computes the expected reticle picture on the CPU by walking the screen and asking, for each
 * pixel, which image pixel lands there. ReticlePlacement holds the geometry: unturned carries a
 * pixel centre back into the rectangle's own frame, covers decides whether it is inside, and
 * sampled picks the image pixel, in that order. blendChannel then mixes the sampled colour into
 * the screen bytes in place.
 */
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
    // fmod keeps the sign, so 450 becomes 90 while -90 stays -90.
    const double reduced = std::fmod(degrees, 360.0);
    const double quarters = reduced / 90.0;
    if (quarters == std::floor(quarters)) {
        static constexpr Turn quarterTurns[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        // The double remainder brings negative quarters into 0 to 3: -90 degrees gives -1, then 3,
        // the entry {0, -1}.
        return quarterTurns[(static_cast<int>(quarters) % 4 + 4) % 4];
    }
    const double radians = reduced * (std::numbers::pi / 180.0);
    return {std::cos(radians), std::sin(radians)};
}

bool overlaps(int64_t start, int64_t length, int64_t screenLength)
{
    // An empty or negative length fails this by itself. The 64-bit sums keep a start near the
    // 32-bit limit from overflowing. With length 10, start -10 gives 0 < 0 and start -9 gives 0 <
    // 1.
    return std::max<int64_t>(start, 0) < std::min(start + length, screenLength);
}

double distanceToNearestMultiple(double value, double step)
{
    return std::abs(value - std::round(value / step) * step);
}

}  // namespace

ReticlePlacement::ReticlePlacement(int32_t naturalWidth, int32_t naturalHeight, int32_t width,
                                   int32_t height, double degrees, int32_t x, int32_t y)
    : naturalWidth_(naturalWidth), naturalHeight_(naturalHeight), width_(width), height_(height),
      x_(x), y_(y)
{
    const Turn turn = turnFor(degrees);
    cosine_ = turn.cosine;
    sine_ = turn.sine;
}

UnturnedPoint ReticlePlacement::unturned(int column, int row) const
{
    const double halfWidth = width_ / 2.0;
    const double halfHeight = height_ / 2.0;
    const double dx = column + 0.5 - (x_ + halfWidth);
    const double dy = row + 0.5 - (y_ + halfHeight);
    // This is the inverse turn. For 200 x 100 at (100, 100) turned by 90, pixel (249, 50) has dx
    // 49.5 and dy -99.5, which gives the point (0.5, 0.5).
    return {dx * cosine_ + dy * sine_ + halfWidth, -dx * sine_ + dy * cosine_ + halfHeight};
}

bool ReticlePlacement::covers(UnturnedPoint point) const
{
    return point.x >= 0 && point.x < width_ && point.y >= 0 && point.y < height_;
}

ImagePixelIndex ReticlePlacement::sampled(UnturnedPoint point) const
{
    // Expects a covered point. The minimum catches a point just short of the far edge whose scaled
    // value rounds up to the natural size.
    return {std::min(static_cast<int>(std::floor(point.x * naturalWidth_ / width_)), naturalWidth_ - 1),
            std::min(static_cast<int>(std::floor(point.y * naturalHeight_ / height_)), naturalHeight_ - 1)};
}

bool ReticlePlacement::nearEdgeOrBoundary(UnturnedPoint point, double tolerance) const
{
    const bool nearRectangle = point.x > -tolerance && point.x < width_ + tolerance &&
                               point.y > -tolerance && point.y < height_ + tolerance;
    // Image pixel boundaries, the edges among them, lie at multiples of the stretched pixel size.
    return nearRectangle &&
           (distanceToNearestMultiple(point.x, double(width_) / naturalWidth_) < tolerance ||
            distanceToNearestMultiple(point.y, double(height_) / naturalHeight_) < tolerance);
}

bool ReticlePlacement::sharesAPixelWith(int screenWidth, int screenHeight) const
{
    return overlaps(x_, width_, screenWidth) && overlaps(y_, height_, screenHeight);
}

uint8_t blendChannel(uint8_t source, uint8_t destination, uint8_t alpha)
{
    const int weighted = source * alpha + destination * (255 - alpha);
    // Adding half the divisor before the integer division rounds to nearest. Source 250 over 10 at
    // alpha 128 weighs 33270, and 66795 / 510 gives 130, where the exact value is 130.47.
    return static_cast<uint8_t>((2 * weighted + 255) / 510);
}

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
    const ReticlePlacement placement(image.width, image.height, width, height, degrees, x, y);
    // The overlap test is part of the result, not just a shortcut: an unturned rectangle beside
    // the screen stays undrawn even if its turn would reach in. An empty image must stop here
    // because sampled would yield index -1.
    if (image.width <= 0 || image.height <= 0 || !placement.sharesAPixelWith(screenWidth, screenHeight)) {
        return;
    }
    for (int row = 0; row < screenHeight; ++row) {
        for (int column = 0; column < screenWidth; ++column) {
            const UnturnedPoint point = placement.unturned(column, row);
            if (!placement.covers(point)) {
                continue;
            }
            const ImagePixelIndex sampled = placement.sampled(point);
            const uint8_t* source =
                &image.pixels[(static_cast<size_t>(sampled.row) * image.width + sampled.column) * 4];
            uint8_t* destination = rgb + (static_cast<size_t>(row) * screenWidth + column) * 3;
            for (int channel = 0; channel < 3; ++channel) {
                destination[channel] = blendChannel(source[channel], destination[channel], source[3]);
            }
        }
    }
}

}  // namespace kelvane
