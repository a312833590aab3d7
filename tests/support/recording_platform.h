#pragma once

// A platform that draws nothing and records every call, so the shell's logic runs without a window.

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "constants.h"
#include "event_queue.h"
#include "platform/platform.h"

namespace kelvane::testing {

// The camera dialog's double: it logs what it is given and keeps the function that takes a
// slider's move, for a test to move one.
class RecordingCameraDialog final : public CameraDialog {
public:
    std::vector<std::string>* log = nullptr;
    std::vector<CameraSettingView> settings;
    std::string note;
    std::function<void(int, int)> changed;

    void open(const std::string& title, const std::vector<CameraSettingView>& shown,
              const std::function<void(int, int)>& onChange) override
    {
        settings = shown;
        changed = onChange;
        log->push_back("openCameraDialog " + title + " " + std::to_string(shown.size()));
    }
    void show(const std::vector<CameraSettingView>& shown, const std::string& shownNote) override
    {
        settings = shown;
        note = shownNote;
    }
    const CameraSettingView* setting(int control) const
    {
        for (const CameraSettingView& view : settings)
            if (view.control == control)
                return &view;
        return nullptr;
    }
};

class RecordingPlatform : public Platform {
public:
    // What the back buffer holds, as far as these tests care: nothing yet, black, or the camera
    // sprite's first pixel word (blue | green << 8 | red << 16) as last uploaded.
    static constexpr int UNDRAWN = -1;
    static constexpr int BLACK = 0;

    std::vector<std::string> log;
    // Each pending window-system message is a function run when the poll dispatches it.
    std::deque<std::function<void(EventQueue&)>> messages;
    std::vector<int> presented;  // back-buffer contents at each present
    std::map<int, std::string> captions;
    std::map<int, int> checkBoxes;
    // Where each control was placed, group frames included.
    std::map<int, ControlRect> rects;
    bool darkPanel = false;
    std::vector<uint8_t> shownPicture;
    bool accelerated = true;
    // Set before the run: the sprite keeps its picture as words, as a CPU composition's does.
    bool keepsCameraWords = false;
    std::vector<uint32_t> cameraWords;
    EventQueue* events = nullptr;

    bool canUseAcceleratedDrawing() override
    {
        log.push_back("canUseAcceleratedDrawing");
        return accelerated;
    }
    void showMessageBox(const std::string& title, const std::string& text) override
    {
        log.push_back("messageBox " + title + " | " + text);
    }
    // Set before the run: the platform has a camera dialog.
    bool offersCameraDialog = false;
    RecordingCameraDialog cameraDialogDouble;
    CameraDialog* cameraDialog() override
    {
        cameraDialogDouble.log = &log;
        return offersCameraDialog ? &cameraDialogDouble : nullptr;
    }
    void openWindow(const std::string& title, int width, int height, EventQueue& queue) override
    {
        events = &queue;
        log.push_back("openWindow " + title + " " + std::to_string(width) + "x" + std::to_string(height));
    }
    void closeWindow() override { log.push_back("closeWindow"); }
    void addGroupFrame(int id, ControlRect rect, const std::string& caption) override
    {
        addControl("groupFrame", id, rect, caption);
    }
    void addButton(int id, ControlRect rect, const std::string& caption) override { addControl("button", id, rect, caption); }
    void addCheckBox(int id, ControlRect rect, const std::string& caption) override
    {
        addControl("checkBox", id, rect, caption);
        checkBoxes[id] = 0;
    }
    void addTextLine(int id, ControlRect rect, const std::string& text) override { addControl("textLine", id, rect, text); }
    void setCaption(int id, const std::string& caption) override
    {
        captions[id] = caption;
        log.push_back("setCaption " + std::to_string(id) + " " + caption);
    }
    int checkBoxState(int id) override { return checkBoxes[id]; }
    void setCheckBoxState(int id, bool checked) override { checkBoxes[id] = checked ? 1 : 0; }
    void setDarkPanel(bool dark) override
    {
        darkPanel = dark;
        log.push_back(dark ? "setDarkPanel on" : "setDarkPanel off");
    }

