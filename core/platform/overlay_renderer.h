#pragma once

#include <cstdint>

#include "platform/reticle_renderer.h"

namespace kelvane {

// Small pictures laid over the camera picture beside the reticle: marks that the alignment aids
// draw (a target ring, the found pole, a line to the clock's centre). Each is a texture of its own,
// addressed by a number the caller chooses, uploaded once and drawn as often as needed, with the
// reticle's sampling and blending, so that every drawing path that can draw the reticle draws them.
class OverlayRenderer {
public:
    virtual ~OverlayRenderer() = default;
    // rgba as for the reticle. Uploading to a number again replaces its texture. False when the
    // graphics device cannot hold it.
    virtual bool uploadOverlayTexture(int overlay, const uint8_t* rgba, int width, int height) = 0;
    // Nothing is drawn for a number that holds no texture.
    virtual void drawOverlayQuad(int overlay, const Quad& corners) = 0;
};

}  // namespace kelvane
