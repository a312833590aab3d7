/*
 * Links the camera dialog with the capture library and the camera file. A moved slider reaches
 * positionChanged, which turns the position into a value, sets it on the camera, has keepChoice
 * save it if the camera took it, and shows the settings as read back. applySaved goes the other
 * way, from the file to the camera. The name and bus read in the constructor pick this camera's
 * entry in the file, and note_ carries the message of the latest change to the dialog.
 */
#include "camera_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelvane {

namespace {

constexpr int NAME_LENGTH = 256;

struct SettingLabel {
    int control;
    const char* label;
};
// In the dialog's order: what the user turns first at night, first.
constexpr SettingLabel SETTING_LABELS[] = {
    {CAPTURE_CONTROL_AUTO_EXPOSURE, "Automatic exposure"},
    {CAPTURE_CONTROL_EXPOSURE_MS, "Exposure"},
    {CAPTURE_CONTROL_GAIN, "Gain"},
    {CAPTURE_CONTROL_FRAME_RATE, "Frame rate"},
};

// On an even scale from 0.1 to 500 ms, everything below 10 ms would share the first fiftieth of
// the slider. The minimum must be above zero because the scale divides by it and takes logarithms.
bool logarithmic(int control, const CaptureControlRange& range)
{
    return control == CAPTURE_CONTROL_EXPOSURE_MS && range.minimum > 0 && range.maximum > 10 * range.minimum;
}

// Steps count from the minimum. Rounding can pass a maximum that is not on a step, hence the
// clamp.
double toStep(const CaptureControlRange& range, double value)
{
    if (range.step > 0)
        value = range.minimum + std::round((value - range.minimum) / range.step) * range.step;
    return std::clamp(value, range.minimum, range.maximum);
}

}  // namespace

int sliderPosition(int control, const CaptureControlRange& range, double value)
{
    // A range of a single value would make the divisions below divide by zero.
    if (range.maximum <= range.minimum)
        return 0;
    // From 0.1 to 1000 ms, 10 ms is a hundredfold of a ten-thousandfold range, so it lies in the
    // middle of the slider. A value under the minimum is raised first, so that no logarithm of
    // zero is taken.
    double share = logarithmic(control, range)
                       ? std::log(std::max(value, range.minimum) / range.minimum) / std::log(range.maximum / range.minimum)
                       : (value - range.minimum) / (range.maximum - range.minimum);
    return int(std::lround(std::clamp(share, 0.0, 1.0) * CameraDialog::SLIDER_POSITIONS));
}

// The inverse of sliderPosition, apart from rounding: on a scale from 0.1 to 1000 ms the middle
// gives 0.1 * 10000^0.5 = 10 ms, which toStep then moves to a value the camera has.
double sliderValue(int control, const CaptureControlRange& range, int position)
{
    const double share = std::clamp(double(position) / CameraDialog::SLIDER_POSITIONS, 0.0, 1.0);
    const double value = logarithmic(control, range)
                             ? range.minimum * std::pow(range.maximum / range.minimum, share)
                             : range.minimum + share * (range.maximum - range.minimum);
    return toStep(range, value);
}

std::string settingValueText(int control, double value)
{
    char text[48];
    switch (control) {
    case CAPTURE_CONTROL_AUTO_EXPOSURE:
        return value != 0 ? "on" : "off";
    case CAPTURE_CONTROL_EXPOSURE_MS:
        // Longer exposures show fewer decimals: 2.50 ms, 33.3 ms, 250 ms.
        std::snprintf(text, sizeof text, value < 10 ? "%.2f ms" : value < 100 ? "%.1f ms" : "%.0f ms", value);
        return text;
    case CAPTURE_CONTROL_FRAME_RATE:
        std::snprintf(text, sizeof text, "%.3g frames/s", value);
        return text;
    default:
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }
}

CameraPanel::CameraPanel(const CaptureLibrary& library, int device, std::string filePath)
    : library_(library), device_(device), filePath_(std::move(filePath))
{
    // The buffer starts out empty and is emptied again before the bus, so a library without one of
    // these functions gives an empty text and not the other's.
    char text[NAME_LENGTH] = {};
    if (library_.getCaptureDeviceName)
        library_.getCaptureDeviceName(device_, text, NAME_LENGTH);
    name_ = text;
    text[0] = '\0';
    if (library_.getCaptureDeviceBus)
        library_.getCaptureDeviceBus(device_, text, NAME_LENGTH);
    bus_ = text;
}

