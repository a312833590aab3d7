#pragma once

#include <map>
#include <string>
#include <vector>

namespace kelvane {

// The camera settings the user chose, per camera, beside Default.cfg and never mixed with it.
inline constexpr const char* CAMERA_FILE = "Camera.cfg";

// One camera's chosen settings: values by CaptureControlId. A camera is known by its name and the
// bus it sits on, so that two cameras of one kind keep their own settings.
struct CameraChoice {
    std::string name;
    std::string bus;
    std::map<int, double> values;
};

// The file as read: every camera in it, or, when there is a file that cannot be used, why not (then
// no camera). Both empty when there is no file.
struct CameraFileReading {
    std::vector<CameraChoice> cameras;
    std::string problem;
};
CameraFileReading readCameraFile(const char* path = CAMERA_FILE);

// The whole file, written to a new file that then takes the old one's name. True when it is in
// place; otherwise failureReason, when given, says why.
bool writeCameraFile(const std::vector<CameraChoice>& cameras, const char* path = CAMERA_FILE,
                     std::string* failureReason = nullptr);

// The text of the file and back: one line per camera and setting, "NAME<TAB>BUS<TAB>SETTING<TAB>VALUE"
// (settings as exposure_ms, auto_exposure, gain, frame_rate). Parsing gives the problem of the
// first line that is wrong, and then no camera.
std::string formatCameraFile(const std::vector<CameraChoice>& cameras);
CameraFileReading parseCameraFile(const std::string& text);

}  // namespace kelvane
