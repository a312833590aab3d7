#pragma once

#include <cstdint>
#include <vector>

#include "platform/overlay_renderer.h"

namespace kelvane {

struct MarkColour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    friend bool operator==(const MarkColour&, const MarkColour&) = default;
};

// Rings, crosses and lines drawn over the picture, in screen-area pixels with (0, 0) the top-left
// corner of the picture. Each distinct mark's texture is made and uploaded the first time it is
// drawn, and again only when its colour or a ring's radius changes, so that a pass only draws quads.
class OverlayMarks {
public:
    // The marks use the overlay numbers from firstOverlay on; each user of the renderer takes its own
    // range so that two never replace each other's textures.
    OverlayMarks(OverlayRenderer& renderer, int firstOverlay) : renderer_(renderer), nextOverlay_(firstOverlay) {}

    // A ring two pixels wide whose middle lies radius pixels from (x, y).
    void drawRing(double x, double y, double radius, MarkColour colour);
    // A line two pixels wide from (x0, y0) to (x1, y1).
    void drawLine(double x0, double y0, double x1, double y1, MarkColour colour);
    // A cross of two lines, each arm long from (x, y), upright.
    void drawCross(double x, double y, double arm, MarkColour colour);

private:
    enum class Kind { Ring, Solid };
    struct Texture {
        Kind kind;
        MarkColour colour;
        int ringDiameter;  // the ring's texture size; 0 for a solid colour
        int overlay;
        bool uploaded;
    };

    const Texture* texture(Kind kind, MarkColour colour, int ringDiameter, double radius);

    OverlayRenderer& renderer_;
    int nextOverlay_;
    std::vector<Texture> textures_;
    std::vector<uint8_t> pixels_;
};

// The pixels of a ring texture: diameter x diameter RGBA, opaque where a pixel's centre lies within
// a pixel of the circle of the given radius about the texture's centre, transparent elsewhere.
std::vector<uint8_t> ringPixels(int diameter, double radius, MarkColour colour);

}  // namespace kelvane
