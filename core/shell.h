#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "capture_binding.h"
#include "events.h"
#include "platform/platform.h"

namespace kelvane {

struct ScreenAreaSize {
    int width = 0;
    int height = 0;
};

// What the shell offers a program while it runs.
class Shell {
public:
    virtual ~Shell() = default;
    // From the next pass's transfer on, only pixels brighter than the trail key are copied.
    virtual void startTrailRecording() = 0;
    // From the next pass on, the picture shows with its levels stretched (picture_stretch.h), or as
    // the camera gives it. Only the picture shown changes: completedFrame stays the camera's.
    virtual void showStretched(bool) {}
    // While no frame has come within the frame wait: when the last one came (the start of the frame
    // loop if none has). Nothing while frames come.
    virtual std::optional<std::chrono::system_clock::time_point> cameraStalledSince() const = 0;
    // The last frame the camera completed (PICTURE_WIDTH * PICTURE_HEIGHT words 0x00RRGGBB, valid
    // until the next pass), its number, which grows by one with each new frame, and when it was
    // taken in seconds of the camera's clock (only differences mean anything); null before any.
    virtual const uint32_t* completedFrame(uint64_t& serial, double& takenSeconds) const
    {
        serial = 0;
        takenSeconds = 0;
        return nullptr;
    }
};

// The five places where a program makes the shell its own, called in this order.
class ProgramHooks {
public:
    virtual ~ProgramHooks() = default;
    virtual std::string windowTitle() = 0;
    virtual void addControls(Controls& controls) = 0;
    virtual ScreenAreaSize screenAreaSize() = 0;
    virtual void setUpReticle() = 0;
    // Once a pass, after the camera picture is drawn; whatever it draws lands over the picture.
    virtual void handleFrameEvent(const PolledEvent& event, Shell& shell) = 0;
};

struct ShellOptions {
    std::function<int(CaptureLibrary&)> bindCapture = bindCaptureLibrary;
    // A pass goes on with the picture it has when no frame comes within this time, so that a
    // stalled or unplugged camera never stops the window from answering.
    std::chrono::milliseconds frameWaitLimit{100};
    // Once a wait has run out, until a frame comes again.
    std::chrono::milliseconds stalledFrameWaitLimit{250};
    std::chrono::microseconds frameWaitInterval{1000};
    // The poll hands every waiting window-system message to the window system, but a flood of them
    // must not keep the camera's picture from the screen.
    std::chrono::milliseconds messageDispatchLimit{20};
};

// Runs start-up, the frame loop and shutdown. Gives the process exit code: 0 after a close
// request, 1 after a start-up failure.
int runApplicationShell(ProgramHooks& hooks, Platform& platform, const ShellOptions& options = {});

}  // namespace kelvane
