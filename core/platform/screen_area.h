#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/reticle_renderer.h"

class wxWindow;

namespace kelvane {

// One way of drawing the screen area. OpenGL where the GPU does the work; composing on the CPU and
// showing X images where OpenGL itself runs on the CPU (a software rasteriser) or cannot draw at all.
class ScreenArea {
public:
    virtual ~ScreenArea() = default;

    // Needs the window to be on screen; false when this way of drawing cannot work on the display.
    virtual bool start() = 0;
    virtual wxWindow* window() = 0;
    // What the drawing runs on, for the notes of benchmarks and tests.
    virtual const char* describe() const = 0;

    virtual void createCameraSprite(int width, int height) = 0;
    virtual void updateCameraSprite(const uint8_t* bgr, int rowBytes) = 0;
    virtual CameraWords cameraSpriteWords() { return {}; }
    virtual void present() = 0;
    virtual void clear() = 0;
    virtual void drawCameraSprite() = 0;
    virtual bool uploadReticleTexture(const uint8_t* rgba, int width, int height) = 0;
    virtual void drawReticleQuad(const Quad& corners) = 0;
    virtual bool uploadOverlayTexture(int overlay, const uint8_t* rgba, int width, int height) = 0;
    virtual void drawOverlayQuad(int overlay, const Quad& corners) = 0;
    // From the next present on, each pixel shown is its brightness in red alone.
    virtual void setNightMode(bool on) = 0;
    // True while night mode is on and its red comes the slow way, because the GPU could not build
    // what turns the picture red; a way of drawing that has no such step never says so.
    virtual bool nightRedWithoutShader() const { return false; }
    // The back buffer as drawn so far, top row first, 8-bit RGB.
    virtual void readBackBuffer(uint8_t* rgb) const = 0;
    // The picture the last present showed, as it showed it (red alone in night mode), in the same
    // layout. False before anything has been presented.
    virtual bool readPresentedPicture(uint8_t* rgb) const = 0;
    virtual int areaWidth() const = 0;
    virtual int areaHeight() const = 0;
};

}  // namespace kelvane
