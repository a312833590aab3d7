#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <wx/glcanvas.h>

#include "platform/screen_area.h"

namespace kelvane {

// The screen area: an OpenGL child window whose pictures are composed off screen. Two off-screen
// buffers take turns as the back buffer, so that the last picture shown is always at hand when the
// window system asks for a repaint, without a half-drawn pass ever reaching the screen.
class GlScreenArea final : public wxGLCanvas, public ScreenArea {
public:
    // The fragment shader that turns the picture red at night; the tests hand over one that does not
    // build, to see night mode without it.
    static const char* const NIGHT_RED_SHADER;

    GlScreenArea(wxWindow* parent, int width, int height, const char* nightShaderSource = NIGHT_RED_SHADER);
    ~GlScreenArea() override;

    // Needs the window to be on screen; false when no direct OpenGL context with framebuffer objects
    // could be made current (an indirect one over the network offers OpenGL 1.4 only), or when the
    // renderer draws on the CPU and softwareAllowed is false.
    bool start(bool softwareAllowed);
    bool start() override { return start(false); }
    wxWindow* window() override { return this; }
    const char* describe() const override { return "OpenGL"; }

    // The picture takes no input: Tab and Shift+Tab move only through the controls.
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

    void createCameraSprite(int width, int height) override;
    void updateCameraSprite(const uint8_t* bgr, int rowBytes) override;
    void present() override;
    void clear() override;
    void drawCameraSprite() override;
    bool uploadReticleTexture(const uint8_t* rgba, int width, int height) override;
    void drawReticleQuad(const Quad& corners) override;
    bool uploadOverlayTexture(int overlay, const uint8_t* rgba, int width, int height) override;
    void drawOverlayQuad(int overlay, const Quad& corners) override;
    void setNightMode(bool on) override { nightMode_ = on; }
    bool nightRedWithoutShader() const override { return nightMode_ && nightProgramTried_ && nightProgram_ == 0; }
    void readBackBuffer(uint8_t* rgb) const override;
    bool readPresentedPicture(uint8_t* rgb) const override;
    int areaWidth() const override { return width_; }
    int areaHeight() const override { return height_; }
    // The renderer's name says whether OpenGL runs on the CPU.
    static bool isSoftwareRenderer(const char* renderer);

private:
    struct OffscreenBuffer {
        unsigned framebuffer = 0;
        unsigned colour = 0;
    };

    void onPaint(wxPaintEvent& event);
    void showBuffer(const OffscreenBuffer& buffer);
    void bindBackBuffer();
    void readBoundBuffer(uint8_t* rgb) const;
    bool startContext(bool softwareAllowed);
    void clearIfPending() const;
    void showInNightRed(const OffscreenBuffer& buffer, int windowHeight);
    unsigned redOnCpu(const OffscreenBuffer& buffer);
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
    bool shownInNight_ = false;
    mutable bool clearPending_ = false;
    bool nightMode_ = false;
    const char* nightShaderSource_;
    bool nightProgramTried_ = false;
    unsigned nightProgram_ = 0;
    // Night mode's picture when the shader could not be built, and the words it is turned red in.
    unsigned nightRedTexture_ = 0;
    std::vector<uint32_t> nightRedPixels_;
    unsigned cameraTexture_ = 0;
    int cameraWidth_ = 0;
    int cameraHeight_ = 0;
    unsigned reticleTexture_ = 0;
    std::map<int, unsigned> overlayTextures_;
};

}  // namespace kelvane
