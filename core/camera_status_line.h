#pragma once

#include <chrono>
#include <string>

#include "platform/platform.h"
#include "shell.h"

namespace kelvane {

// "No picture since 21:03:07", the time of day in the local zone.
std::string cameraStalledText(std::chrono::system_clock::time_point since);

// Night mode whose red the CPU makes because the GPU could not build the shader that does it.
inline constexpr const char* NIGHT_RED_ON_CPU_TEXT = "Night red on CPU (no shader)";

// The panel's line that tells the user since when no picture has come from the camera (once none
// has come for longer than its frames' spacing), or, while
// pictures come, that night mode works the slow way; empty otherwise. The caption is set only when
// it changes, not in every pass.
class CameraStatusLine {
public:
    // Where Kelvane Main shows it, just above the night box.
    static constexpr ControlRect RECT{810, 550, 205, 18};

    explicit CameraStatusLine(ControlRect rect = RECT) : rect_(rect) {}

    void add(Controls& controls);
    // Once a pass.
    void update(Platform& platform, const Shell& shell);

private:
    ControlRect rect_;
    std::string shown_;
};

}  // namespace kelvane
