#pragma once

#include "platform/platform.h"
#include "shell.h"

namespace kelvane {

// The "Stretch" check box: while it is checked the picture's levels are stretched so that faint
// stars show; unchecked, the picture is exactly the camera's.
class StretchBox {
public:
    // Beside Kelvane Calibrate's first check box; Kelvane Main's longer caption reaches under this
    // place, so Main has the box above it (MAIN_RECT).
    static constexpr ControlRect RECT{920, 20, 85, 20};
    static constexpr ControlRect MAIN_RECT{920, 0, 85, 20};

    explicit StretchBox(Platform& platform, ControlRect rect = RECT) : platform_(platform), rect_(rect) {}

    void add(Controls& controls);
    // Once a pass: tells the shell the box's state.
    void update(Shell& shell);

private:
    Platform& platform_;
    ControlRect rect_;
};

}  // namespace kelvane