    void openScreenArea(int width, int height) override
    {
        areaWidth = width;
        areaHeight = height;
        log.push_back("openScreenArea " + std::to_string(width) + "x" + std::to_string(height));
    }
    void createCameraSprite(int width, int height) override
    {
        if (keepsCameraWords)
            cameraWords.assign(size_t(width) * height, 0);
        log.push_back("createCameraSprite " + std::to_string(width) + "x" + std::to_string(height));
    }
    void updateCameraSprite(const uint8_t* bgr, int rowBytes) override
    {
        // The picture's top-left pixel is the first pixel of the last stored row.
        const uint8_t* topLeft = bgr + 599 * rowBytes;
        sprite = topLeft[0] | topLeft[1] << 8 | topLeft[2] << 16;
        log.push_back("updateCameraSprite");
    }
    CameraWords cameraSpriteWords() override
    {
        if (!keepsCameraWords)
            return {};
        return {cameraWords.data(), PICTURE_WIDTH};
    }
    void present() override
    {
        presented.push_back(backBuffer);
        log.push_back("present");
    }
    void clear() override
    {
        backBuffer = BLACK;
        log.push_back("clear");
    }
    void drawCameraSprite() override
    {
        backBuffer = keepsCameraWords ? int(cameraWords[0]) : sprite;
        log.push_back("drawCameraSprite");
    }
    // Gives shownPicture when it holds the whole screen area; nothing otherwise.
    bool readPresentedPicture(uint8_t* rgb) override
    {
        if (shownPicture.size() != size_t(areaWidth) * areaHeight * 3)
            return false;
        std::copy(shownPicture.begin(), shownPicture.end(), rgb);
        return true;
    }
    bool dispatchOneMessage() override
    {
        log.push_back("dispatch");
        if (messages.empty())
            return false;
        auto message = std::move(messages.front());
        messages.pop_front();
        message(*events);
        return true;
    }
    bool messagePending() override { return !messages.empty(); }
    bool uploadReticleTexture(const uint8_t*, int width, int height) override
    {
        log.push_back("uploadReticleTexture " + std::to_string(width) + "x" + std::to_string(height));
        return true;
    }
    void drawReticleQuad(const Quad& corners) override
    {
        lastQuad = corners;
        log.push_back("drawReticleQuad");
    }
    bool uploadOverlayTexture(int overlay, const uint8_t*, int width, int height) override
    {
        log.push_back("uploadOverlayTexture " + std::to_string(overlay) + " " + std::to_string(width) + "x" +
                      std::to_string(height));
        return true;
    }
    void drawOverlayQuad(int overlay, const Quad& corners) override
    {
        overlayQuads.push_back({overlay, corners});
        log.push_back("drawOverlayQuad " + std::to_string(overlay));
    }
    void setNightMode(bool on) override { log.push_back(on ? "setNightMode on" : "setNightMode off"); }
    bool nightRedWithoutShader() override { return nightRedOnCpu; }
    bool nightRedOnCpu = false;
    int screenAreaWidth() const override { return areaWidth; }
    int screenAreaHeight() const override { return areaHeight; }
    Quad lastQuad{};
    struct OverlayDraw {
        int overlay;
        Quad corners;
    };
    std::vector<OverlayDraw> overlayQuads;
    // The hooks' tests draw without opening a screen area first: they get the picture's size.
    int areaWidth = PICTURE_WIDTH;
    int areaHeight = PICTURE_HEIGHT;

private:
    void addControl(const std::string& kind, int id, ControlRect rect, const std::string& caption)
    {
        captions[id] = caption;
        rects[id] = rect;
        log.push_back(kind + " " + std::to_string(id) + " " + caption);
    }

    int sprite = BLACK;
    int backBuffer = UNDRAWN;
};

}  // namespace kelvane::testing
