#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kelvane {

// One camera setting as the dialog shows it: a slider of positions 0 .. SLIDER_POSITIONS (or, for
// an on/off setting, a check box) and the value beside it as text.
struct CameraSettingView {
    int control;  // a CaptureControlId
    std::string label;
    bool onOff = false;
    int position = 0;
    std::string valueText;
};

// A small dialog beside the program's window that shows the camera's settings and stays open while
// the picture goes on. It decides nothing: every move of a slider or the box is handed to changed
// with the setting's control and the slider's position (0 or 1 for a box), and the dialog shows
// whatever show() last gave it.
class CameraDialog {
public:
    static constexpr int SLIDER_POSITIONS = 1000;

    virtual ~CameraDialog() = default;
    // Opens the dialog, or brings it to the front with these settings when it is open already.
    virtual void open(const std::string& title, const std::vector<CameraSettingView>& settings,
                      const std::function<void(int control, int position)>& changed) = 0;
    // The settings as the camera now has them, each to its slider, box and text; a note under them
    // (empty for none).
    virtual void show(const std::vector<CameraSettingView>& settings, const std::string& note) = 0;
};

}  // namespace kelvane
