/*
 * Draws rings and lines as textured quads through the overlay renderer. Each draw call checks its
 * geometry, asks texture() for a matching uploaded texture and places one quad with it; a cross is
 * two such lines. A line stretches a single coloured texel, while a ring has its pixels computed
 * by ringPixels() at the quad's own size.
 */
#include "overlay_marks.h"

#include <cmath>

namespace kelvane {
namespace {

constexpr double LINE_HALF_WIDTH = 1.0;
constexpr double RING_HALF_WIDTH = 1.0;
// Enough room around the ring that its outer edge never touches the texture's border.
constexpr int RING_MARGIN = 4;

Quad rectangle(double left, double top, double right, double bottom)
{
    const float l = float(left), t = float(top), r = float(right), b = float(bottom);
    return {{l, r, r, l}, {t, t, b, b}};
}

}  // namespace

std::vector<uint8_t> ringPixels(int diameter, double radius, MarkColour colour)
{
    std::vector<uint8_t> pixels(size_t(diameter) * diameter * 4, 0);
    const double centre = diameter / 2.0;
    for (int row = 0; row < diameter; ++row) {
        for (int column = 0; column < diameter; ++column) {
            const double distance = std::hypot(column + 0.5 - centre, row + 0.5 - centre);
            // A radius of 10 keeps the pixels whose centres lie 9 to 11 from the middle; the rest
            // stay transparent from the zero fill.
            if (std::abs(distance - radius) > RING_HALF_WIDTH)
                continue;
            uint8_t* pixel = &pixels[(size_t(row) * diameter + column) * 4];
            pixel[0] = colour.red;
            pixel[1] = colour.green;
            pixel[2] = colour.blue;
            pixel[3] = 255;
        }
    }
    return pixels;
}

const OverlayMarks::Texture* OverlayMarks::texture(Kind kind, MarkColour colour, int ringDiameter, double radius)
{
    for (Texture& known : textures_) {
        // A failed upload is remembered too, so that mark is skipped from then on instead of being
        // uploaded again at every draw.
        if (known.kind == kind && known.colour == colour && known.ringDiameter == ringDiameter)
            return known.uploaded ? &known : nullptr;
    }
    Texture made{kind, colour, ringDiameter, nextOverlay_++, false};
    if (kind == Kind::Ring) {
        const std::vector<uint8_t> pixels = ringPixels(ringDiameter, radius, colour);
        made.uploaded = renderer_.uploadOverlayTexture(made.overlay, pixels.data(), ringDiameter, ringDiameter);
    } else {
        const uint8_t pixel[4] = {colour.red, colour.green, colour.blue, 255};
        made.uploaded = renderer_.uploadOverlayTexture(made.overlay, pixel, 1, 1);
    }
    textures_.push_back(made);
    // The pointer holds only until the next push_back may move the vector's elements, so callers
    // use it at once and do not keep it.
    return made.uploaded ? &textures_.back() : nullptr;
}

void OverlayMarks::drawRing(double x, double y, double radius, MarkColour colour)
{
    // Written as a negated test so that a NaN radius is turned away too. The upper bound limits
    // the texture to 8198 pixels a side.
    if (!(radius > 0) || !std::isfinite(x) || !std::isfinite(y) || radius > 4096)
        return;
    // The diameter follows the radius to the pixel, so one texture serves a ring that keeps its size.
    const int diameter = 2 * int(std::ceil(radius + RING_HALF_WIDTH)) + RING_MARGIN;
    const Texture* ring = texture(Kind::Ring, colour, diameter, radius);
    if (!ring)
        return;
    // Radius 10 gives diameter 26, so the quad reaches 13 each way and one texel covers one pixel.
    const double half = diameter / 2.0;
    renderer_.drawOverlayQuad(ring->overlay, rectangle(x - half, y - half, x + half, y + half));
}

void OverlayMarks::drawLine(double x0, double y0, double x1, double y1, MarkColour colour)
{
    const double length = std::hypot(x1 - x0, y1 - y0);
    // A line without length has no direction, and the divisions below would be by zero.
    if (!std::isfinite(length) || length == 0)
        return;
    const Texture* solid = texture(Kind::Solid, colour, 0, 0);
    if (!solid)
        return;
    // Across the line, half its width to either side.
    const double nx = -(y1 - y0) / length * LINE_HALF_WIDTH;
    const double ny = (x1 - x0) / length * LINE_HALF_WIDTH;
    // The corners go round the outline in order: a line from (0, 0) to (10, 0) gives (0, 1), (10,
    // 1), (10, -1), (0, -1).
    const Quad corners{{float(x0 + nx), float(x1 + nx), float(x1 - nx), float(x0 - nx)},
                       {float(y0 + ny), float(y1 + ny), float(y1 - ny), float(y0 - ny)}};
    renderer_.drawOverlayQuad(solid->overlay, corners);
}

void OverlayMarks::drawCross(double x, double y, double arm, MarkColour colour)
{
    drawLine(x - arm, y, x + arm, y, colour);
    drawLine(x, y - arm, x, y + arm, colour);
}

}  // namespace kelvane
