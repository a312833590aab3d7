#pragma once

#include <cstdint>

namespace kelvane {

// Four corners in screen-area pixels, (0, 0) being the top-left corner of the picture's top-left
// pixel. They belong to the image's top-left, top-right, bottom-right and bottom-left corners.
struct Quad {
    float x[4];
    float y[4];
};

// The part of the screen area that the reticle needs: one texture, uploaded when an image is loaded
// and drawn as a textured quad with nearest sampling and straight-alpha source-over blending.
class ReticleRenderer {
public:
    virtual ~ReticleRenderer() = default;
    // rgba: width * height pixels, 8-bit red, green, blue, alpha, top row first. False when the
    // graphics device cannot hold the texture.
    virtual bool uploadReticleTexture(const uint8_t* rgba, int width, int height) = 0;
    virtual void drawReticleQuad(const Quad& corners) = 0;
    // The screen area's size in pixels, so that a reticle wholly outside it is not drawn at all;
    // 0 x 0 while no screen area is open.
    virtual int screenAreaWidth() const = 0;
    virtual int screenAreaHeight() const = 0;
};

}  // namespace kelvane
