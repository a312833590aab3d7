#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "shell.h"

namespace kelvane {

// "No picture since 21:03:07", the time of day in the local zone.
std::string cameraStalledText(std::chrono::system_clock::time_point since);

// The panel's line that tells the user since when no picture has come from the camera; empty while
// frames come. The caption is set only when it changes, not in every pass.
class CameraStatusLine {
public:
    // Where Kelvane Main shows it, just above the night box.
    static constexpr ControlRect RECT{810, 550, 205, 18};

    explicit CameraStatusLine(ControlRect rect = RECT) : rect_(rect) {}

    void add(Controls& controls);
    // Once a pass.
    void update(Controls& controls, const Shell& shell);

private:
    ControlRect rect_;
    std::optional<std::chrono::system_clock::time_point> shown_;
};

}  // namespace kelvane
