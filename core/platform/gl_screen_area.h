#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include <wx/glcanvas.h>

#include "platform/reticle_renderer.h"

namespace kelvane {

// The screen area: an OpenGL child window whose pictures are composed off screen. Two off-screen
// buffers take turns as the back buffer, so that the last picture shown is always at hand when the
// window system asks for a repaint, without a half-drawn pass ever reaching the screen.
class GlScreenArea final : public wxGLCanvas {
public:
    GlScreenArea(wxWindow* parent, int width, int height);
    ~GlScreenArea() override;

    // Needs the window to be on screen; false when no OpenGL context could be made current.
    bool start();

    // The picture takes no input: Tab and Shift+Tab move only through the controls.
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

    void createCameraSprite(int width, int height);
    void updateCameraSprite(const uint8_t* bgr, int rowBytes);
    void present();
    void clear();
    void drawCameraSprite();
    bool uploadReticleTexture(const uint8_t* rgba, int width, int height);
    void drawReticleQuad(const Quad& corners);
    bool uploadOverlayTexture(int overlay, const uint8_t* rgba, int width, int height);
    void drawOverlayQuad(int overlay, const Quad& corners);
    void readBackBuffer(uint8_t* rgb) const;
    int areaWidth() const { return width_; }
    int areaHeight() const { return height_; }

private:
    struct OffscreenBuffer {
        unsigned framebuffer = 0;
        unsigned colour = 0;
    };

    void onPaint(wxPaintEvent& event);
    void showBuffer(const OffscreenBuffer& buffer);
    void bindBackBuffer();
    bool uploadRgbaTexture(unsigned& texture, const uint8_t* rgba, int width, int height);
    void drawBlendedQuad(unsigned texture, const Quad& corners);
    void drawTexturedQuad(unsigned texture, const float (&x)[4], const float (&y)[4], const float (&u)[4],
                          const float (&v)[4]);

    int width_;
    int height_;
    std::unique_ptr<wxGLContext> context_;
    OffscreenBuffer buffers_[2];
    int back_ = 0;
    bool shownOnce_ = false;
    unsigned cameraTexture_ = 0;
    int cameraWidth_ = 0;
    int cameraHeight_ = 0;
    unsigned reticleTexture_ = 0;
    std::map<int, unsigned> overlayTextures_;
};

}  // namespace kelvane
