#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/camera_dialog.h"
#include "platform/overlay_renderer.h"
#include "platform/reticle_renderer.h"

namespace kelvane {

class EventQueue;

struct CameraWords {
    uint32_t* pixels = nullptr;
    ptrdiff_t stride = 0;  // in words
};

struct ControlRect {
    int x, y, width, height;
};

// The controls a program places in its panel, addressed by the ids the program gives them.
class Controls {
public:
    virtual ~Controls() = default;
    virtual void addGroupFrame(int id, ControlRect rect, const std::string& caption) = 0;
    virtual void addButton(int id, ControlRect rect, const std::string& caption) = 0;
    // A button that steps a value: held down, it raises its event again and again (button_repeat.h);
    // a click raises it once, as any button's. A platform without a held state gives a plain button.
    virtual void addRepeatingButton(int id, ControlRect rect, const std::string& caption)
    {
        addButton(id, rect, caption);
    }
    virtual void addCheckBox(int id, ControlRect rect, const std::string& caption) = 0;
    // A line of text that tells the user something; setCaption changes it. It takes no input.
    virtual void addTextLine(int id, ControlRect rect, const std::string& text) = 0;
    virtual void setCaption(int id, const std::string& caption) = 0;
    // 1 while the box is checked, 0 otherwise.
    virtual int checkBoxState(int id) = 0;
    // Checks or clears the box as a click would, but raises no control event.
    virtual void setCheckBoxState(int id, bool checked) = 0;
    // The panel and its controls dark with dim red text, for eyes adapted to the night; false gives
    // back the desktop's own colours exactly.
    virtual void setDarkPanel(bool dark) = 0;
};

// Everything the shell needs of the window system and the accelerated drawing, and nothing that
// decides anything: the shell's logic stays testable against a recording fake of this interface.
class Platform : public Controls, public ReticleRenderer, public OverlayRenderer {
public:
    // Made before capture starts; no window exists yet.
    virtual bool canUseAcceleratedDrawing() = 0;
    // Modal, one OK button, no icon, no owner.
    virtual void showMessageBox(const std::string& title, const std::string& text) = 0;
    // The dialog of the camera's settings; null for a platform that has none (the programs then
    // offer no "Camera..."). It takes the panel's colours from setDarkPanel.
    virtual CameraDialog* cameraDialog() { return nullptr; }

    // Fixed client size, centred on the primary screen, shown and activated. Close requests, control
    // events and other window events go into events.
    virtual void openWindow(const std::string& title, int clientWidth, int clientHeight,
                            EventQueue& events) = 0;
    virtual void closeWindow() = 0;

    // The screen area sits at (0, 0) of the client area with one back buffer of its size.
    virtual void openScreenArea(int width, int height) = 0;
    virtual void createCameraSprite(int width, int height) = 0;
    // bgr: 24-bit pixels blue, green, red, rows of rowBytes, stored bottom row first.
    virtual void updateCameraSprite(const uint8_t* bgr, int rowBytes) = 0;
    // Where the sprite keeps its picture as words 0x00RRGGBB, top row first, when it keeps one (a
    // CPU composition): a picture written there is drawn from the next drawCameraSprite on, with no
    // update, which saves turning each frame into bytes and back. Null pixels otherwise.
    virtual CameraWords cameraSpriteWords() { return {}; }
    // Shows the back buffer, in step with the display's refresh where it has one.
    virtual void present() = 0;
    virtual void clear() = 0;
    // Opaque, unscaled, top-left corner at (0, 0).
    virtual void drawCameraSprite() = 0;
    // The picture the last present showed, the whole screen area as 8-bit red, green, blue, top row
    // first. False (and rgb untouched) before anything has been presented.
    virtual bool readPresentedPicture(uint8_t* rgb) = 0;
    // Night vision: while on, the whole screen area (picture, reticle and marks) shows each pixel's
    // brightness in red, with green and blue 0; off, it shows exactly what is drawn. Takes effect
    // from the next present.
    virtual void setNightMode(bool on) = 0;
    // True while night mode is on and its red is made on the CPU because the GPU could not build its
    // night shader: the picture is right, but each present costs more. Known from the first night
    // present on.
    virtual bool nightRedWithoutShader() { return false; }

    // Takes one pending window-system message, if any, and dispatches it. False when none waited.
    virtual bool dispatchOneMessage() = 0;
    // Whether a window-system message waits, without taking it.
    virtual bool messagePending() = 0;
    // Returns as soon as a window-system message waits, or once the limit has passed, and says
    // whether one waits. A platform that cannot sleep on its messages sleeps the limit out.
    virtual bool waitForMessage(std::chrono::microseconds limit)
    {
        if (messagePending())
            return true;
        std::this_thread::sleep_for(limit);
        return messagePending();
    }
};

}  // namespace kelvane
