#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/platform.h"

class wxFrame;
class wxPanel;
class wxWindow;
class wxGUIEventLoop;
class wxStaticText;
class wxTimer;
typedef struct _GtkCssProvider GtkCssProvider;

namespace kelvane {

class ScreenArea;
class WxCameraDialog;

// The platform on Linux: wxWidgets on GTK for the window, its controls and message boxes, and an
// OpenGL child window as the screen area.
class WxPlatform final : public Platform {
public:
    explicit WxPlatform(const char* programName = "kelvane");
    ~WxPlatform() override;

    bool canUseAcceleratedDrawing() override;
    void showMessageBox(const std::string& title, const std::string& text) override;
    CameraDialog* cameraDialog() override;

    void openWindow(const std::string& title, int clientWidth, int clientHeight, EventQueue& events) override;
    void closeWindow() override;

    void addGroupFrame(int id, ControlRect rect, const std::string& caption) override;
    void addButton(int id, ControlRect rect, const std::string& caption) override;
    void addRepeatingButton(int id, ControlRect rect, const std::string& caption) override;
    void addCheckBox(int id, ControlRect rect, const std::string& caption) override;
    void addTextLine(int id, ControlRect rect, const std::string& text) override;
    void setCaption(int id, const std::string& caption) override;
    int checkBoxState(int id) override;
    void setCheckBoxState(int id, bool checked) override;
    void setDarkPanel(bool dark) override;

    void openScreenArea(int width, int height) override;
    void createCameraSprite(int width, int height) override;
    void updateCameraSprite(const uint8_t* bgr, int rowBytes) override;
    CameraWords cameraSpriteWords() override;
    void present() override;
    void clear() override;
    void drawCameraSprite() override;
    bool readPresentedPicture(uint8_t* rgb) override;
    bool uploadReticleTexture(const uint8_t* rgba, int width, int height) override;
    void drawReticleQuad(const Quad& corners) override;
    bool uploadOverlayTexture(int overlay, const uint8_t* rgba, int width, int height) override;
    void drawOverlayQuad(int overlay, const Quad& corners) override;
    void setNightMode(bool on) override;
    bool nightRedWithoutShader() override;
    int screenAreaWidth() const override;
    int screenAreaHeight() const override;

    bool dispatchOneMessage() override;
    bool messagePending() override;
    bool waitForMessage(std::chrono::microseconds limit) override;

    // For the window tests: the screen area's current back buffer, top row first, 8-bit RGB.
    void readBackBuffer(uint8_t* rgb) const;
    // For notes: how the screen area draws ("OpenGL", or the CPU path's way of showing its pictures).
    const char* drawingPath() const;

private:
    void placeControl(int id, wxWindow* control, ControlRect rect);
    void settleWindow(wxWindow* area);
    ScreenArea* startOpenGlArea(int width, int height, bool softwareAllowed);
    ScreenArea* startCpuArea(int width, int height);
    void fitCaption(int id);
    void setDarkThemeParts(bool dark);
    static void colourForNight(wxWindow* control);

    bool guiStarted_ = false;
    bool darkPanel_ = false;  // controls added while it is dark are dark too
    std::unique_ptr<WxCameraDialog> cameraDialog_;
    std::unique_ptr<wxGUIEventLoop> eventLoop_;
    wxFrame* frame_ = nullptr;
    wxPanel* panel_ = nullptr;
    ScreenArea* screenArea_ = nullptr;
    bool nightMode_ = false;
    std::map<int, wxWindow*> controls_;
    std::map<int, ControlRect> givenRects_;
    struct TextLine {
        wxStaticText* control = nullptr;
        std::string text;
        bool shown = false;
    };
    std::map<int, TextLine> textLines_;

    void setTextLine(TextLine& line, const std::string& text);
    EventQueue* events_ = nullptr;
    GtkCssProvider* darkThemeParts_ = nullptr;

    // The one button held down, if any: only one can be, there being one pointer.
    struct HeldButton {
        int id = -1;
        std::chrono::steady_clock::time_point since;
        int stepsSent = 0;
        // A release after repeats must not add the click's own step on top of them.
        bool swallowClick = false;
    };
    HeldButton held_;
    std::unique_ptr<wxTimer> repeatTimer_;
    void pressButton(int id);
    void releaseButton();
    void repeatHeldButton();
};

}  // namespace kelvane
