#pragma once

#include <optional>
#include <string>
#include <vector>

#include "camera_file.h"
#include "capture_binding.h"
#include "constants.h"
#include "platform/camera_dialog.h"
#include "platform/platform.h"

namespace kelvane {

// The "Camera..." button's place: right of Night Mode.
inline constexpr ControlRect CAMERA_BUTTON_RECT{920, 570, 85, 20};

// The camera's settings for the programs: what the capture library offers for the started device,
// the choice kept per camera in Camera.cfg and put back when that camera opens, and the dialog's
// sliders turned into values and back.
class CameraPanel {
public:
    CameraPanel(const CaptureLibrary& library, int device, std::string filePath = CAMERA_FILE);

    // Whether there is anything to offer: a library with the settings' entry points and a camera
    // with at least one of them.
    bool offered() const;
    // Sets what the file holds for this camera. A file that cannot be used is left alone; the
    // answer then says why, for the terminal (empty otherwise).
    std::string applySaved();
    // Opens the dialog with the settings as the camera has them now.
    void openDialog(CameraDialog& dialog);
    // A slider or the box moved: the value is set live, read back with the others (an exposure can
    // lower the frame rate) and kept in the file.
    void positionChanged(CameraDialog& dialog, int control, int position);

    struct Setting {
        int control;
        CaptureControlRange range;
        double value;
    };
    // The settings the camera has, with their values now.
    std::vector<Setting> currentSettings() const;

private:
    std::vector<CameraSettingView> views() const;
    void keepChoice(int control, double value);

    const CaptureLibrary& library_;
    int device_;
    std::string filePath_;
    std::string name_;
    std::string bus_;
    std::string note_;
};

// Where a value sits on a slider of CameraDialog::SLIDER_POSITIONS and back. An exposure spans four
// orders of magnitude, from a fraction of a millisecond to a second, so its slider is logarithmic:
// each tenth of it multiplies the exposure alike. Others are even; values keep to the step.
int sliderPosition(int control, const CaptureControlRange& range, double value);
double sliderValue(int control, const CaptureControlRange& range, int position);
// "33.3 ms", "40", "7.5 frames/s", "on"
std::string settingValueText(int control, double value);

}  // namespace kelvane
