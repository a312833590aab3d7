#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <wx/window.h>

#include "picture_compositor.h"
#include "platform/screen_area.h"

namespace kelvane {

// The screen area composed on the CPU and shown as X images: through shared memory (MIT-SHM) where
// the X server offers it, else sent over the connection. Where OpenGL is a software rasteriser this
// costs what the drawing costs: the reticle is blended over its own rows only, and the picture is
// copied once, where OpenGL would sample, blend and copy the whole area several times.
class XImageScreenArea final : public wxWindow, public ScreenArea {
public:
    XImageScreenArea(wxWindow* parent, int width, int height);
    ~XImageScreenArea() override;

    // The display must offer a 24-bit TrueColor visual with red, green and blue bytes in a word.
    static bool suitsDisplay();

    bool start() override;
    wxWindow* window() override { return this; }
    const char* describe() const override;

    // The picture takes no input: Tab and Shift+Tab move only through the controls.
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

    void createCameraSprite(int width, int height) override;
    void updateCameraSprite(const uint8_t* bgr, int rowBytes) override;
    CameraWords cameraSpriteWords() override { return {camera_.pixels, camera_.stride}; }
    void present() override;
    void clear() override;
    void drawCameraSprite() override;
    bool uploadReticleTexture(const uint8_t* rgba, int width, int height) override;
    void drawReticleQuad(const Quad& corners) override;
    bool uploadOverlayTexture(int overlay, const uint8_t* rgba, int width, int height) override;
    void drawOverlayQuad(int overlay, const Quad& corners) override;
    void setNightMode(bool on) override { nightMode_ = on; }
    void readBackBuffer(uint8_t* rgb) const override;
    bool readPresentedPicture(uint8_t* rgb) const override;
    int areaWidth() const override { return width_; }
    int areaHeight() const override { return height_; }

private:
    struct XState;

    void onPaint(wxPaintEvent& event);
    void showFrontBuffer();
    void clearIfPending();
    const PixelView& back() const;
    void readPixels(const PixelView& view, bool cleared, uint8_t* rgb) const;

    int width_;
    int height_;
    std::unique_ptr<XState> x_;
    int back_ = 0;
    bool clearPending_ = false;
    bool presentedOnce_ = false;
    bool nightMode_ = false;
    std::vector<uint32_t> cameraPixels_;
    PixelView camera_;
    TexelImage reticle_;
    PlacedImage placedReticle_;  // the reticle stays where it is between the user's turns
    std::map<int, TexelImage> overlays_;
};

}  // namespace kelvane
