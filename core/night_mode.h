#pragma once

#include "platform/platform.h"

namespace kelvane {

// Whether the command line asks to start in night mode ("--night", as the menu's night action
// gives it). Other arguments are left alone.
bool nightModeRequested(int argc, const char* const argv[]);

// The "Night Mode" check box: while it is checked the picture shows only red and the panel is dark
// with dim red text, so that the user's eyes keep their adaptation to the dark. Unchecked, the
// window is exactly as it would be without it.
class NightMode {
public:
    static constexpr ControlRect RECT{810, 570, 100, 20};

    // startChecked: the program was started for the night (--night).
    NightMode(Platform& platform, bool startChecked) : platform_(platform), startChecked_(startChecked) {}

    // Adds the box, after every other control so that the dark colours reach them all.
    void add(Controls& controls);
    // Once a pass: follows the box's state.
    void update();
    bool on() const { return on_; }

private:
    void apply(bool on);

    Platform& platform_;
    bool startChecked_;
    bool on_ = false;
};

}  // namespace kelvane
