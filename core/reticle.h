#pragma once

#include "png_image.h"

#include <cstdint>
#include <vector>

#include "platform/reticle_renderer.h"

namespace kelvane {

// The radius of the reticle's pole-star ring (the circle with the hour marks) in the reticle
// picture's own pixels: Pics/polar-clock.svg draws it as <circle cx="200.5" cy="200.5" r="150"/> on a
// 401 x 401 picture whose centre is the ring's centre, and both PNGs are rendered from it at 1:1.
inline constexpr double POLE_STAR_RING_RADIUS_ART_PIXELS = 150.0;

// Where and how a program shows its reticle; one per program, changed only by its hooks.
struct ReticleState {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t angle = 0;
    int32_t mirrored = 0;
};

struct ReticleSize {
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const ReticleSize&, const ReticleSize&) = default;
};

struct ReticlePosition {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const ReticlePosition&, const ReticlePosition&) = default;
};

inline constexpr const char* RETICLE_FILE = "Pics/Polar-Clock.png";
inline constexpr const char* RETICLE_MIRROR_FILE = "Pics/Polar-Clock-Mirror.png";

// The reticle image as the screen area holds it: decoded pixels, the size it is stretched to and
// the angle it is turned by. Image files are found relative to the working directory.
class ReticleSprite {
public:
    explicit ReticleSprite(ReticleRenderer& renderer) : renderer_(renderer) {}

    // Loads the normal image for mirrored == 0, the mirror image otherwise. A file that cannot be
    // read leaves everything as it was; a file that cannot be decoded leaves no image held.
    bool loadReticle(int32_t mirrored);
    ReticleSize getReticleNaturalSize() const;
    void setReticleAngle(double degrees);
    // -1 selects the natural width or height.
    void setReticleSize(int32_t width, int32_t height);
    void drawReticle(int32_t x, int32_t y);
    // Night mode shows each pixel's brightness in red, and the reticle's pure red has little
    // brightness: at night its lines and numerals are drawn as bright as their strongest channel,
    // so that they show in full red while the picture keeps its own brightness. Off, the image is
    // drawn exactly as it was loaded.
    void setNightLegible(bool on);

    bool held() const { return held_; }

private:
    bool sharesAPixelWithScreenArea(int32_t x, int32_t y) const;
    bool upload();

    ReticleRenderer& renderer_;
    RgbaImage image_;
    bool nightLegible_ = false;
    bool held_ = false;
    int32_t naturalWidth_ = 0;
    int32_t naturalHeight_ = 0;
    int32_t displayWidth_ = 0;
    int32_t displayHeight_ = 0;
    double angle_ = 0.0;
};

// The top-left corner at which a rectangle of that size is centred on the 800 x 600 picture.
ReticlePosition centreReticle(int32_t width, int32_t height);

// The corners of the rectangle at (x, y) of size width x height, turned by degrees (clockwise on
// screen) about its centre.
Quad reticleQuad(int32_t x, int32_t y, int32_t width, int32_t height, double degrees);

}  // namespace kelvane