std::vector<CameraPanel::Setting> CameraPanel::currentSettings() const
{
    std::vector<Setting> settings;
    if (!library_.hasControls())
        return settings;
    for (const SettingLabel& known : SETTING_LABELS) {
        Setting setting{known.control, {}, 0};
        // A setting appears only when both its range and its value can be read; a camera that
        // lacks one just has a shorter dialog.
        if (library_.getCaptureControlRange(device_, known.control, &setting.range) &&
            library_.getCaptureControl(device_, known.control, &setting.value))
            settings.push_back(setting);
    }
    return settings;
}

bool CameraPanel::offered() const { return !currentSettings().empty(); }

std::vector<CameraSettingView> CameraPanel::views() const
{
    std::vector<CameraSettingView> views;
    for (const Setting& setting : currentSettings()) {
        // This search cannot fail, since currentSettings takes its controls from the same table.
        const auto known = std::find_if(std::begin(SETTING_LABELS), std::end(SETTING_LABELS),
                                        [&](const SettingLabel& label) { return label.control == setting.control; });
        // For a switch the position is 0 or 1, not a place on the slider's scale.
        const bool onOff = setting.control == CAPTURE_CONTROL_AUTO_EXPOSURE;
        views.push_back({setting.control, known->label, onOff,
                         onOff ? int(setting.value != 0) : sliderPosition(setting.control, setting.range, setting.value),
                         settingValueText(setting.control, setting.value)});
    }
    return views;
}

std::string CameraPanel::applySaved()
{
    if (!library_.hasControls())
        return "";
    // A file that cannot be used changes nothing on the camera, and the text returned tells why. A
    // camera without an entry is no fault and returns an empty text.
    const CameraFileReading file = readCameraFile(filePath_.c_str());
    if (!file.problem.empty())
        return filePath_ + " is not used: " + file.problem;
    for (const CameraChoice& camera : file.cameras) {
        // Both must match, so that a second camera of the same name keeps its own settings. A
        // value the camera refuses does not stop the ones after it.
        if (camera.name != name_ || camera.bus != bus_)
            continue;
        // In the order of the ids: an exposure before the frame rate it may have lowered.
        for (const auto& [control, value] : camera.values)
            library_.setCaptureControl(device_, control, value);
    }
    return "";
}

void CameraPanel::openDialog(CameraDialog& dialog)
{
    note_.clear();
    // The callback holds this panel and a reference to the dialog, so both must live for as long
    // as the dialog may call it.
    dialog.open("Camera: " + name_, views(),
                [this, &dialog](int control, int position) { positionChanged(dialog, control, position); });
}

void CameraPanel::positionChanged(CameraDialog& dialog, int control, int position)
{
    // The range is asked for again at each move, because the position means nothing without the
    // limits it is scaled to.
    CaptureControlRange range{};
    if (!library_.hasControls() || !library_.getCaptureControlRange(device_, control, &range))
        return;
    const double value = control == CAPTURE_CONTROL_AUTO_EXPOSURE ? (position != 0 ? 1.0 : 0.0)
                                                                   : sliderValue(control, range, position);
    if (library_.setCaptureControl(device_, control, value)) {
        keepChoice(control, value);
    } else {
        // A refused value is not saved, so the file keeps the last one the camera accepted.
        note_ = "The camera refused " + settingValueText(control, value) + ".";
    }
    // All settings are read again, not just the one moved, because one can change another: a long
    // exposure may lower the frame rate.
    dialog.show(views(), note_);
}

// A set exposure and automatic exposure undo each other: only the later one is kept.
void CameraPanel::keepChoice(int control, double value)
{
    // The file is read afresh, since writing replaces all of it and the other cameras' entries
    // must survive.
    CameraFileReading file = readCameraFile(filePath_.c_str());
    if (!file.problem.empty())
        file.cameras.clear();  // a broken file is replaced by a good one
    auto camera = std::find_if(file.cameras.begin(), file.cameras.end(),
                               [&](const CameraChoice& c) { return c.name == name_ && c.bus == bus_; });
    if (camera == file.cameras.end())
        camera = file.cameras.insert(file.cameras.end(), {name_, bus_, {}});
    camera->values[control] = value;
    if (control == CAPTURE_CONTROL_EXPOSURE_MS)
        camera->values.erase(CAPTURE_CONTROL_AUTO_EXPOSURE);
    // Switching automatic exposure off leaves a saved exposure in place, as the two do not
    // contradict each other.
    if (control == CAPTURE_CONTROL_AUTO_EXPOSURE && value != 0)
        camera->values.erase(CAPTURE_CONTROL_EXPOSURE_MS);
    // The camera already has the new value here, so a failed write means only that it is not
    // remembered.
    std::string why;
    if (!writeCameraFile(file.cameras, filePath_.c_str(), &why))
        note_ = "Not kept in " + filePath_ + ": " + why + ".";
    else
        note_.clear();
}

}  // namespace kelvane
